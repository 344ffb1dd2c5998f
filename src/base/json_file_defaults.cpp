/*
 * Keeps a program's settings in memory and mirrors them to one JSON file. The constructor loads
 * the file into two maps: members that convert to a value go to values_, and the JSON text of the
 * rest goes to kept_. Each set, and each remove that finds something, rewrites the whole file from
 * both maps, so members this code cannot interpret survive a save. The new text goes to a
 * temporary file that is then renamed over the old one. A file that cannot be used is renamed out
 * of the way first; if that fails too, memoryOnly_ turns saving off.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/defaults.h"

namespace nivlet {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Far larger than any settings file we write; anything bigger is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

std::string errnoText(int error) {
    return std::strerror(error);
}

// --- Dates as RFC 3339 UTC text ---

std::string dateText(const Date& date) {
    using namespace std::chrono;
    // Rounding down to the day, not toward zero, keeps the time of day non-negative for dates
    // before 1970. One nanosecond before the epoch becomes day -1 at 23:59:59.999999999.
    const auto ns = duration_cast<nanoseconds>(date.time_since_epoch());
    const auto day = floor<days>(ns);
    const year_month_day ymd{sys_days(day)};
    const hh_mm_ss time{ns - day};
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%09" PRId64 "Z",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<std::int64_t>(time.subseconds().count()));
    return out;
}

// Reads exactly |count| decimal digits from |at|; signs and spaces are refused, as is a range past
// the end. Callers ask for at most nine digits, which keeps the result within an int.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
    if (at + count > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Accepts UTC only, so an offset such as +01:00 is refused, and so is a leap second written as 60.
// The length test comes first because the fixed positions after it are read unchecked.
std::optional<Date> parseDateText(std::string_view s) {
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
        s[13] != ':' || s[16] != ':' || (s.back() != 'Z' && s.back() != 'z')) {
        return std::nullopt;
    }
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !sec || *h > 23 || *mi > 59 || *sec > 59)
        return std::nullopt;
    std::int64_t fraction = 0;
    const std::size_t end = s.size() - 1;
    // Without a fraction the text is 20 characters long and the Z sits at index 19. Anything
    // longer must have a dot there and one to nine digits between it and the Z.
    if (end > 19) {
        const std::size_t count = end - 20;
        if (s[19] != '.' || count < 1 || count > 9)
            return std::nullopt;
        const auto f = digits(s, 20, count);
        if (!f)
            return std::nullopt;
        fraction = *f;
        // Scales the digits to nanoseconds: ".25" gives 25 with count 2, and seven more factors of
        // ten make 250000000.
        for (std::size_t i = count; i < 9; ++i) fraction *= 10;
    }
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                             day{static_cast<unsigned>(*d)}};
    // Catches what the digit checks let through, such as month 13 or 30 February.
    if (!ymd.ok())
        return std::nullopt;
    const std::int64_t seconds =
        duration_cast<std::chrono::seconds>(sys_days(ymd).time_since_epoch()).count() + *h * 3600 +
        *mi * 60 + *sec;
    // The clock's 64-bit nanoseconds reach from 1677 to 2262.
    if (seconds < -9'000'000'000LL || seconds > 9'000'000'000LL)
        return std::nullopt;
    // The range check above keeps this product within 64 bits: at most 9e18 plus a fraction below
    // 1e9, against a limit of about 9.22e18.
    return Date(duration_cast<Date::duration>(nanoseconds(seconds * 1'000'000'000LL + fraction)));
}

std::optional<Date> dateFromSeconds(double seconds) {
    using namespace std::chrono;
    // NaN, infinities and values outside the clock's range must go before the cast, since
    // converting them to an integer tick count is undefined.
    if (!std::isfinite(seconds) || seconds < -9e9 || seconds > 9e9)
        return std::nullopt;
    return Date(duration_cast<Date::duration>(duration<double>(seconds)));
}

// --- Bytes as base64 ---

std::string base64(const Bytes& bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length includes a terminating zero, which the resize below drops. One byte needs
    // a buffer of 5 and leaves 4 characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Decodes standard padded base64. No characters are set to be ignored, so a line break inside the
// text makes it invalid. Empty text gives empty bytes.
std::optional<Bytes> fromBase64(const std::string& text) {
    // An upper bound, cut to the real length afterwards: 4 characters reserve 6 bytes and yield at
    // most 3.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // When given an end pointer, libsodium reports success even if it stops at a foreign
    // character, so the end must also be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.c_str(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// --- Values ---

Json toJson(const DefaultsValue& value) {
    // JSON has no type for dates or bytes, so these two are wrapped in an object with a single
    // "date" or "data" member, the shape that fromJson looks for. The other alternatives map
    // directly to JSON.
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Date>) {
                return Json{{"date", dateText(v)}};
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return Json{{"data", base64(v)}};
            } else {
                return Json(v);
            }
        },
        value);
}

// Returns nothing for null, arrays and other shapes, which load then keeps as text. Every number
// becomes a double, so 3 is read as 3.0.
std::optional<DefaultsValue> fromJson(const Json& j) {
    if (j.is_boolean())
        return DefaultsValue(j.get<bool>());
    if (j.is_number())
        return DefaultsValue(j.get<double>());
    if (j.is_string())
        return DefaultsValue(j.get<std::string>());
    // Exactly one member is required. An object with "date" and something else is not taken for a
    // date, since the extra member would be lost at the next save.
    if (j.is_object() && j.size() == 1) {
        if (auto it = j.find("date"); it != j.end()) {
            std::optional<Date> date;
            if (it->is_string())
                date = parseDateText(it->get<std::string>());
            // A number is also accepted as a date, in seconds from the clock's epoch. Saving
            // writes it back as text.
            if (it->is_number())
                date = dateFromSeconds(it->get<double>());
            if (date)
                return DefaultsValue(*date);
        }
        if (auto it = j.find("data"); it != j.end() && it->is_string()) {
            if (auto bytes = fromBase64(it->get<std::string>()))
                return DefaultsValue(std::move(*bytes));
        }
    }
    return std::nullopt;
}

// --- Files ---

enum class ReadResult { ok, missing, failed };

// |error| is set unless the result is ok. After a failure |out| may hold part of the file, so it
// is usable only on ok.
ReadResult readFile(const fs::path& file, std::string& out, int& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // A missing folder or a path through a regular file both mean "no settings yet".
        return (error == ENOENT || error == ENOTDIR) ? ReadResult::missing : ReadResult::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return ReadResult::failed;
    }
    if (st.st_size > kMaxFileSize) {
        error = EFBIG;
        ::close(fd);
        return ReadResult::failed;
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return ReadResult::failed;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        // The size is checked again while reading, because the file can grow after fstat and some
        // special files report a size of 0.
        if (out.size() > static_cast<std::size_t>(kMaxFileSize)) {
            error = EFBIG;
            ::close(fd);
            return ReadResult::failed;
        }
    }
    ::close(fd);
    return ReadResult::ok;
}

// Creates |folder| and its missing parents with mode 0700. Empty on success.
std::optional<std::string> makeFolders(const fs::path& folder) {
    if (folder.empty())
        return std::nullopt;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::nullopt;
        return folder.string() + " is not a folder";
    }
    // The root is its own parent; without the comparison the recursion would not end there. For
    // a/b/c the parents a and a/b are made first.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto problem = makeFolders(folder.parent_path()))
            return problem;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + folder.string() + ": " + errnoText(errno);
    }
    return std::nullopt;
}

// write may take only part of the text, so the loop continues from what was accepted. A result of
// 0 counts as failure, as retrying it could loop without progress.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temp file, fsync, rename, fsync of the folder. Empty on success, else what failed.
std::optional<std::string> writeAtomically(const fs::path& file, const std::string& text) {
    // A bare file name has no parent path, so the current folder is used.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (auto problem = makeFolders(folder))
        return problem;
    // The temporary file lies in the target's own folder because rename cannot move a file across
    // file systems. mkostemp replaces the six X in place, so |temp| then holds the real name.
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return "cannot create a file in " + folder.string() + ": " + errnoText(errno);
    auto fail = [&](const char* what) {
        // errno is saved first, since close and unlink may overwrite it.
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::string(what) + " " + temp + ": " + errnoText(error);
    };
    if (!writeAll(fd, text))
        return fail("cannot write");
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // pointing at an empty or partial file.
    if (::fsync(fd) != 0)
        return fail("cannot flush");
    // close can report a late write error. The descriptor must not be closed again after that, so
    // this branch does its own cleanup and does not call fail.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot write " + temp + ": " + errnoText(error);
    }
    // Replaces the old file in one step: a reader sees either the complete old text or the
    // complete new one.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return "cannot rename " + temp + ": " + errnoText(error);
    }
    // The rename is durable only once the folder itself is flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder is best effort. The new file is already in place, so a problem here is
    // not reported as a failed save.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

// A stamp of digits, T and Z without colons, with one-second resolution.
std::string utcStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
    return out;
}

}  // namespace

// |errors| is held by reference, so the stream must outlive this object. load may already write to
// it here.
JsonFileDefaults::JsonFileDefaults(std::filesystem::path file, std::ostream& errors)
    : file_(std::move(file)), errors_(errors) {
    load();
}

void JsonFileDefaults::load() {
    std::string text;
    int error = 0;
    switch (readFile(file_, text, error)) {
        // A missing file is the normal first start: both maps stay empty and the first save
        // creates it.
        case ReadResult::missing:
            return;
        case ReadResult::failed:
            setAside("cannot be read (" + errnoText(error) + ")");
            return;
        case ReadResult::ok:
            break;
    }
    // With exceptions off, a syntax error yields a discarded value. An empty file ends up here too
    // and is set aside.
    const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        setAside("is not valid JSON");
        return;
    }
    if (!root.is_object()) {
        setAside("does not hold a JSON object");
        return;
    }
    for (const auto& [key, member] : root.items()) {
        if (auto value = fromJson(member)) {
            values_[key] = std::move(*value);
        } else {
            // Kept as compact JSON text so that save can put it back under the same key. A member
            // therefore lands in one of the two maps, not both.
            kept_[key] = member.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
}

void JsonFileDefaults::setAside(const std::string& problem) {
    const std::string base = file_.string() + ".corrupt-" + utcStamp();
    std::string aside = base;
    struct stat st {};
    // Two bad files within one second would get the same name, so the second gets "-2", the next
    // "-3", and the search stops at "-999". lstat also sees a dangling link as a taken name.
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0 && n < 1000; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    // Once the bad file is renamed, its path is free and later saves can write there.
    if (::rename(file_.c_str(), aside.c_str()) == 0) {
        errors_ << "Settings: " << file_.string() << " " << problem << "; moved it to " << aside
                << " and using the defaults.\n";
        return;
    }
    const int error = errno;
    // Writing now would replace a file we could neither read nor keep.
    memoryOnly_ = true;
    errors_ << "Settings: " << file_.string() << " " << problem << " and cannot be moved aside ("
            << errnoText(error) << "); using the defaults, changes are not saved.\n";
}

void JsonFileDefaults::set(const std::string& key, DefaultsValue value) {
    MemoryDefaults::set(key, std::move(value));
    // The new value takes the place of any uninterpreted text the file held under this key.
    kept_.erase(key);
    save();
}

void JsonFileDefaults::remove(const std::string& key) {
    // The sum makes both erase calls run; a short-circuiting || would skip kept_ once values_ had
    // the key. Removing an unknown key does not touch the disk.
    const bool had = values_.erase(key) + kept_.erase(key) > 0;
    if (had)
        save();
}

void JsonFileDefaults::save() {
    if (memoryOnly_)
        return;
    Json root = Json::object();
    for (const auto& [key, text] : kept_) root[key] = Json::parse(text, nullptr, false);
    // Written after the kept members, so a real value would win if a key were in both maps.
    for (const auto& [key, value] : values_) root[key] = toJson(value);
    // Replace, not throw, on text that is not UTF-8: a setting is never worth a crash.
    const std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (auto problem = writeAtomically(file_, text)) {
        // The first failure sets the flag, which silences later reports, but each save still tries
        // to write.
        if (!reportedWriteFailure_) {
            reportedWriteFailure_ = true;
            errors_ << "Settings: cannot save " << file_.string() << " (" << *problem
                    << "); changes are kept in memory only.\n";
        }
    }
}

// Gives $XDG_CONFIG_HOME/nivlet/settings.json when that variable is an absolute path, else
// .config/nivlet/settings.json under the home folder. The path is only built here; folders are
// created when saving.
std::filesystem::path defaultSettingsFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path config;
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && home[0] ? home : "";
        // An unset or empty HOME falls back to the user database, and without an entry there to
        // the root folder.
        if (homeDir.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
                homeDir = pw->pw_dir;
        }
        config = fs::path(homeDir.empty() ? "/" : homeDir) / ".config";
    }
    return config / "nivlet" / "settings.json";
}

}  // namespace nivlet
