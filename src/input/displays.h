#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

// Where the active displays' bounds come from (RandR, Qt screens, a fake).
class DisplaySource {
  public:
    virtual ~DisplaySource() = default;
    // Active displays in the platform's order; may be empty.
    virtual std::vector<Rect> activeDisplays() = 0;
    // The main display's bounds (the primary monitor, else the whole screen).
    virtual Rect mainDisplay() = 0;
};

// The cached display list. Read on the receiver's queue; invalidate() may be called
// from any thread (the platform's change watcher), hence the lock.
class Displays {
  public:
    explicit Displays(DisplaySource& source) : source_(source) {}

    // Never empty: the main display stands in when the platform reports none.
    std::vector<Rect> displayRects();
    // The display that contains |p|, else the nearest (the first listed on a tie).
    Rect displayFor(Point p);
    Rect mainDisplay();
    void invalidate();

  private:
    const std::vector<Rect>& cachedLocked();

    DisplaySource& source_;
    std::mutex lock_;
    std::optional<std::vector<Rect>> cache_;
    std::optional<Rect> main_;
};

// Clamps |p| into |r|'s last whole point: [minX, maxX − 1] × [minY, maxY − 1].
Point clampTo(const Rect& r, Point p);

}  // namespace nivlet
