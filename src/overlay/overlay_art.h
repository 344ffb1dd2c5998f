#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "live/pointer_look.h"
#include "overlay/shape.h"

namespace nivlet {

// sRGB, components 0..1, not premultiplied.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    Rgba withAlpha(double a) const { return {red, green, blue, a}; }
};

// The look's colour: up to eight hexadecimal digits with an optional leading "+", the
// low 24 bits as RGB. Anything else is white.
Rgba lookColor(std::string_view color);
// The outline colour that stands out against |color|: near-black on light colours, white
// on dark ones.
Rgba contrastColor(Rgba color);

// The built-in arrow at size |z|, tip at (0, 0), y downward; closed (first point last).
std::vector<Point> arrowPolygon(double z);

struct Shadow {
    double opacity = 0;
    double radius = 0;  // blur radius
    Point offset;       // y downward
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// One filled and/or stroked figure of the pointer artwork, in points around the hot spot
// (y downward).
struct ArtFigure {
    enum class Kind { polygon, circle };
    enum class Join { miter, round };
    Kind kind = Kind::polygon;
    std::vector<Point> points;  // polygon
    Point centre;               // circle
    double radius = 0;          // circle
    std::optional<Rgba> fill;
    std::optional<Rgba> stroke;
    double lineWidth = 0;
    Join join = Join::miter;
    std::optional<Shadow> shadow;
    friend bool operator==(const ArtFigure&, const ArtFigure&) = default;
};

// A cursor image stretched over |frame| (points around the hot spot, y downward).
struct ArtImage {
    std::shared_ptr<const Bitmap> bitmap;
    Rect frame;
    Shadow shadow;
    friend bool operator==(const ArtImage&, const ArtImage&) = default;
};

// Everything one overlay needs to rebuild its pointer: the figures bottom to top, an
// image (arrow style with a cursor of its own), and the colour of the find rings.
struct PointerArt {
    std::vector<ArtFigure> figures;
    std::optional<ArtImage> image;
    Rgba ringColor;
    // A hairline on both sides of each ring, so rings of a white look still show over a
    // white page.
    Rgba ringOutline;
    friend bool operator==(const PointerArt&, const PointerArt&) = default;
};

// The artwork of |look| for the system cursor |shape|.
PointerArt pointerArt(const PointerLook& look, const Shape& shape);

struct Circle {
    Point centre;
    double radius = 0;
    friend bool operator==(const Circle&, const Circle&) = default;
};

struct RingLayout {
    Circle circle;
    double lineWidth = 0;
    double opacity = 0;  // 0: not drawn (the other fields are then zero too)
    friend bool operator==(const RingLayout&, const RingLayout&) = default;
};

// One refresh of one overlay, in the overlay's own coordinates (origin at the screen's
// top-left, y downward).
struct OverlayLayout {
    Point pointer;  // where the hot spot goes
    double pointerOpacity = 0;
    bool dimmed = false;         // the screen is darkened (spot style)
    std::optional<Circle> hole;  // the clear spot in the darkening
    double dimOpacity = 0;
    std::array<RingLayout, 2> rings;
    friend bool operator==(const OverlayLayout&, const OverlayLayout&) = default;
};

// Black at this alpha darkens the screen in the spot style (times dimOpacity).
inline constexpr double kDimAlpha = 0.45;

// The layout of the overlay covering |screen| (global coordinates, y down) for the cursor
// at |cursor| (global), the find animation at |progress| (0..1) and the pointer at |alpha|.
OverlayLayout overlayLayout(const Rect& screen, const PointerLook& look, double progress,
                            bool ringsOn, Point cursor, double alpha);

// The ring's growth 0..1 at |progress| of the find animation (ring 1 starts later); outside
// (0, 1) the ring is not drawn.
double ringGrowth(int ring, double progress);

}  // namespace nivlet
