#pragma once

#include <string_view>

namespace nivlet {

// Writes all of |text| to |fd|, again after an interruption or a short write; false when
// the descriptor refuses (a closed pipe, a full disk).
bool writeAll(int fd, std::string_view text);

}  // namespace nivlet
