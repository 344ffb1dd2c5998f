#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// A 128-bit UUID (RFC 4122).
class Uuid {
  public:
    using Bytes16 = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes16& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) UUID.
    static Uuid random();
    // A name-based (version 5, SHA-1) UUID of |name| in |space|.
    static Uuid nameBased(const Uuid& space, std::string_view name);
    // Parses "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E01" (either case).
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case text form with hyphens.
    std::string text() const;
    const Bytes16& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    Bytes16 bytes_{};
};

}  // namespace nivlet

template <>
struct std::hash<nivlet::Uuid> {
    std::size_t operator()(const nivlet::Uuid& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
