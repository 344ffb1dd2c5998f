#pragma once

#include <functional>

namespace nivlet::test {

// Runs |stop| when the test leaves its scope, early failures included: threads a test
// starts are joined before anything they use goes away. Calling stop() early is fine if
// |stop| may run twice.
struct AtExit {
    std::function<void()> stop;
    ~AtExit() { stop(); }
};

}  // namespace nivlet::test
