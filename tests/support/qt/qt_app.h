#pragma once

class QGuiApplication;

namespace nivlet::test {

// The one Qt application of a test program, made on first use. Unless the test set
// QT_QPA_PLATFORM itself (xcb on Xvfb), it runs offscreen, with the software scene graph.
// NIVLET_TEST_SCALE (2: a dense screen) runs it offscreen at that many pixels per point,
// on a screen of as many points as at 1x. Only test programs that link Qt may call it
// (tests/ui_*).
QGuiApplication& qtApp();

}  // namespace nivlet::test
