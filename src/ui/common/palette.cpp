#include "ui/common/palette.h"

// The colours are constants in the header; this file gives the QML object its home.
