#include "ui/windows/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace nivlet {

std::optional<QrModules> qrCode(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // 8-bit mode takes the bytes as they are; the string form stops at a NUL, so the
    // length is passed.
    const std::string bytes(text);
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QrModules modules;
    modules.size = code->width;
    const auto count =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    modules.dark.resize(count);
    // Bit 0 of each byte is the module's colour; the other bits say what it is part of.
    for (std::size_t i = 0; i < count; ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

}  // namespace nivlet
