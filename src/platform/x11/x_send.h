#pragma once

struct _XDisplay;

namespace nivlet {

// Hands what Xlib has buffered for |dpy| to the server, and reads nothing. XFlush also
// tries to read what came in (a system call that finds nothing, on every batch), which a
// connection that takes its events elsewhere does not need.
void sendBuffered(_XDisplay* dpy);

}  // namespace nivlet
