// The Bluetooth LE service: its table, advertisement and information value.
#include "link/ble_service.h"

#include <utf8proc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nivlet {

namespace {

// Byte offsets where user-perceived characters end, the last one being the size.
std::vector<std::size_t> characterEnds(std::string_view utf8) {
    std::vector<std::size_t> ends;
    // ASCII breaks between any two characters but CR LF: the usual computer name is
    // measured without touching the Unicode tables, which would stay resident.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        // Records i whenever a character ends just before it. "a\r\nb" gives 1, 3 and 4: offset 2
        // is skipped because it falls inside CR LF. The size test comes first, so utf8[i] is not
        // read at the end.
        for (std::size_t i = 1; i <= utf8.size(); ++i) {
            if (i == utf8.size() || !(utf8[i - 1] == '\r' && utf8[i] == '\n'))
                ends.push_back(i);
        }
        return ends;
    }
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
    // Kept across the whole string, since some breaks depend on more than the two neighbouring
    // code points, as with pairs of flag letters.
    utf8proc_int32_t state = 0;
    // No code point seen yet, which keeps offset 0 from being recorded as an end.
    utf8proc_int32_t previous = -1;
    utf8proc_ssize_t at = 0;
    while (at < size) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
        if (n <= 0) {  // not expected for valid input; count the byte as a character
            cp = 0xFFFD;
            n = 1;
        }
        if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, cp, &state)) {
            ends.push_back(static_cast<std::size_t>(at));
        }
        previous = cp;
        at += n;
    }
    // The loop records an end only when another character follows, so the last one is added here;
    // empty input has none.
    if (size > 0)
        ends.push_back(utf8.size());
    return ends;
}

}  // namespace

GattService nivletService() {
    return GattService{
        kServiceUuid,
        true,
        {
            {kInputUuid, property::write | property::writeWithoutResponse,
             permission::writeEncryptionRequired},
            {kPresenceUuid, property::notify, permission::readable},
            {kInformationUuid, property::read, permission::readEncryptionRequired},
        },
    };
}

std::string validUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
    utf8proc_ssize_t at = 0;
    while (at < size) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
        if (n <= 0 || cp < 0) {
            // Each rejected byte becomes a three-byte U+FFFD and reading resumes at the next byte.
            // A sequence cut short to E2 82 therefore yields two replacements, and the result can
            // outgrow the reserved size.
            out += "\xEF\xBF\xBD";
            at += 1;
            continue;
        }
        out.append(utf8.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)));
        at += n;
    }
    return out;
}

std::string firstCharacters(std::string_view utf8, std::size_t count) {
    if (count == 0)
        return {};
    const auto ends = characterEnds(utf8);
    if (ends.size() <= count)
        return std::string(utf8);
    // The ends of "aéb" are 1, 3 and 4, so a count of 2 cuts at 3 and keeps "aé". A count of 0 has
    // returned already, as count - 1 would wrap.
    return std::string(utf8.substr(0, ends[count - 1]));
}

std::string fitBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes)
        return std::string(utf8);
    std::size_t cut = 0;
    // Ends ascend, so the first one past the limit stops the search. With 39 ASCII letters, a
    // two-byte "é" and a limit of 40, the cut stays at 39; if even the first character is too
    // long, the result is empty.
    for (std::size_t end : characterEnds(utf8)) {
        if (end > maxBytes)
            break;
        cut = end;
    }
    return std::string(utf8.substr(0, cut));
}

std::string displayName(const std::optional<std::string>& computerName) {
    if (!computerName || computerName->empty())
        return std::string(kFallbackName);
    return validUtf8(*computerName);
}

Advertisement nivletAdvertisement(const std::optional<std::string>& computerName) {
    return Advertisement{{kServiceUuid},
                         firstCharacters(displayName(computerName), kAdvertisedNameCharacters)};
}

HostInfo HostInfo::make(bool pad, std::uint16_t port, const std::array<std::uint8_t, 32>& key,
                        const std::vector<Ipv4Address>& addresses,
                        const std::optional<std::string>& computerName) {
    HostInfo info;
    info.pad = pad;
    info.port = port;
    info.key = key;
    if (port != 0) {
        for (const auto& a : addresses) {
            if (info.addresses.size() == kMaxAddresses)
                break;
            info.addresses.push_back(a);
        }
    }
    // Repair comes before the cut: replacing a bad byte adds two bytes, so repairing afterwards
    // could exceed the limit.
    info.name = fitBytes(displayName(computerName), kHostInfoNameBytes);
    return info;
}

Bytes HostInfo::encode() const {
    Bytes out;
    out.reserve(kMinSize + 4 * addresses.size() + name.size());
    out.push_back(kFormat);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(0x06 | (pad ? 0x01 : 0x00)));
    appendU16(out, port);
    out.insert(out.end(), key.begin(), key.end());
    // The field is public and may hold more than make() allows; the count byte and the addresses
    // written must agree, and decode() refuses more than four.
    const std::size_t count = std::min(addresses.size(), kMaxAddresses);
    out.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), addresses[i].begin(), addresses[i].end());
    }
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

std::optional<HostInfo> HostInfo::decode(ByteView b) {
    // The minimum covers format, reserved, flags, two port bytes, 32 key bytes and the count, so
    // b[37] can be read once this passes.
    if (b.size() < kMinSize || b[0] != kFormat)
        return std::nullopt;
    const std::size_t count = b[37];
    // Two addresses need 38 + 8 = 46 bytes; anything beyond is the name.
    if (count > kMaxAddresses || b.size() < kMinSize + 4 * count)
        return std::nullopt;
    HostInfo info;
    info.pad = (b[2] & 0x01) != 0;
    info.port = readU16(b, 3);
    std::copy(b.begin() + 5, b.begin() + 37, info.key.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = b.begin() + static_cast<std::ptrdiff_t>(kMinSize + 4 * i);
        info.addresses.push_back(Ipv4Address{at[0], at[1], at[2], at[3]});
    }
    const auto name = b.subspan(kMinSize + 4 * count);
    info.name.assign(name.begin(), name.end());
    return info;
}

}  // namespace nivlet
