#pragma once

#include <string>

namespace nivlet {

// Names the calling thread (at most 15 bytes are kept) and asks for a better nice value
// only as far as RLIMIT_NICE allows without privilege (down to −10); otherwise it keeps
// the default priority.
void setUpQueueThread(const std::string& name);

}  // namespace nivlet
