#pragma once

#include <functional>

namespace nivlet::test {

// Processes Qt events until |done| holds, at most |seconds|.
bool waitUntil(const std::function<bool()>& done, double seconds = 5);

}  // namespace nivlet::test
