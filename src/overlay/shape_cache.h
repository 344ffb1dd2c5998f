#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "overlay/shape.h"

namespace nivlet {

// Cursor shapes by what identifies a cursor image (its name and pixels), so the same cursor
// always comes back as the same bitmap object. Holds at most 33 entries: it is emptied
// before an insertion when it holds more than 32.
class ShapeCache {
  public:
    static constexpr std::size_t kLimit = 32;

    std::optional<Shape> find(const std::string& key) const {
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }
    void store(const std::string& key, Shape shape) {
        if (entries_.size() > kLimit)
            entries_.clear();
        entries_[key] = std::move(shape);
    }
    std::size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, Shape> entries_;
};

}  // namespace nivlet
