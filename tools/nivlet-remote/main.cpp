// nivlet-remote: a phone played from a terminal. It reads the computer's information over
// Bluetooth (through the system bus's BlueZ: a real central, or the test stand-in), then
// sends frames by Bluetooth writes or by sealed Wi-Fi datagrams, checks what comes back,
// and logs every step as one JSON object per line.
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ble_central.h"
#include "link/ble_service.h"
#include "link/frame.h"
#include "link/frame_encoder.h"
#include "wifi_link.h"

namespace nivlet::remote {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: nivlet-remote [--via ble|wifi] [--adapter hciN] [--device PATH|ADDRESS]\n"
    "                     [--host IPV4] [--port N --key-file FILE] [--rate HZ] [--log FILE]\n"
    "                     [--timeout S] [--session N] [--hello JSON | --no-hello]\n"
    "                     [--packets framed|raw] [--retries N] [--stay] COMMAND...\n"
    "commands: move DX DY | aim-sweep DEGREES SECONDS | click | right-click | drag DX DY\n"
    "          type TEXT | key CODE[/MODS] | key-down CODE | key-up CODE | scroll V H\n"
    "          pad BUTTON | info JSON | look JSON | find | pause on|off | wait SECONDS\n"
    "          mark NAME | read-info | disconnect\n";

// Sent at the start of a session unless --hello replaces it or --no-hello drops it.
constexpr char kDefaultHello[] =
    R"({"model":"iPhone15,2","os":"17.0","name":"nivlet-remote","battery":100,"charging":false})";
// 237 bytes for a whole packet. The kind byte takes one of them, which leaves typeText() 236 for
// text.
constexpr std::size_t kMaxEventPacket = 255 - 18;
// Seconds given to each receive after a send. With the default 20 retries there are 21 tries, so a
// silent computer costs about 2.1 s per frame if each wait runs its full length.
constexpr double kAckWait = 0.1;
// Counted from the last scroll command, not from the end of the run, so later commands use up part
// of it.
constexpr std::chrono::milliseconds kScrollDrain{500};
constexpr auto kKeepAlive = std::chrono::milliseconds(500);

// parse() fills |args| to exactly the count in kArity, which is why perform() indexes them without
// a check.
struct Command {
    std::string name;
    std::vector<std::string> args;
};

// Also the list of known names: parse() refuses a word that is missing here. A new command needs
// an entry here and a branch in perform(), otherwise it parses and then ends in bad().
const std::map<std::string, int> kArity = {
    {"move", 2}, {"aim-sweep", 2}, {"click", 0},     {"right-click", 0}, {"drag", 2},
    {"type", 1}, {"key", 1},       {"key-down", 1},  {"key-up", 1},      {"scroll", 2},
    {"pad", 1},  {"info", 1},      {"look", 1},      {"find", 0},        {"pause", 1},
    {"wait", 1}, {"mark", 1},      {"read-info", 0}, {"disconnect", 0},
};

// The names the pad command knows. Other buttons can be given there by number.
const std::map<std::string, int> kPadButtons = {
    {"a", 0},      {"b", 1},     {"x", 2},      {"y", 3},   {"l1", 4},  {"r1", 5},
    {"select", 6}, {"start", 7}, {"guide", 8},  {"l3", 9},  {"r3", 10}, {"up", 11},
    {"down", 12},  {"left", 13}, {"right", 14}, {"l2", 15}, {"r2", 16},
};

// The initial values are what a run without options uses. After parse(), |port| and |keyFile| are
// either both set or both empty.
struct Settings {
    std::string via = "ble";
    BleCentral::Options ble;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> keyFile;
    double rate = 60;
    std::string log = "-";
    // Empty means that Phone draws a random number.
    std::optional<std::uint32_t> session;
    // Empty means no description is sent at all, which differs from an empty string given with
    // --hello.
    std::optional<std::string> hello = std::string(kDefaultHello);
    bool rawPackets = false;
    // Tries after the first one, so 0 still sends each datagram once.
    int retries = 20;
    bool stay = false;
    std::vector<Command> commands;
};

// The whole string must be a number. Base 0 lets the prefix choose: "0x1F" is 31 and "010" is
// octal 8.
std::optional<long long> integer(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return v;
}

// Refuses "inf" and "nan", which strtod accepts, and also "1e999", which overflows to infinity.
// The range checks of the callers can then rely on ordinary numbers.
std::optional<double> number(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The settings, or the one line that says what is wrong.
std::variant<Settings, std::string> parse(int argc, char** argv) {
    Settings s;
    int i = 1;
    // Steps |i| onto the value, and the loop's own increment then moves past it. The next word is
    // taken whatever it looks like, even if it starts with "--".
    auto value = [&](const char* flag) -> std::optional<std::string> {
        if (i + 1 >= argc)
            return std::nullopt;
        (void)flag;
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // The first word without "--" starts the commands. Options must therefore come before
        // them; a later "--rate" would be read as a command name or as an argument.
        if (a.rfind("--", 0) != 0)
            break;
        // Travels in the error slot of the result; main() picks out this exact text and prints the
        // usage instead.
        if (a == "--help")
            return std::string("help");
        std::optional<std::string> v;
        if (a == "--no-hello") {
            s.hello.reset();
            continue;
        }
        if (a == "--stay") {
            s.stay = true;
            continue;
        }
        // The options left at this point take a value, and it is fetched before the name is
        // checked. An unknown option at the end of the line is thus reported as lacking a value.
        v = value(a.c_str());
        if (!v)
            return "nivlet-remote: " + a + " needs a value";
        if (a == "--via") {
            if (*v != "ble" && *v != "wifi")
                return "nivlet-remote: --via is ble or wifi";
            s.via = *v;
        } else if (a == "--adapter") {
            s.ble.adapter = *v;
        } else if (a == "--device") {
            s.ble.device = *v;
        } else if (a == "--host") {
            s.host = *v;
        } else if (a == "--port") {
            auto n = integer(*v);
            if (!n || *n <= 0 || *n > 65535)
                return "nivlet-remote: --port is 1 to 65535";
            s.port = static_cast<std::uint16_t>(*n);
        } else if (a == "--key-file") {
            s.keyFile = *v;
        } else if (a == "--rate") {
            auto n = number(*v);
            if (!n || *n <= 0 || *n > 1000)
                return "nivlet-remote: --rate is above 0 and at most 1000";
            s.rate = *n;
        } else if (a == "--log") {
            s.log = *v;
        } else if (a == "--timeout") {
            auto n = number(*v);
            if (!n || *n <= 0 || *n > 600)
                return "nivlet-remote: --timeout is above 0 and at most 600";
            s.ble.timeout = *n;
        } else if (a == "--session") {
            auto n = integer(*v);
            // Zero is refused because Phone uses it to mean that no session number has been drawn
            // yet.
            if (!n || *n <= 0 || *n > 0xFFFFFFFFLL)
                return "nivlet-remote: --session is 1 to 4294967295";
            s.session = static_cast<std::uint32_t>(*n);
        } else if (a == "--hello") {
            s.hello = *v;
        } else if (a == "--packets") {
            if (*v != "framed" && *v != "raw")
                return "nivlet-remote: --packets is framed or raw";
            s.rawPackets = *v == "raw";
        } else if (a == "--retries") {
            auto n = integer(*v);
            if (!n || *n < 0 || *n > 1000)
                return "nivlet-remote: --retries is 0 to 1000";
            s.retries = static_cast<int>(*n);
        } else {
            return "nivlet-remote: unknown option " + a;
        }
    }
    // Together they let Wi-Fi work without Bluetooth, which is otherwise where the key and port
    // come from.
    if (s.port.has_value() != s.keyFile.has_value()) {
        return "nivlet-remote: --port and --key-file go together";
    }
    while (i < argc) {
        const std::string name = argv[i++];
        auto arity = kArity.find(name);
        if (arity == kArity.end())
            return "nivlet-remote: unknown command " + name;
        Command c{name, {}};
        // Arguments are taken as they stand, so "move -30 5" needs no escaping. Their meaning is
        // checked in perform(), when the command's turn comes.
        for (int k = 0; k < arity->second; ++k) {
            if (i >= argc)
                return "nivlet-remote: " + name + " needs " + std::to_string(arity->second) +
                       " arguments";
            c.args.emplace_back(argv[i++]);
        }
        s.commands.push_back(std::move(c));
    }
    return s;
}

// Takes the first word of the file, which must be 64 characters long, and turns each pair into a
// byte: "1f" gives 31. A pair that is not hex fails the conversion, as does a missing file.
std::optional<DatagramKey> readKeyFile(const std::string& path) {
    std::ifstream f(path);
    std::string hex;
    if (!(f >> hex) || hex.size() != 64)
        return std::nullopt;
    DatagramKey key{};
    for (std::size_t i = 0; i < 32; ++i) {
        auto byte = integer("0x" + hex.substr(2 * i, 2));
        if (!byte)
            return std::nullopt;
        key[i] = static_cast<std::uint8_t>(*byte);
    }
    return key;
}

std::string ipv4(const Ipv4Address& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// Remote-time stamps and the log's times count from the start.
class Log {
  public:
    // Keeps a reference, so the stream must outlive the log.
    explicit Log(std::ostream& out) : out_(out), start_(Clock::now()) {}
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    // Takes a copy so that it can add the time, rounded to a microsecond: 1.23456789 is logged as
    // 1.234568. Invalid UTF-8, which can arrive in a command argument, is replaced, because the
    // default handler would throw. The flush lets another process follow the log line by line.
    void write(Json j) {
        j["t"] = std::round(elapsed() * 1e6) / 1e6;
        out_ << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        out_.flush();
    }

  private:
    std::ostream& out_;
    Clock::time_point start_;
};

Json hostInfoJson(const HostInfo& info, std::size_t size) {
    Json addresses = Json::array();
    for (const auto& a : info.addresses) addresses.push_back(ipv4(a));
    // The key is a secret: only its length is logged.
    return Json{{"event", "host-info"},       {"bytes", size},          {"pad", info.pad},
                {"port", info.port},          {"addresses", addresses}, {"name", info.name},
                {"keyBytes", info.key.size()}};
}

// The phone: one session, its ticks, event numbers and running totals.
class Phone {
  public:
    // The random draw needs sodium_init() to have run, as main() does first. It repeats while the
    // result is 0, the mark for "none yet".
    Phone(Settings settings, Log& log) : s_(std::move(settings)), log_(log) {
        if (s_.session) {
            session_ = *s_.session;
        } else {
            while (session_ == 0) randombytes_buf(&session_, sizeof session_);
        }
    }

    // A failed command does not stop the ones after it; it only turns the exit status to 1. A
    // failed connection skips them all but still goes through finish(), which cleans up and writes
    // the last line.
    int run() {
        if (!connect())
            return finish(false);
        // The first totals of a session only set the baseline; the description makes this
        // remote the active one.
        Frame first = frame();
        first.pointer = totals_;
        // Asks for an acknowledgement even without a description, so over Wi-Fi the run learns at
        // once whether the computer answers.
        first.wantAck = true;
        if (s_.hello) {
            // The same kind of packet as the info command sends.
            if (!sendEvents(first, {kindPacket(6, *s_.hello)}))
                ok_ = false;
        } else if (!sendFrame(first)) {
            ok_ = false;
        }
        for (const auto& c : s_.commands) {
            if (!perform(c))
                ok_ = false;
        }
        return finish(ok_);
    }

  private:
    bool connect() {
        // Bluetooth is also used for a Wi-Fi run without a key file, to read the key and port, and
        // it then stays open beside Wi-Fi. With --via wifi and a key file it is not touched, and
        // |ble_| stays null.
        const bool needBle = s_.via == "ble" || !s_.keyFile;
        if (needBle) {
            std::string why;
            ble_ = BleCentral::connect(s_.ble, &why);
            if (!ble_) {
                log_.write({{"event", "error"}, {"message", why}});
                return false;
            }
            log_.write(
                {{"event", "connected"}, {"device", ble_->devicePath()}, {"mtu", ble_->mtu()}});
            // A refused subscription is logged but does not end the run.
            auto sub = ble_->subscribe();
            log_.write({{"event", "subscribe"}, {"code", sub.code}, {"error", sub.error}});
            // Success here guarantees that |info_| is set, which the Wi-Fi part relies on when
            // there is no key file.
            if (!readInfo())
                return false;
        }
        if (s_.via == "wifi") {
            DatagramKey key{};
            std::uint16_t port = 0;
            // The order of preference is --host, then the first address the computer reported,
            // then this loopback address.
            std::string host = s_.host.value_or("127.0.0.1");
            if (s_.keyFile) {
                auto k = readKeyFile(*s_.keyFile);
                if (!k) {
                    log_.write(
                        {{"event", "error"}, {"message", "the key file holds no 64 hex digits"}});
                    return false;
                }
                key = *k;
                port = *s_.port;
            } else {
                key = info_->key;
                port = info_->port;
                if (!s_.host && !info_->addresses.empty())
                    host = ipv4(info_->addresses.front());
            }
            // Zero can come only from the computer's information, since --port refuses it.
            if (port == 0) {
                log_.write({{"event", "error"}, {"message", "the computer has Wi-Fi off"}});
                return false;
            }
            std::string why;
            if (auto link = WifiLink::open(key, host, port, &why))
                wifi_ = std::make_unique<WifiLink>(std::move(*link));
            // Done before the result is checked, so the local copy is cleared when opening fails
            // as well.
            sodium_memzero(key.data(), key.size());
            if (!wifi_) {
                log_.write({{"event", "error"}, {"message", why}});
                return false;
            }
            log_.write({{"event", "wifi"}, {"host", host}, {"port", port}});
        }
        return true;
    }

    // Needs |ble_|. A failed read leaves the earlier information in place, while a value that does
    // not decode clears it. A Wi-Fi link that is already open is not changed by a later read.
    bool readInfo() {
        auto r = ble_->readInformation();
        if (r.code != 0) {
            log_.write({{"event", "read"}, {"code", r.code}, {"error", r.error}});
            return false;
        }
        info_ = HostInfo::decode(r.value);
        if (!info_) {
            log_.write({{"event", "read"},
                        {"bytes", r.value.size()},
                        {"error", "not an information value"}});
            return false;
        }
        log_.write(hostInfoJson(*info_, r.value.size()));
        return true;
    }

    // Also reached after a failed connection, when |ble_| may or may not exist. With --stay the
    // subscription and link are not ended here. The result is the exit status of the process.
    int finish(bool ok) {
        if (ble_ && !s_.stay) {
            // The computer lets go of a leaving remote's scroll that it has not yet
            // posted: stay until it has drained (at most about 0.3 s for the largest).
            if (lastScroll_) {
                // If the last scroll was 0.2 s ago, this waits another 0.3 s.
                const auto drained = *lastScroll_ + kScrollDrain;
                if (Clock::now() < drained)
                    std::this_thread::sleep_until(drained);
            }
            ble_->unsubscribe();
            auto d = ble_->disconnect();
            log_.write({{"event", "disconnect"}, {"code", d.code}, {"error", d.error}});
        }
        log_.write(
            {{"event", "done"}, {"ok", ok}, {"sent", sent_}, {"unacknowledged", unacknowledged_}});
        return ok ? 0 : 1;
    }

    // Takes a new tick on each call, whether or not the frame is later sent. The first is 1, and
    // after 65535 the count wraps to 0. Pointer, aim and events are left for the caller to fill
    // in.
    Frame frame() {
        Frame f;
        f.session = session_;
        f.tick = ++tick_;
        return f;
    }

    // Milliseconds since the log started, cut to 16 bits: at 70 s, 70000 becomes 4464. The value
    // wraps about every 65.5 s.
    std::uint16_t stamp() const {
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(log_.elapsed() * 1000) &
                                          0xFFFF);
    }

    // The fixed layout of small commands: the kind, two 16-bit values and, for some, the time.
    // Negative values keep their low 16 bits, so -3 goes out as 0xFFFD; callers check the range
    // beforehand.
    Bytes command(std::uint8_t kind, std::int32_t a = 0, std::int32_t b = 0, bool stamped = false) {
        Bytes p{kind};
        appendU16(p, static_cast<std::uint16_t>(a));
        appendU16(p, static_cast<std::uint16_t>(b));
        if (stamped)
            appendU16(p, stamp());
        return p;
    }

    // The body follows the kind byte directly, with no length or terminator.
    static Bytes kindPacket(std::uint8_t kind, const std::string& body) {
        // Sized once: growing a one-byte vector by insert trips GCC 12's bounds warning.
        Bytes p(1 + body.size());
        p[0] = kind;
        std::copy(body.begin(), body.end(), p.begin() + 1);
        return p;
    }

    // Frames go out on a grid of absolute deadlines, so the rate is the one asked for and
    // a late wake-up does not push every later frame back; once a whole period behind (a
    // stall, or a pause between commands) the grid starts again from now, without a burst.
    void pace() {
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / s_.rate));
        const auto now = Clock::now();
        // At 60 Hz the period is about 16.7 ms. If the last deadline passed 5 ms ago, the next is
        // 11.7 ms away; if it passed 20 ms ago, the grid restarts and the wait is a full period.
        // The first call also restarts it, because the initial deadline lies at the clock's epoch.
        nextFrame_ = nextFrame_ + period < now ? now + period : nextFrame_ + period;
        std::this_thread::sleep_until(nextFrame_);
    }

    // The command is logged before it is tried, so whatever lines it causes follow it. False means
    // a bad argument or something that failed to go out.
    bool perform(const Command& c) {
        log_.write({{"event", "command"}, {"name", c.name}, {"args", c.args}});
        const auto& a = c.args;
        if (c.name == "move" || c.name == "drag") {
            auto dx = number(a[0]);
            auto dy = number(a[1]);
            if (!dx || !dy)
                return bad(c);
            bool ok = true;
            // A drag is a move between two events of kind 7, 1 at the start and 0 at the end. In
            // these lines the send stands before "&& ok", so an earlier failure does not skip it
            // and the closing event still goes out.
            if (c.name == "drag")
                ok = sendEvent(command(7, 1, 0, true)) && ok;
            ok = glide(*dx, *dy) && ok;
            if (c.name == "drag")
                ok = sendEvent(command(7, 0, 0, true)) && ok;
            return ok;
        }
        if (c.name == "aim-sweep") {
            auto degrees = number(a[0]);
            auto seconds = number(a[1]);
            // The aim travels as hundredths of a degree in 16 signed bits: 300 degrees is 30000,
            // below the limit of 32767.
            if (!degrees || !seconds || *seconds < 0 || std::abs(*degrees) > 300)
                return bad(c);
            return sweep(*degrees, *seconds);
        }
        if (c.name == "click")
            return sendEvent(command(1, 0, 0, true));
        if (c.name == "right-click")
            return sendEvent(command(2, 0, 0, true));
        if (c.name == "type")
            return typeText(a[0]);
        if (c.name == "key") {
            // "30/2" is code 30 with modifiers 2, and "30" alone has modifiers 0. "30/" is
            // refused, because the empty part is not a number.
            const auto slash = a[0].find('/');
            auto code = integer(a[0].substr(0, slash));
            auto mods = slash == std::string::npos ? std::optional<long long>(0)
                                                   : integer(a[0].substr(slash + 1));
            if (!code || !mods || *code < 0 || *code > 0xFFFF || *mods < 0 || *mods > 0xFF)
                return bad(c);
            return sendEvent(
                command(10, static_cast<std::int32_t>(*code), static_cast<std::int32_t>(*mods)));
        }
        if (c.name == "key-down" || c.name == "key-up") {
            auto code = integer(a[0]);
            if (!code || *code < 0 || *code > 0xFFFF)
                return bad(c);
            // Unlike key, this sends one half of a key press, so the script has to give the
            // matching key-up itself.
            return sendEvent(
                command(14, static_cast<std::int32_t>(*code), c.name == "key-down" ? 1 : 0));
        }
        if (c.name == "scroll") {
            auto v = integer(a[0]);
            auto h = integer(a[1]);
            // Keeps both values within what command() can carry as signed 16-bit numbers.
            if (!v || !h || std::llabs(*v) > 32767 || std::llabs(*h) > 32767)
                return bad(c);
            // Noted before the send and read by finish(), which uses it to decide how long to wait
            // before disconnecting.
            lastScroll_ = Clock::now();
            return sendEvent(
                command(3, static_cast<std::int32_t>(*v), static_cast<std::int32_t>(*h)));
        }
        if (c.name == "pad") {
            std::optional<long long> button;
            // Names are tried first, then numbers, so "start" and "7" mean the same button.
            if (auto named = kPadButtons.find(a[0]); named != kPadButtons.end())
                button = named->second;
            else
                button = integer(a[0]);
            if (!button || *button < 0 || *button > 0xFFFF)
                return bad(c);
            const auto b = static_cast<std::int32_t>(*button);
            return sendEvent(command(13, b, 1)) && sendEvent(command(13, b, 0));
        }
        // The text is passed on as given; it is not checked to be JSON here or in parse().
        if (c.name == "info")
            return sendEvent(kindPacket(6, a[0]));
        if (c.name == "look")
            return sendEvent(kindPacket(15, a[0]));
        if (c.name == "find")
            return sendEvent(kindPacket(15, R"({"find":true})"));
        if (c.name == "pause") {
            if (a[0] != "on" && a[0] != "off")
                return bad(c);
            return sendEvent(command(5, a[0] == "on" ? 1 : 0));
        }
        if (c.name == "wait") {
            auto seconds = number(a[0]);
            if (!seconds || *seconds < 0 || *seconds > 600)
                return bad(c);
            // A phone that holds still still sends its totals, with a new tick, every half
            // second: the computer's silence rules (held keys go after 2 s, a Wi-Fi session
            // after 10 s) then see a remote that is there.
            const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(*seconds));
            // |next| moves by a fixed step, so the time spent sending does not shift later frames.
            // A wait of 1.2 s sends at about 0.5 and 1.0 s; a wait of 0.4 s sends nothing.
            auto next = Clock::now() + kKeepAlive;
            bool ok = true;
            for (;;) {
                const auto now = Clock::now();
                if (now >= until)
                    break;
                if (now >= next) {
                    Frame f = frame();
                    f.pointer = totals_;
                    ok = sendFrame(f) && ok;
                    next += kKeepAlive;
                    continue;
                }
                // Both times lie ahead of |now| after the checks above, so the sleep is positive
                // and ends at whichever comes first.
                std::this_thread::sleep_for(std::min(next, until) - now);
            }
            return ok;
        }
        if (c.name == "mark") {
            log_.write({{"event", "mark"}, {"name", a[0]}});
            return true;
        }
        if (c.name == "read-info")
            return ble_ ? readInfo() : bad(c);
        // The link is dropped from this object even if BlueZ reports an error. Later Bluetooth
        // writes then fail with a logged error, finish() has nothing left to disconnect, and
        // frames over Wi-Fi carry on.
        if (c.name == "disconnect") {
            if (!ble_)
                return bad(c);
            auto d = ble_->disconnect();
            log_.write({{"event", "disconnect"}, {"code", d.code}, {"error", d.error}});
            ble_.reset();
            return d.code == 0;
        }
        return bad(c);
    }

    // Returns false so that perform() can log and leave in one statement.
    bool bad(const Command& c) {
        log_.write({{"event", "error"},
                    {"message", "cannot do " + c.name + " here, or its arguments are wrong"}});
        return false;
    }

    // Running totals advance in steps of at most 10 points, one frame each at the rate.
    bool glide(double dx, double dy) {
        // Totals count quarter points, so the limit of 10 points is 40 units. A move of 25 points
        // is 100 units and takes (100 + 39) / 40 = 3 steps. There is at least one step, so "move 0
        // 0" still sends a frame.
        const long long qx = std::llround(dx * 4);
        const long long qy = std::llround(dy * 4);
        const long long steps = std::max(1LL, (std::max(std::llabs(qx), std::llabs(qy)) + 39) / 40);
        const PointerTotals start = totals_;
        bool ok = true;
        for (long long i = 1; i <= steps; ++i) {
            // Each total is worked out from the start, not from the step before, so rounding does
            // not add up: 100 units in 3 steps give 33, 66 and exactly 100. Adding as unsigned
            // lets a total wrap around, where signed overflow would be undefined.
            totals_.moveX = static_cast<std::int32_t>(static_cast<std::uint32_t>(start.moveX) +
                                                      static_cast<std::uint32_t>(qx * i / steps));
            totals_.moveY = static_cast<std::int32_t>(static_cast<std::uint32_t>(start.moveY) +
                                                      static_cast<std::uint32_t>(qy * i / steps));
            Frame f = frame();
            f.pointer = totals_;
            ok = sendFrame(f) && ok;
            pace();
        }
        return ok;
    }

    bool sweep(double degrees, double seconds) {
        // At least one interval, so the division below is never by zero. Both ends are sent, which
        // makes one frame more than there are intervals: 30 degrees in 1 s at 60 Hz gives 61
        // frames, 1 degree apart.
        const long long frames = std::max(1LL, std::llround(seconds * s_.rate));
        bool ok = true;
        for (long long i = 0; i <= frames; ++i) {
            const double left =
                -degrees + 2 * degrees * static_cast<double>(i) / static_cast<double>(frames);
            Frame f = frame();
            // The angle runs from -degrees to +degrees, so 30 starts at -3000 and ends at 3000. A
            // negative argument sweeps the other way.
            f.aim = Frame::Aim{static_cast<std::int16_t>(std::lround(left * 100)), 0, stamp()};
            ok = sendFrame(f) && ok;
            pace();
        }
        return ok;
    }

    // Text longer than one event becomes several, each in its own frame: 500 ASCII characters go
    // as 236, 236 and 28. Empty text sends nothing and counts as success.
    bool typeText(const std::string& text) {
        // Events hold at most 236 bytes of text; cut between whole characters.
        const std::string valid = validUtf8(text);
        std::size_t at = 0;
        bool ok = true;
        while (at < valid.size()) {
            // If nothing fits, one byte is taken anyway, so each round moves forward and the loop
            // ends.
            std::string piece = fitBytes(std::string_view(valid).substr(at), kMaxEventPacket - 1);
            if (piece.empty())
                piece = valid.substr(at, 1);
            at += piece.size();
            ok = sendEvent(kindPacket(11, piece)) && ok;
        }
        return ok;
    }

    // Sets no pointer on the frame itself; in framed mode the current totals travel inside the
    // event.
    bool sendEvent(Bytes packet) { return sendEvents(frame(), {std::move(packet)}); }

    // A frame that carries |packets| as events at the current totals.
    bool sendEvents(Frame f, std::vector<Bytes> packets) {
        // Raw mode writes the bare packets and drops the frame around them, along with its tick,
        // totals and event numbers. It applies to Bluetooth alone; once a Wi-Fi link is open,
        // packets are framed whatever --packets says.
        if (s_.rawPackets && ble_ && !wifi_) {
            bool ok = true;
            for (auto& p : packets) ok = write(p, "packet") && ok;
            return ok;
        }
        // Event numbers start at 1 and run on across frames, wrapping at 16 bits. The totals are
        // stored with the event, tying it to the pointer's position at that moment.
        for (auto& p : packets) f.events.push_back(Frame::Event{++rseq_, totals_, std::move(p)});
        f.wantAck = true;
        return sendFrame(f);
    }

    // |what| is a label for the log. The write is counted as sent even if BlueZ reports an error;
    // without a link nothing is counted.
    bool write(const Bytes& bytes, const char* what) {
        if (!ble_) {
            log_.write({{"event", "error"}, {"message", "no Bluetooth link"}});
            return false;
        }
        auto r = ble_->writeInput(bytes);
        ++sent_;
        log_.write({{"event", "write"},
                    {"what", what},
                    {"bytes", bytes.size()},
                    {"code", r.code},
                    {"error", r.error}});
        return r.code == 0;
    }

    // An open Wi-Fi link takes precedence over Bluetooth. True means that BlueZ took the write,
    // that an awaited acknowledgement came, or, when none is awaited, that the datagram was sent.
    bool sendFrame(const Frame& f) {
        auto wire = writeFrame(f);
        if (!wire) {
            log_.write({{"event", "error"}, {"message", "an event does not fit a frame"}});
            return false;
        }
        Json events = Json::array();
        // Relies on each packet having its kind as the first byte, which command() and
        // kindPacket() both ensure.
        for (const auto& e : f.events) events.push_back({{"rseq", e.rseq}, {"kind", e.packet[0]}});
        if (!wifi_) {
            if (!write(*wire, "frame"))
                return false;
            log_.write({{"event", "frame"}, {"via", "ble"}, {"tick", f.tick}, {"events", events}});
            return true;
        }
        const bool needsAck = f.wantAck || !f.events.empty();
        // One try more than |retries|. The bytes stay the same, tick and event numbers included,
        // while each try gets a fresh datagram sequence number.
        for (int attempt = 0; attempt <= s_.retries; ++attempt) {
            const std::uint32_t sequence = ++sequence_;
            // The monotonic clock just before the send: the bench times the road to the
            // pointer from here, against other processes' clocks.
            const std::int64_t sentAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count();
            const bool sent = wifi_->send(*wire, session_, sequence);
            ++sent_;
            log_.write({{"event", "send"},
                        {"mono_ns", sentAt},
                        {"via", "wifi"},
                        {"session", session_},
                        {"seq", sequence},
                        {"tick", f.tick},
                        {"bytes", wire->size()},
                        {"events", events},
                        {"sent", sent}});
            // A frame with neither events nor a wish for an answer goes out once. Losing one that
            // carries totals does little harm, because the next carries the full running totals
            // again.
            if (!needsAck)
                return sent;
            for (const auto& ack : wifi_->receive(kAckWait)) {
                log_.write({{"event", "ack"},
                            {"session", ack.session},
                            {"replySeq", ack.replySeq},
                            {"lastRseq", ack.lastRseq},
                            {"seq", ack.sequence}});
                // Event numbers wrap, so they are compared by their signed 16-bit difference: with
                // 65534 wanted and 2 acknowledged the difference is 4, and the event counts as
                // covered. Checking the last event of the frame is enough, as it has the newest
                // number.
                const bool covers =
                    f.events.empty() ||
                    static_cast<std::int16_t>(ack.lastRseq - f.events.back().rseq) >= 0;
                // The sequence must be that of the latest try, so a late answer to an earlier one
                // is logged but does not end the loop.
                if (ack.session == session_ && ack.sequence == sequence && covers)
                    return true;
            }
        }
        // Counted once per frame, however many tries it took.
        ++unacknowledged_;
        log_.write({{"event", "error"}, {"message", "no acknowledgement"}, {"tick", f.tick}});
        return false;
    }

    Settings s_;
    // Owned by main() and needed until run() returns.
    Log& log_;
    std::unique_ptr<BleCentral> ble_;
    std::unique_ptr<WifiLink> wifi_;
    // Set by readInfo(); the source of the key, port and address for Wi-Fi without a key file.
    std::optional<HostInfo> info_;
    std::uint32_t session_ = 0;
    std::uint16_t tick_ = 0;
    // Numbers events, while |tick_| numbers frames and |sequence_| numbers datagrams. A repeat
    // changes the last of these alone.
    std::uint16_t rseq_ = 0;
    Clock::time_point nextFrame_{};  // the deadline the last frame was paced to
    std::uint32_t sequence_ = 0;
    // Sums of all movement in quarter points. glide() alone changes them, and they are not reset
    // during a run.
    PointerTotals totals_{};
    std::optional<Clock::time_point> lastScroll_;  // when the last scroll went out
    // Counts Bluetooth writes and Wi-Fi datagrams, repeats included, so it can exceed the number
    // of frames.
    int sent_ = 0;
    int unacknowledged_ = 0;
    bool ok_ = true;
};

}  // namespace
}  // namespace nivlet::remote

int main(int argc, char** argv) {
    using namespace nivlet::remote;
    // Must come before any other use of the library. It returns 1 if already initialised, so only
    // a negative result is a failure.
    if (sodium_init() < 0)
        return 1;
    auto parsed = parse(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        // Help that was asked for goes to stdout with status 0. A bad command line goes to stderr
        // with status 2, which keeps it apart from the 1 of a run that failed.
        if (*error == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "%s (see --help)\n", error->c_str());
        return 2;
    }
    Settings settings = std::get<Settings>(std::move(parsed));
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (settings.log != "-") {
        // Appends, so several runs can share one log. The command line has been accepted by now,
        // so a mistyped one leaves no file behind.
        file.open(settings.log, std::ios::app);
        if (!file) {
            std::fprintf(stderr, "nivlet-remote: cannot write the log %s\n", settings.log.c_str());
            return 2;
        }
        out = &file;
    }
    // The order of these declarations matters: the phone refers to the log and the log to the
    // stream, and they are destroyed in reverse.
    Log log(*out);
    Phone phone(std::move(settings), log);
    return phone.run();
}
