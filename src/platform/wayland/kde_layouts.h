#pragma once

#include <memory>
#include <optional>
#include <string>

namespace sdbus {
class IConnection;
class IProxy;
}  // namespace sdbus

namespace nivlet {

// Which of its keyboard layouts KWin has active, asked over the session bus
// (org.kde.keyboard /Layouts): a Wayland client is told that only while it has the
// keyboard focus, which a fake input client never has. KWin offers it when more than one
// layout is configured.
class KdeLayouts {
  public:
    // Null when there is no session bus (|address| empty: the one the environment names).
    static std::unique_ptr<KdeLayouts> connect(const std::string& address = "");
    ~KdeLayouts();
    KdeLayouts(const KdeLayouts&) = delete;
    KdeLayouts& operator=(const KdeLayouts&) = delete;

    // The active layout's index, waiting at most |timeout| seconds; absent when KWin does
    // not say.
    std::optional<unsigned> active(double timeout = 0.2);

  private:
    KdeLayouts(std::unique_ptr<sdbus::IConnection> bus, std::unique_ptr<sdbus::IProxy> proxy);
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

}  // namespace nivlet
