#pragma once

#include "shots/shots.h"

namespace nivlet {

// The notch view in each mode, phase and toast, and the dashboard in each state.
void addNotchShots(Shots& shots);

}  // namespace nivlet
