#pragma once

#include "shots/shots.h"

namespace nivlet {

// The palette swatches and the mark in its colours.
void addCommonShots(Shots& shots);

}  // namespace nivlet
