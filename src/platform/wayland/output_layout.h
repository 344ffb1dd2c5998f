#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"

struct wl_registry;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace nivlet {

// One output of the compositor's layout, in logical pixels (xdg-output's, which is what
// pointer positions are in; without xdg-output, wl_output's mode over its scale).
struct WaylandOutput {
    std::string name;
    Rect bounds;
    friend bool operator==(const WaylandOutput&, const WaylandOutput&) = default;
};

// The outputs of one connection, kept as the compositor announces and changes them.
// Single-threaded: its events run where that connection's events are dispatched.
class OutputLayout {
  public:
    // |changed| is called after each complete change of an output (not while it is
    // being described, nor for outputs never completed).
    explicit OutputLayout(std::function<void()> changed = {});
    ~OutputLayout();
    OutputLayout(const OutputLayout&) = delete;
    OutputLayout& operator=(const OutputLayout&) = delete;

    // Offer each global of the registry; true when it was one of ours.
    bool global(wl_registry* registry, std::uint32_t id, const char* interface,
                std::uint32_t version);
    void globalRemoved(std::uint32_t id);

    // The completed outputs, in the order the compositor announced them.
    std::vector<WaylandOutput> outputs() const;
    // The smallest box around every output (empty when there is none).
    Rect box() const;

    struct Entry;

  private:
    void attach(Entry& e);
    std::function<void()> changed_;
    zxdg_output_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace nivlet
