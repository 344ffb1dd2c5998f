#pragma once

#include <string_view>

namespace nivlet {

// True only when the dotted version |a| is strictly newer than |b|. Pieces are split at
// ".", empty ones dropped; a piece that is not a plain decimal (sign allowed) counts as
// 0, and a missing position counts as 0. So 1.10 > 1.9, 1.2.0 == 1.2, 1.3-beta < 1.3.
bool isNewer(std::string_view a, std::string_view b);

}  // namespace nivlet
