#pragma once

#include <QColor>
#include <cstdlib>
#include <string>

namespace nivlet::test {

// Whether |got| is |want| to within |tolerance| in each of red, green and blue: pixel
// checks allow for antialiasing and blending, never whole images.
inline bool near(const QColor& got, const QColor& want, int tolerance = 12) {
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

// "#rrggbb", for failure messages.
inline std::string describe(const QColor& c) {
    return c.name().toStdString();
}

}  // namespace nivlet::test
