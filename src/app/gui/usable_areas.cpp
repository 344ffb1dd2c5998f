#include "app/gui/usable_areas.h"

#include <QGuiApplication>
#include <QScreen>
#include <chrono>

#include "platform/linux/sway_ipc.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt/qt_platform.h"

namespace nivlet {

namespace {

Rect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// The panel asks on every hover tick: sway is asked at most once a second, so a bar that
// comes or goes is followed within that.
const std::optional<std::vector<Rect>>& swayAreas() {
    using Clock = std::chrono::steady_clock;
    static std::optional<std::vector<Rect>> areas;
    static std::optional<Clock::time_point> asked;
    const auto now = Clock::now();
    if (!asked || now - *asked >= std::chrono::seconds(1)) {
        areas = swayUsableAreas();
        asked = now;
    }
    return areas;
}

}  // namespace

Rect usableArea(const QScreen& screen, const std::optional<std::vector<Rect>>& sway) {
    const QRect full = screen.geometry();
    const QRect available = screen.availableGeometry();
    if (available != full || !sway)
        return toRect(available);
    // sway counts in its layout's pixels: Qt's points on Wayland, device pixels on X11
    // (where Qt keeps a screen's corner and divides the rest by its pixel ratio).
    const double k = qtOnWayland() ? 1.0 : screen.devicePixelRatio();
    const Rect native{double(full.x()), double(full.y()), full.width() * k, full.height() * k};
    for (const Rect& r : *sway) {
        if (!native.contains({r.midX(), r.midY()}))
            continue;
        return {full.x() + (r.x - full.x()) / k, full.y() + (r.y - full.y()) / k, r.width / k,
                r.height / k};
    }
    return toRect(available);
}

std::vector<Rect> usableAreas() {
    const auto& sway = swayAreas();
    std::vector<Rect> areas;
    for (const QScreen* s : QGuiApplication::screens()) areas.push_back(usableArea(*s, sway));
    return areas;
}

double reservedTopOf(int id) {
    const QScreen* s = QtLivePlatform::qscreen(id);
    if (!s)
        return 0;
    return usableArea(*s, swayAreas()).y - s->geometry().y();
}

}  // namespace nivlet
