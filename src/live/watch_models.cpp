/*
 * Turns a watch's hardware identifier into the marketing name and case variant, by scanning a
 * constant table from the first row to the last. The table is built at compile time and never
 * changes, so lookups need no set-up, share no mutable state and may come in any order. A new
 * model needs only a new row, since the search takes its bounds from the array itself. Identifiers
 * without a row give an empty result, which leaves the choice of a fallback text to the caller.
 */
#include "live/watch_models.h"

#include <algorithm>
#include <iterator>

namespace nivlet {

namespace {

// One row of the table. Its views point at string literals, which last as long as the program, so
// copying a row's model out never leaves a dangling view. Text built at run time would break that.
struct Entry {
    // The search key. It has to be unique in the table, because a second row with the same
    // identifier would never be reached.
    std::string_view identifier;
    // Handed to callers as it stands. The variant has no fixed format: the oldest rows give just a
    // case size such as "38mm", later ones put the connectivity before it, so code that splits it
    // at the comma must cope with both.
    WatchModel model;
};

// Apple's watch model identifiers; phones have no entries (they are all "iPhone").
constexpr Entry kWatchModels[] = {
    {"Watch1,1", {"Apple Watch (1st generation)", "38mm"}},
    {"Watch1,2", {"Apple Watch (1st generation)", "42mm"}},
    {"Watch2,3", {"Apple Watch Series 2", "38mm"}},
    {"Watch2,4", {"Apple Watch Series 2", "42mm"}},
    {"Watch2,6", {"Apple Watch Series 1", "38mm"}},
    {"Watch2,7", {"Apple Watch Series 1", "42mm"}},
    {"Watch3,1", {"Apple Watch Series 3", "GPS + Cellular, 38mm"}},
    {"Watch3,2", {"Apple Watch Series 3", "GPS + Cellular, 42mm"}},
    {"Watch3,3", {"Apple Watch Series 3", "GPS, 38mm"}},
    {"Watch3,4", {"Apple Watch Series 3", "GPS, 42mm"}},
    {"Watch4,1", {"Apple Watch Series 4", "GPS, 40mm"}},
    {"Watch4,2", {"Apple Watch Series 4", "GPS, 44mm"}},
    {"Watch4,3", {"Apple Watch Series 4", "GPS + Cellular, 40mm"}},
    {"Watch4,4", {"Apple Watch Series 4", "GPS + Cellular, 44mm"}},
    {"Watch5,1", {"Apple Watch Series 5", "GPS, 40mm"}},
    {"Watch5,2", {"Apple Watch Series 5", "GPS, 44mm"}},
    {"Watch5,3", {"Apple Watch Series 5", "GPS + Cellular, 40mm"}},
    {"Watch5,4", {"Apple Watch Series 5", "GPS + Cellular, 44mm"}},
    {"Watch5,9", {"Apple Watch SE (1st generation)", "GPS, 40mm"}},
    {"Watch5,10", {"Apple Watch SE (1st generation)", "GPS, 44mm"}},
    {"Watch5,11", {"Apple Watch SE (1st generation)", "GPS + Cellular, 40mm"}},
    {"Watch5,12", {"Apple Watch SE (1st generation)", "GPS + Cellular, 44mm"}},
    {"Watch6,1", {"Apple Watch Series 6", "GPS, 40mm"}},
    {"Watch6,2", {"Apple Watch Series 6", "GPS, 44mm"}},
    {"Watch6,3", {"Apple Watch Series 6", "GPS + Cellular, 40mm"}},
    {"Watch6,4", {"Apple Watch Series 6", "GPS + Cellular, 44mm"}},
    {"Watch6,6", {"Apple Watch Series 7", "GPS, 41mm"}},
    {"Watch6,7", {"Apple Watch Series 7", "GPS, 45mm"}},
    {"Watch6,8", {"Apple Watch Series 7", "GPS + Cellular, 41mm"}},
    {"Watch6,9", {"Apple Watch Series 7", "GPS + Cellular, 45mm"}},
    {"Watch6,10", {"Apple Watch SE (2nd generation)", "GPS, 40mm"}},
    {"Watch6,11", {"Apple Watch SE (2nd generation)", "GPS, 44mm"}},
    {"Watch6,12", {"Apple Watch SE (2nd generation)", "GPS + Cellular, 40mm"}},
    {"Watch6,13", {"Apple Watch SE (2nd generation)", "GPS + Cellular, 44mm"}},
    {"Watch6,14", {"Apple Watch Series 8", "GPS, 41mm"}},
    {"Watch6,15", {"Apple Watch Series 8", "GPS, 45mm"}},
    {"Watch6,16", {"Apple Watch Series 8", "GPS + Cellular, 41mm"}},
    {"Watch6,17", {"Apple Watch Series 8", "GPS + Cellular, 45mm"}},
    {"Watch6,18", {"Apple Watch Ultra", "GPS + Cellular, 49mm"}},
    {"Watch7,1", {"Apple Watch Series 9", "GPS, 41mm"}},
    {"Watch7,2", {"Apple Watch Series 9", "GPS, 45mm"}},
    {"Watch7,3", {"Apple Watch Series 9", "GPS + Cellular, 41mm"}},
    {"Watch7,4", {"Apple Watch Series 9", "GPS + Cellular, 45mm"}},
    {"Watch7,5", {"Apple Watch Ultra 2", "GPS + Cellular, 49mm"}},
    {"Watch7,8", {"Apple Watch Series 10", "GPS, 42mm"}},
    {"Watch7,9", {"Apple Watch Series 10", "GPS, 46mm"}},
    {"Watch7,10", {"Apple Watch Series 10", "GPS + Cellular, 42mm"}},
    {"Watch7,11", {"Apple Watch Series 10", "GPS + Cellular, 46mm"}},
    {"Watch7,12", {"Apple Watch Ultra 3", "GPS + Cellular, 49mm"}},
    {"Watch7,13", {"Apple Watch SE 3", "GPS, 40mm"}},
    {"Watch7,14", {"Apple Watch SE 3", "GPS, 44mm"}},
    {"Watch7,15", {"Apple Watch SE 3", "GPS + Cellular, 40mm"}},
    {"Watch7,16", {"Apple Watch SE 3", "GPS + Cellular, 44mm"}},
    {"Watch7,17", {"Apple Watch Series 11", "GPS, 42mm"}},
    {"Watch7,18", {"Apple Watch Series 11", "GPS, 46mm"}},
    {"Watch7,19", {"Apple Watch Series 11", "GPS + Cellular, 42mm"}},
    {"Watch7,20", {"Apple Watch Series 11", "GPS + Cellular, 46mm"}},
    {"Watch8,1", {"Apple Watch Ultra 4", "GPS + Cellular, 49mm"}},
    {"Watch8,2", {"Apple Watch Series 12", "GPS, 42mm"}},
    {"Watch8,3", {"Apple Watch Series 12", "GPS, 46mm"}},
    {"Watch8,4", {"Apple Watch Series 12", "GPS + Cellular, 42mm"}},
    {"Watch8,5", {"Apple Watch Series 12", "GPS + Cellular, 46mm"}},
};

}  // namespace

// The result is a small copy of two views into the table's literals, so it stays valid after the
// text behind identifier is gone.
std::optional<WatchModel> watchModel(std::string_view identifier) {
    // Whole identifiers are compared, not prefixes: "Watch5,10" must pass over the earlier
    // "Watch5,1" row, a Series 5, and reach its own, a first-generation SE.
    const auto it = std::find_if(std::begin(kWatchModels), std::end(kWatchModels),
                                 [&](const Entry& e) { return e.identifier == identifier; });
    // Numbering has gaps, so a well-formed identifier can end here too: "Watch6,5" has no row
    // between "Watch6,4" and "Watch6,6".
    if (it == std::end(kWatchModels))
        return std::nullopt;
    return it->model;
}

}  // namespace nivlet
