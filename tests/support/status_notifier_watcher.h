#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdbus {
class IConnection;
class IObject;
}  // namespace sdbus

namespace nivlet {

// org.kde.StatusNotifierWatcher on the session bus that DBUS_SESSION_BUS_ADDRESS names,
// as the watcher of KDE (and of GNOME's AppIndicator extension) behaves: items register
// by service name (path /StatusNotifierItem) or by object path (service = the caller),
// are listed as "service/path" once that service is on the bus, twice-registered ones
// once; items and hosts leave when their bus name goes; signals as documented. It serves
// on its own thread, so it answers whatever thread the item's toolkit blocks.
//
// It also plays the panel that shows the items: a host that registers with it and calls
// items as a panel does (Activate; reading ToolTip, IconName and IconPixmap).
class StatusNotifierWatcher {
  public:
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // A panel's host comes up and registers (IsStatusNotifierHostRegistered turns true).
    void registerHost();

    // Registered items, "service/path".
    std::vector<std::string> items() const;

    // As a panel on a click: Activate(x, y) on |item|, without waiting for an answer.
    void activate(const std::string& item, int x, int y);
    // Reads on their own thread, so the caller can keep the item's thread running.
    std::future<std::string> toolTipTitle(const std::string& item);
    std::future<std::vector<int>> iconWidths(const std::string& item);
    std::future<std::string> iconName(const std::string& item);
    // Get of one property that is a string; "error: <name>" when the item refuses.
    std::future<std::string> textProperty(const std::string& item, const std::string& name);
    // GetAll, as a panel reads an item at first: each property by name, a string as its
    // text and any other value as its D-Bus signature in angle brackets ("<a(iiay)>").
    std::future<std::map<std::string, std::string>> allProperties(const std::string& item);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nivlet
