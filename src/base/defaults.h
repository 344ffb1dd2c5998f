#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "base/bytes.h"

namespace nivlet {

// A stored date: wall-clock time.
using Date = std::chrono::system_clock::time_point;

// One stored preference value.
using DefaultsValue = std::variant<bool, double, std::string, Date, Bytes>;

// The user's preferences, by key ("pinned", "speed", ...). Each write is persisted at once.
// Not thread-safe: the main thread owns it.
class Defaults {
  public:
    virtual ~Defaults() = default;

    virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Typed reads: absent when the key is missing or holds another kind of value.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<Date> dateValue(const std::string& key) const;
    std::optional<Bytes> dataValue(const std::string& key) const;
};

// Defaults held in memory only (tests, and the fallback when no folder is writable).
class MemoryDefaults : public Defaults {
  public:
    std::optional<DefaultsValue> value(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

  protected:
    std::map<std::string, DefaultsValue> values_;
};

// Defaults in one JSON file: a single object, one member per key. bool, double and string
// are the JSON types; the other kinds are tagged objects:
//   Date   {"date": "2024-05-01T12:00:00.123456789Z"}  (UTC, RFC 3339, nanoseconds; a
//          number of seconds since 1970 is also read)
//   Bytes  {"data": "AAEC/w=="}                         (standard base64 with padding)
// Members of any other shape are not visible as values and are written back exactly as
// they were read, byte for byte; a key that is set again replaces them. A file nested
// deeper than kMaxDefaultsDepth counts as corrupt.
//
// Every change rewrites the file atomically: a temp file in the same folder, fsync, rename,
// then fsync of the folder. When the file is a symbolic link (or a chain of them), that is
// done beside the link's final target, so the link stays. Missing folders are created with mode
// 0700. A corrupt or unreadable file, or anything but a regular file (a FIFO, a folder, a device;
// it is opened without blocking), is moved aside (settings.json.corrupt-<UTC time>), the defaults
// apply and one line goes to |errors|. When saving fails, the values stay in memory and one line
// says so (once); later changes are still tried silently. If an unreadable file cannot be moved
// aside either, nothing is ever written, so that it is not replaced.
class JsonFileDefaults final : public MemoryDefaults {
  public:
    // Loads |file|; problems are reported as one line each on |errors|.
    JsonFileDefaults(std::filesystem::path file, std::ostream& errors);

    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

  private:
    void load();
    void setAside(const std::string& problem);
    void save();

    std::filesystem::path file_;
    std::ostream& errors_;
    std::map<std::string, std::string> kept_;  // members we do not understand, as read
    bool memoryOnly_ = false;
    bool reportedWriteFailure_ = false;
};

// $XDG_CONFIG_HOME/nivlet/settings.json when that variable holds an absolute path, else
// $HOME/.config/nivlet/settings.json (HOME from the password database when unset).
std::filesystem::path defaultSettingsFile();

}  // namespace nivlet
