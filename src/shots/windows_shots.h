#pragma once

#include "shots/shots.h"

namespace nivlet {

// The setup guide and the settings window in each of their states.
void addWindowsShots(Shots& shots);

}  // namespace nivlet
