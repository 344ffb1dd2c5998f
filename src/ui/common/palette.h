#pragma once

#include <cstdint>

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace nivlet {

// An opaque sRGB colour with 8-bit components.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    QColor toQColor() const { return QColor(r, g, b); }
};

// The ten colours of the notch, the panel, the tray icon and the guide's pictures, besides
// black, white and clear. This is their one definition; QML reads them as the Palette
// singleton.
namespace palette {
inline constexpr Rgb accent{91, 116, 255};
inline constexpr Rgb accentStrong{36, 64, 230};
inline constexpr Rgb controlFill{21, 22, 26};
inline constexpr Rgb wellFill{18, 19, 23};
inline constexpr Rgb hairline{38, 40, 47};
inline constexpr Rgb gridDot{42, 44, 52};
inline constexpr Rgb muted{94, 99, 112};
inline constexpr Rgb primaryText{242, 243, 247};
inline constexpr Rgb secondaryText{160, 166, 180};
inline constexpr Rgb warning{255, 176, 58};
}  // namespace palette

// The palette as a QML singleton: NivletPalette (import Nivlet.Common), since Qt Quick itself
// has a type named Palette.
class PaletteObject final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NivletPalette)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentStrong READ accentStrong CONSTANT)
    Q_PROPERTY(QColor controlFill READ controlFill CONSTANT)
    Q_PROPERTY(QColor wellFill READ wellFill CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor gridDot READ gridDot CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor primaryText READ primaryText CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)

  public:
    using QObject::QObject;
    QColor accent() const { return palette::accent.toQColor(); }
    QColor accentStrong() const { return palette::accentStrong.toQColor(); }
    QColor controlFill() const { return palette::controlFill.toQColor(); }
    QColor wellFill() const { return palette::wellFill.toQColor(); }
    QColor hairline() const { return palette::hairline.toQColor(); }
    QColor gridDot() const { return palette::gridDot.toQColor(); }
    QColor muted() const { return palette::muted.toQColor(); }
    QColor primaryText() const { return palette::primaryText.toQColor(); }
    QColor secondaryText() const { return palette::secondaryText.toQColor(); }
    QColor warning() const { return palette::warning.toQColor(); }
};

}  // namespace nivlet
