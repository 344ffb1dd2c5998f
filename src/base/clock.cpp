/*
 * Reads the steady clock as fractional seconds: 1500 ms gives 1.5.
 */
#include "base/clock.h"

#include <chrono>

namespace nivlet {

double SteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const Clock& steadyClock() {
    // Built on first use, which the language makes thread-safe.
    static const SteadyClock clock;
    return clock;
}

}  // namespace nivlet
