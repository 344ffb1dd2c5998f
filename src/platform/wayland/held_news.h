#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nivlet {

// Told the evdev codes of the keys and buttons a sink holds down; false when it could
// not take the news now. Called on the sink's queue (the guardian, see XGuardian, is the
// listener: the compositors keep some of a dead client's presses down).
using HeldInputReport = std::function<bool(const std::vector<std::uint16_t>& keys,
                                           const std::vector<std::uint32_t>& buttons)>;

// What a Wayland sink tells its HeldInputReport: only news, and after news it could not
// take, everything again at the next chance.
class HeldNews {
  public:
    explicit HeldNews(HeldInputReport report = nullptr) : report_(std::move(report)) {}

    explicit operator bool() const { return static_cast<bool>(report_); }
    // Exactly what is down now (after a batch).
    void tell(std::vector<std::uint16_t> keys, std::vector<std::uint32_t> buttons);
    // What is down once requests about to leave are in (libwayland sends its buffer by
    // itself when it fills): told only when it holds something not told yet. Telling
    // too much only costs a release of a key that is up, which compositors ignore.
    void tellBefore(std::vector<std::uint16_t> keys, std::vector<std::uint32_t> buttons);

  private:
    using Held = std::pair<std::vector<std::uint16_t>, std::vector<std::uint32_t>>;
    void report(Held held);

    HeldInputReport report_;
    std::optional<Held> told_;
};

}  // namespace nivlet
