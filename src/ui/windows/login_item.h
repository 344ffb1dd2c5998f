#pragma once

#include <optional>
#include <string>

namespace nivlet {

// Whether Nivlet starts when the user logs in, and the way to change it.
class LoginItem {
  public:
    enum class Status { enabled, notRegistered };

    virtual ~LoginItem() = default;
    virtual Status status() = 0;
    // Absent on success, else what went wrong, as one line of plain words.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

}  // namespace nivlet
