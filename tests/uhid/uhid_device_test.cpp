/*
 * Checks the uhid messages byte by byte, then UhidDevice and VirtualPad over a socket pair, and
 * last how the device node is probed. The device tests share one course: create writes the create
 * message, activate attaches the request handler, the test sends the start, and then reports and
 * replies are read back in the order they were written. Messages are compared whole, so an extra
 * or reordered one fails the next comparison.
 */
#include "platform/uhid/uhid_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "input/virtual_pad.h"
#include "support/open_watch.h"

namespace nivlet {
namespace {

// The kernel's struct uhid_event, by hand: a 4-byte type, then the request.
constexpr std::size_t kEventSize = 4380;
// Start, open, close, get-report and set-report go from the kernel to the device; the others go
// from the device to the kernel.
constexpr std::uint32_t kDestroy = 1, kGetReport = 9, kGetReportReply = 10, kCreate2 = 11,
                        kInput2 = 12, kSetReport = 13, kSetReportReply = 14, kStart = 2, kOpen = 4,
                        kClose = 5;

std::uint32_t u32(const Bytes& b, std::size_t at) {
    return readU32(b, at);
}
std::uint16_t u16(const Bytes& b, std::size_t at) {
    return readU16(b, at);
}
bool zeroFrom(const Bytes& b, std::size_t at) {
    for (std::size_t i = at; i < b.size(); ++i)
        if (b[i] != 0)
            return false;
    return true;
}
// Stops at the first NUL or at |width|, so a field without a terminator comes back |width| long.
// The field must lie within |b|.
std::string text(const Bytes& b, std::size_t at, std::size_t width) {
    const auto* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, width));
}

// Builds a kernel message: the type, the body, then zeros up to the full size. An empty kOpen is
// the bytes 4, 0, 0, 0 and 4376 zeros. A body of more than 4376 bytes would be cut.
Bytes event(std::uint32_t type, Bytes body) {
    Bytes out;
    appendU32(out, type);
    out.insert(out.end(), body.begin(), body.end());
    out.resize(kEventSize, 0);
    return out;
}

// A socket pair that keeps message boundaries, as /dev/uhid does: the device gets one
// end, the test plays the kernel on the other.
struct Kernel {
    // Handed to UhidDevice::create, which takes over closing it. The destructor closes only the
    // other end, since a second close could hit a descriptor that has since been reused.
    int device = -1;
    int kernel = -1;
    Kernel() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0) {
            device = fds[0];
            kernel = fds[1];
        }
    }
    ~Kernel() {
        if (kernel >= 0)
            ::close(kernel);
    }
    // The next message the device wrote; empty after 5 s without one.
    Bytes next() {
        pollfd p{kernel, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return {};
        Bytes b(8192);
        // Once the device has closed its end, poll reports the hang-up and this read gives 0, so
        // the result is empty at once instead of after 5 s.
        const ssize_t n = ::read(kernel, b.data(), b.size());
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    // Looks without waiting. A closed peer counts as pending as well, so this means "no message"
    // only while the device end is open.
    bool pending() {
        pollfd p{kernel, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // A failed ASSERT here returns from send only; the test itself runs on.
    void send(const Bytes& b) {
        ASSERT_EQ(::write(kernel, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
};

// The offsets follow from the field widths: name at 4, phys at 4 + 128 = 132, unique id at 196,
// two 16-bit fields from 260, four 32-bit fields from 264, and the descriptor at 280.
TEST(UhidMessages, Create2CarriesTheGamepadOnTheVirtualBus) {
    const auto m = uhid::createMessage(gamepadProperties());
    ASSERT_TRUE(m);
    const Bytes& b = *m;
    ASSERT_EQ(b.size(), kEventSize);
    EXPECT_EQ(u32(b, 0), kCreate2);
    EXPECT_EQ(text(b, 4, 128), "Nivlet Gamepad");
    // The name has 14 characters, so bytes 18 to 131 must be padding.
    EXPECT_TRUE(zeroFrom(Bytes(b.begin() + 4 + 14, b.begin() + 4 + 128), 0));
    EXPECT_EQ(text(b, 132, 64), "");  // phys
    EXPECT_EQ(text(b, 196, 64), "app.nivlet.Nivlet.gamepad");
    EXPECT_EQ(u16(b, 260), 74);    // rd_size
    EXPECT_EQ(u16(b, 262), 0x06);  // BUS_VIRTUAL
    EXPECT_EQ(u32(b, 264), 0u);    // vendor
    EXPECT_EQ(u32(b, 268), 0u);    // product
    EXPECT_EQ(u32(b, 272), 1u);    // version
    EXPECT_EQ(u32(b, 276), 0u);    // country
    EXPECT_EQ(Bytes(b.begin() + 280, b.begin() + 280 + 74), gamepadDescriptor());
    EXPECT_TRUE(zeroFrom(b, 280 + 74));
}

TEST(UhidMessages, LongTextsAreCutAndTerminated) {
    HidDeviceProperties p = gamepadProperties();
    p.name = std::string(300, 'n');
    p.uniqueId = std::string(100, 'u');
    const auto m = uhid::createMessage(p);
    ASSERT_TRUE(m);
    // 127 characters in a 128-byte field leave the last byte for the NUL; without it text() would
    // return 128.
    EXPECT_EQ(text(*m, 4, 128), std::string(127, 'n'));
    EXPECT_EQ(text(*m, 196, 64), std::string(63, 'u'));
    // The long texts stay in |p|. They were accepted above, so only the descriptor can cause the
    // refusals: first one byte over 4096, then empty.
    p.descriptor = Bytes(4097, 1);
    EXPECT_FALSE(uhid::createMessage(p));
    p.descriptor.clear();
    EXPECT_FALSE(uhid::createMessage(p));
}

TEST(UhidMessages, InputRepliesAndDestroy) {
    const Bytes report{0x01, 0x00, 0x08, 0xE8, 0x03, 0x18, 0xFC, 0, 0, 0, 0};
    const auto in = uhid::inputMessage(report);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), kEventSize);
    EXPECT_EQ(u32(*in, 0), kInput2);
    // The size sits at 4 and the data at 6, so 11 bytes of report end at 17.
    EXPECT_EQ(u16(*in, 4), 11);
    EXPECT_EQ(Bytes(in->begin() + 6, in->begin() + 17), report);
    EXPECT_TRUE(zeroFrom(*in, 17));
    EXPECT_FALSE(uhid::inputMessage(Bytes(4097, 0)));

    // Four different bytes in the id show a swapped or shortened copy. The kernel matches a reply
    // to its request by this id.
    const Bytes reply = uhid::getReportReply(0xA1B2C3D4, 0, Bytes(11, 0));
    EXPECT_EQ(reply.size(), kEventSize);
    EXPECT_EQ(u32(reply, 0), kGetReportReply);
    EXPECT_EQ(u32(reply, 4), 0xA1B2C3D4u);
    EXPECT_EQ(u16(reply, 8), 0);    // err
    EXPECT_EQ(u16(reply, 10), 11);  // size
    EXPECT_TRUE(zeroFrom(reply, 12));

    const Bytes ack = uhid::setReportReply(77, 0);
    EXPECT_EQ(u32(ack, 0), kSetReportReply);
    EXPECT_EQ(u32(ack, 4), 77u);
    EXPECT_TRUE(zeroFrom(ack, 8));

    const Bytes destroy = uhid::destroyMessage();
    EXPECT_EQ(destroy.size(), kEventSize);
    EXPECT_EQ(u32(destroy, 0), kDestroy);
    EXPECT_TRUE(zeroFrom(destroy, 4));
}

TEST(UhidMessages, DecodesTheKernelsRequests) {
    Bytes get;
    appendU32(get, 5);
    get.push_back(3);  // rnum
    get.push_back(0);  // feature
    const auto g = uhid::decodeRequest(event(kGetReport, get));
    ASSERT_TRUE(g);
    EXPECT_EQ(*g,
              (uhid::Request{uhid::Request::Kind::getReport, 5, 3, HidReportType::feature, {}}));

    // After the type come the id at 4, the report number at 8, the report type at 9, the size at
    // 10 and the data at 12.
    Bytes set;
    appendU32(set, 9);
    set.push_back(0);
    set.push_back(1);  // output
    appendU16(set, 2);
    set.push_back(0xAA);
    set.push_back(0xBB);
    const auto s = uhid::decodeRequest(event(kSetReport, set));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (uhid::Request{
                      uhid::Request::Kind::setReport, 9, 0, HidReportType::output, {0xAA, 0xBB}}));

    EXPECT_EQ(uhid::decodeRequest(event(kStart, {}))->kind, uhid::Request::Kind::start);
    EXPECT_EQ(uhid::decodeRequest(event(kOpen, {}))->kind, uhid::Request::Kind::open);
    EXPECT_EQ(uhid::decodeRequest(event(kClose, {}))->kind, uhid::Request::Kind::other);
    // Three bytes cannot hold even the type, so there is nothing to decode.
    EXPECT_FALSE(uhid::decodeRequest(Bytes{9, 0, 0}));
    EXPECT_FALSE(uhid::decodeRequest(Bytes{9, 0, 0, 0, 1, 0}));  // get-report cut short
    Bytes lying = event(kSetReport, set);
    lying[10] = 0xFF;  // size 0xFFFF: more than a message holds
    lying[11] = 0xFF;
    EXPECT_FALSE(uhid::decodeRequest(lying));
}

TEST(UhidDevice, CreatesSendsAnswersAndDestroysOverTheFd) {
    Kernel k;
    ASSERT_GE(k.device, 0);
    auto device = UhidDevice::create(k.device, gamepadProperties());
    ASSERT_TRUE(device);
    // The create message is readable before activate is called.
    EXPECT_EQ(k.next(), *uhid::createMessage(gamepadProperties()));

    device->activate(std::make_shared<GamepadRequests>());
    k.send(event(kStart, Bytes(8, 0)));  // ignored, no answer

    Bytes get;
    appendU32(get, 42);
    get.push_back(0);
    get.push_back(0);
    k.send(event(kGetReport, get));
    // The reply repeats the request's id, 42, with error 0 and a report of 11 zero bytes.
    EXPECT_EQ(k.next(), uhid::getReportReply(42, 0, Bytes(11, 0)));

    Bytes set;
    appendU32(set, 43);
    set.push_back(0);
    set.push_back(0);
    appendU16(set, 1);
    set.push_back(0x55);
    k.send(event(kSetReport, set));
    EXPECT_EQ(k.next(), uhid::setReportReply(43, 0));

    // Requests are read in order, so by the two answers above the start has been handled and this
    // report need not wait for it.
    const Bytes report{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_TRUE(device->sendReport(report));
    EXPECT_EQ(k.next(), *uhid::inputMessage(report));
    EXPECT_FALSE(k.pending());

    device.reset();
    EXPECT_EQ(k.next(), uhid::destroyMessage());
    EXPECT_TRUE(k.next().empty()) << "the fd is closed after destroy";
}

// The kernel drops reports until its driver has bound, silently: the first report waits
// for UHID_START, the last one goes again once the driver has settled, and a host that
// opens the device gets it again too.
TEST(UhidDevice, ReportsWaitForTheStartAndTheLastIsOfferedAgain) {
    Kernel k;
    ASSERT_GE(k.device, 0);
    auto device = UhidDevice::create(k.device, gamepadProperties());
    ASSERT_TRUE(device);
    EXPECT_EQ(u32(k.next(), 0), kCreate2);
    device->activate(std::make_shared<GamepadRequests>());

    const Bytes report{1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    // Sent from a thread of its own because sendReport waits for the start, which this thread has
    // yet to send.
    std::thread sender([&] { EXPECT_TRUE(device->sendReport(report)); });
    pollfd p{k.kernel, POLLIN, 0};
    // Polls without reading, so a report that came too early would fail here and still be in the
    // socket.
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a report before the start";
    k.send(event(kStart, Bytes(8, 0)));
    EXPECT_EQ(k.next(), *uhid::inputMessage(report));
    sender.join();
    EXPECT_EQ(k.next(), *uhid::inputMessage(report)) << "once the driver has settled";
    EXPECT_FALSE(k.pending());

    k.send(event(kOpen, {}));
    EXPECT_EQ(k.next(), *uhid::inputMessage(report));
    EXPECT_FALSE(k.pending());
}

// The last report goes again when a host opens the device, from the device's own thread,
// while new reports keep coming from the pad's: an old report must never overtake a newer
// one (a released button would stay pressed in the game).
TEST(UhidDevice, AReportSentAgainNeverOvertakesANewerOne) {
    Kernel k;
    ASSERT_GE(k.device, 0);
    auto device = UhidDevice::create(k.device, gamepadProperties());
    ASSERT_TRUE(device);
    EXPECT_EQ(u32(k.next(), 0), kCreate2);
    device->activate(std::make_shared<GamepadRequests>());
    k.send(event(kStart, Bytes(8, 0)));

    constexpr std::uint16_t kReports = 4000;
    constexpr int kOpens = 400;
    // Carries the number in the first two bytes, low byte first: 4000 is 0x0FA0, stored as A0 0F.
    auto report = [](std::uint16_t n) {
        Bytes r(11, 0);
        r[0] = static_cast<std::uint8_t>(n & 0xff);
        r[1] = static_cast<std::uint8_t>(n >> 8);
        return r;
    };
    // The kernel's side reads everything, in order, until the test is done and the device
    // has gone quiet.
    std::vector<std::uint16_t> seen;
    // Atomic because two threads use it. |seen| needs no lock, as it is read only after the join.
    std::atomic<bool> done{false};
    std::thread kernel([&] {
        Bytes m(8192);
        for (;;) {
            pollfd p{k.kernel, POLLIN, 0};
            // |done| is looked at only after 200 ms of quiet, so what is still in the socket when
            // it is set gets read first.
            if (::poll(&p, 1, 200) != 1) {
                if (done)
                    return;
                continue;
            }
            const ssize_t n = ::read(k.kernel, m.data(), m.size());
            // The length check also covers m[6] and m[7], the first two report bytes after the
            // 4-byte type and the 2-byte size.
            if (n < 8 || u32(m, 0) != kInput2)
                continue;
            seen.push_back(static_cast<std::uint16_t>(m[6] | (m[7] << 8)));
        }
    });
    std::thread pad([&] {
        for (std::uint16_t n = 1; n <= kReports; ++n) device->sendReport(report(n));
    });
    // Runs while |pad| is sending, so the repeats these opens cause mix with new reports.
    for (int i = 0; i < kOpens; ++i) k.send(event(kOpen, {}));
    pad.join();
    // With the pad finished, this open asks for the last report once more, so the record must end
    // in kReports.
    k.send(event(kOpen, {}));
    done = true;
    kernel.join();

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kReports);
    // A repeat gives equal neighbours, which is allowed: 7, 7, 8 passes and 7, 8, 7 fails.
    const auto back = std::adjacent_find(seen.begin(), seen.end(),
                                         [](std::uint16_t a, std::uint16_t b) { return b < a; });
    // The message is evaluated only on failure, when |back| is not the end and both reads are
    // valid.
    EXPECT_EQ(back, seen.end()) << "report " << *back << " then " << *(back + 1);
}

TEST(UhidDevice, CreateFailureClosesTheFd) {
    // A descriptor that does not fit, and an fd that refuses the write.
    HidDeviceProperties empty = gamepadProperties();
    empty.descriptor.clear();
    // Open for writing, so the empty descriptor is what makes create fail.
    const int a = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(a, 0);
    EXPECT_FALSE(UhidDevice::create(a, empty));
    EXPECT_EQ(::fcntl(a, F_GETFD), -1) << "closed";
    // Open for reading only, so the descriptor is good but the write fails.
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(b, 0);
    EXPECT_FALSE(UhidDevice::create(b, gamepadProperties()));
    EXPECT_EQ(::fcntl(b, F_GETFD), -1) << "closed";
}

TEST(UhidDevice, GamepadThroughVirtualPad) {
    Kernel k;
    ASSERT_GE(k.device, 0);
    int fd = k.device;
    {
        // The exchange gives the fd away once; a second call would get -1 rather than a number the
        // first device owns.
        VirtualPad pad([&fd](const HidDeviceProperties& p) -> std::unique_ptr<HidDevice> {
            return UhidDevice::create(std::exchange(fd, -1), p);
        });
        pad.reset();
        EXPECT_FALSE(k.pending()) << "a reset makes no device";
        pad.press(GamepadButton::a, true);
        // In the reports, 1000 is 0x03E8, stored as E8 03, and -1000 is 0xFC18, stored as 18 FC.
        pad.setSticks({1000, -1000, 0, 0});
        pad.send();
        EXPECT_EQ(u32(k.next(), 0), kCreate2);
        k.send(event(kStart, Bytes(8, 0)));
        // The press arrives as a report of its own with the sticks still at zero; the stick values
        // come in the next one.
        const Bytes first = k.next();
        EXPECT_EQ(first, *uhid::inputMessage(Bytes{1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(k.next(), *uhid::inputMessage(Bytes{1, 0, 8, 0xE8, 3, 0x18, 0xFC, 0, 0, 0, 0}));
        // The last report once more, after the driver has settled.
        EXPECT_EQ(k.next(), *uhid::inputMessage(Bytes{1, 0, 8, 0xE8, 3, 0x18, 0xFC, 0, 0, 0, 0}));

        Bytes get;
        appendU32(get, 7);
        get.push_back(0);
        // Type 2 asks for an input report. The answer is the zero-filled report, not the last one
        // sent.
        get.push_back(2);
        k.send(event(kGetReport, get));
        EXPECT_EQ(k.next(), uhid::getReportReply(7, 0, Bytes(11, 0)));
        pad.reset();
    }
    // The button held until the reset is released in a last report, which must come before the
    // destroy message.
    EXPECT_EQ(k.next(), *uhid::inputMessage(Bytes{0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(k.next(), uhid::destroyMessage());
}

TEST(UhidAvailability, TheDeviceNodeMustOpenForWriting) {
    // The process id keeps test processes running side by side out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("nivlet-uhid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto node = dir / "uhid";
    std::ofstream(node).put('x');
    EXPECT_TRUE(uhidAvailable(node.string()));
    EXPECT_FALSE(uhidAvailable((dir / "missing").string()));
    EXPECT_FALSE(uhidFactory((dir / "missing").string())(gamepadProperties()));
    std::filesystem::permissions(node, std::filesystem::perms::owner_read);
    // Root may write whatever the mode says, so the read-only check would not hold for it.
    if (::geteuid() != 0) {
        EXPECT_FALSE(uhidAvailable(node.string()));
    }
    std::filesystem::remove_all(dir);
}

TEST(UhidAvailability, AskingNeverOpensTheDevice) {
    // An open of /dev/uhid loads the module: only a gamepad in use may cause one.
    const auto dir =
        std::filesystem::temp_directory_path() / ("nivlet-uhid-ask-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto node = dir / "uhid";
    // The temporary stream is closed at the end of this statement, so its own open is over before
    // counting starts.
    std::ofstream(node).put('x');
    bool available = false;
    EXPECT_EQ(opensDuring(node, [&] { available = uhidAvailable(node.string()); }), 0);
    // Shows that the check ran and said yes, so the zero opens do not come from an early refusal.
    EXPECT_TRUE(available);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nivlet
