/*
 * Turns a pointer look and a cursor position into plain drawing data, drawing nothing itself and
 * keeping no state between calls. pointerArt gives the parts that depend on the look and the
 * cursor's shape, so it is needed again only when those change. overlayLayout gives what moves or
 * fades, for one screen and one refresh. The two meet at the hot spot: artwork is laid out around
 * (0, 0), and the layout says where that point goes on the screen.
 */
#include "overlay/overlay_art.h"

#include <algorithm>
#include <cstdint>

namespace nivlet {

namespace {

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kNearBlack{0.043, 0.047, 0.059, 1};
constexpr double kFindSeconds = 1.4;

// One leading "+" is dropped; an empty rest, a ninth digit or a non-hex character gives no value.
// Eight digits fill 32 bits exactly, so the shift below never loses any.
std::optional<std::uint32_t> parseHex(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

}  // namespace

// The masks drop a top byte, so "80FF0000" is plain red. A short text fills from the right: "FF"
// is 0x0000FF, blue.
Rgba lookColor(std::string_view color) {
    const std::uint32_t v = parseHex(color).value_or(0xFFFFFF);
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

// Green weighs most: pure green scores 0.59 and gets near-black, pure red scores 0.3 and gets
// white.
Rgba contrastColor(Rgba c) {
    const double luminance = 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue;
    return luminance > 0.55 ? kNearBlack : kWhite;
}

std::vector<Point> arrowPolygon(double z) {
    static constexpr Point kArrow[] = {{0, 0},      {0, 17.2},   {4.1, 13.4},  {6.9, 20.0},
                                       {9.6, 18.9}, {6.9, 12.4}, {12.4, 12.4}, {0, 0}};
    std::vector<Point> points;
    for (const Point p : kArrow) points.push_back(p * z);
    return points;
}

PointerArt pointerArt(const PointerLook& look, const Shape& shape) {
    const Rgba c = lookColor(look.color);
    const Rgba k = contrastColor(c);
    const double z = look.size;
    PointerArt art;
    art.ringColor = c;
    art.ringOutline = k;
    switch (look.style) {
        case PointerLook::Style::arrow:
            // The frame starts at minus the scaled hot spot, which puts the hot spot on (0, 0):
            // for hot spot (4, 5) at size 4 the corner is (-16, -20).
            if (!shape.isArrow()) {
                // The shadow falls downward on the screen, like the built-in arrow's.
                art.image = ArtImage{shape.image,
                                     {-shape.hotSpot.x * z, -shape.hotSpot.y * z,
                                      shape.size.width * z, shape.size.height * z},
                                     {0.4, 0.6 * z + 1, {0, 0.5 * z}}};
            } else {
                ArtFigure arrow;
                arrow.kind = ArtFigure::Kind::polygon;
                arrow.points = arrowPolygon(z);
                arrow.fill = c;
                arrow.stroke = k;
                arrow.lineWidth = std::max(1.5, 0.5 * z);
                arrow.join = ArtFigure::Join::round;
                arrow.shadow = Shadow{0.35, 0.6 * z + 1, {0, 0.5 * z}};
                art.figures.push_back(std::move(arrow));
            }
            break;
        case PointerLook::Style::halo: {
            // Beside the visible system cursor, a little right of and below its tip.
            const double r = 11 * z;
            ArtFigure disc;
            disc.kind = ArtFigure::Kind::circle;
            disc.centre = {4, 7};
            disc.radius = r;
            disc.fill = c.withAlpha(0.28);
            disc.stroke = c;
            disc.lineWidth = std::max(2.0, 0.14 * r);
            // Copied before disc is moved from. Without a fill it adds no second tint, and being
            // pushed later it lies as a thin line over the disc's stroke.
            ArtFigure edge = disc;
            edge.fill.reset();
            edge.stroke = k.withAlpha(0.5);
            edge.lineWidth = 1;
            art.figures.push_back(std::move(disc));
            art.figures.push_back(std::move(edge));
            break;
        }
        case PointerLook::Style::spot:
            break;  // the darkening with its hole is the whole look
        case PointerLook::Style::dot: {
            const double s = 4.2 * z;
            ArtFigure glow;
            glow.kind = ArtFigure::Kind::circle;
            glow.radius = 1.9 * s;
            glow.fill = c.withAlpha(0.18);
            ArtFigure dot;
            dot.kind = ArtFigure::Kind::circle;
            dot.radius = s;
            dot.fill = c;
            dot.stroke = k;
            dot.lineWidth = 1.5;
            art.figures.push_back(std::move(glow));
            art.figures.push_back(std::move(dot));
            break;
        }
    }
    return art;
}

// Ring 0 grows while progress goes from 0 to 0.7. Ring 1 lags by 0.3 / 1.4, about 0.214, and ends
// near 0.914, so both finish before 1. The result is not clamped; the caller tests the range.
double ringGrowth(int ring, double progress) {
    return (progress - 0.3 * ring / kFindSeconds) / 0.7;
}

OverlayLayout overlayLayout(const Rect& screen, const PointerLook& look, double progress,
                            bool ringsOn, Point cursor, double alpha) {
    const double z = look.size;
    const bool inside = screen.contains(cursor);
    const Point local{cursor.x - screen.minX(), cursor.y - screen.minY()};
    OverlayLayout out;
    out.pointer = local;
    out.pointerOpacity = inside && look.on ? alpha : 0;
    if (look.on && look.style == PointerLook::Style::spot) {
        // Every screen darkens; only the one holding the cursor gets the hole.
        out.dimmed = true;
        if (inside)
            out.hole = Circle{local, 22 * z + 20};
        out.dimOpacity = alpha;
    }
    for (int i = 0; i < 2; ++i) {
        const double w = ringGrowth(i, progress);
        // look.on plays no part here, so rings also show with the pointer switched off. A skipped
        // ring keeps its zero fields. At w 0.5 and size 4 the radius is 10 + 170 * 0.5 * 4/3,
        // about 123, with line width 4 and opacity 0.5.
        if (ringsOn && inside && w > 0 && w < 1) {
            out.rings[i] = {{local, 10 + 170 * w * std::max(1.0, z / 3)}, 1.5 + 5 * (1 - w), 1 - w};
        }
    }
    return out;
}

}  // namespace nivlet
