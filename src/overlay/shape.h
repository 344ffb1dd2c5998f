#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A cursor image: premultiplied ARGB, one 32-bit word per pixel, rows top to bottom.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

// What the system cursor looks like: the built-in arrow, or an image of its own with the
// hot spot and the size in points it stands for (the image may hold more pixels than that,
// so it stays sharp when enlarged).
struct Shape {
    std::shared_ptr<const Bitmap> image;  // null: draw the built-in arrow
    Point hotSpot;
    Size size;

    static Shape arrow() { return {}; }
    bool isArrow() const { return image == nullptr; }

    // The same image object, not merely equal pixels: the capture cache hands out one
    // object per cursor, so comparing addresses is how "nothing changed" stays cheap.
    friend bool operator==(const Shape& a, const Shape& b) {
        if (a.isArrow() || b.isArrow())
            return a.isArrow() && b.isArrow();
        return a.image == b.image && a.hotSpot == b.hotSpot && a.size == b.size;
    }
};

}  // namespace nivlet
