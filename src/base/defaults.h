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

// Defaults in one JSON file, rewritten atomically (temp file, fsync, rename) at every
// change. A corrupt or unreadable file is moved aside and the defaults apply.
class JsonFileDefaults final : public MemoryDefaults {
public:
    // Loads |file|; problems are reported as one line each on |errors|.
    JsonFileDefaults(std::filesystem::path file, std::ostream& errors);

    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    void save();

    std::filesystem::path file_;
    std::ostream& errors_;
    bool reportedWriteFailure_ = false;
};

// $XDG_CONFIG_HOME/nivlet/settings.json (or ~/.config/nivlet/settings.json).
std::filesystem::path defaultSettingsFile();

}  // namespace nivlet
