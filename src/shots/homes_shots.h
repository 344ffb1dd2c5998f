#pragma once

#include "shots/shots.h"

namespace nivlet {

// The two homes on a rendered desktop: the panel at the top centre (as the notch home and
// as the stand-in for a missing tray), and the tray's icon per phase with the popover
// open under it.
void addHomesShots(Shots& shots);

}  // namespace nivlet
