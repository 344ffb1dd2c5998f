#pragma once

#include "shots/shots.h"

namespace nivlet {

// The big pointer's styles over a desktop, as the compositor shows them.
void addOverlayShots(Shots& shots);

}  // namespace nivlet
