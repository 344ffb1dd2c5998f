#include "platform/uhid/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

namespace nivlet {

namespace uhid {

namespace {

Bytes toBytes(const uhid_event& ev) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&ev);
    return Bytes(p, p + sizeof ev);
}

// Clears the whole union, not just one member, so fields left unset go to the kernel as 0 and
// texts end in NUL.
uhid_event blank(std::uint32_t type) {
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    return ev;
}

// The terminator is not written here: it is the zero left by blank(), so the field must be fresh.
// With N = 64, a 70-byte text keeps its first 63 bytes.
template <std::size_t N>
void copyText(std::uint8_t (&field)[N], const std::string& text) {
    // Always NUL-terminated; a longer text is cut.
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// An unknown type reads as feature.
HidReportType reportType(std::uint8_t rtype) {
    switch (rtype) {
        case UHID_OUTPUT_REPORT:
            return HidReportType::output;
        case UHID_INPUT_REPORT:
            return HidReportType::input;
        default:
            return HidReportType::feature;
    }
}

}  // namespace

std::optional<Bytes> createMessage(const HidDeviceProperties& properties) {
    uhid_event ev = blank(UHID_CREATE2);
    auto& c = ev.u.create2;
    // The size check guards the copy into rd_data below and also keeps the 16-bit rd_size exact.
    if (properties.descriptor.empty() || properties.descriptor.size() > sizeof c.rd_data) {
        return std::nullopt;
    }
    // uhid has no manufacturer field; the name carries the product name.
    copyText(c.name, properties.name);
    copyText(c.uniq, properties.uniqueId);
    c.rd_size = static_cast<std::uint16_t>(properties.descriptor.size());
    c.bus = BUS_VIRTUAL;
    c.vendor = properties.vendor;
    c.product = properties.product;
    c.version = properties.version;
    c.country = 0;
    std::memcpy(c.rd_data, properties.descriptor.data(), properties.descriptor.size());
    return toBytes(ev);
}

// A report that does not fit is refused rather than cut, since a shortened one would mean
// something else to the host.
std::optional<Bytes> inputMessage(ByteView report) {
    uhid_event ev = blank(UHID_INPUT2);
    if (report.size() > sizeof ev.u.input2.data)
        return std::nullopt;
    ev.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::copy(report.begin(), report.end(), ev.u.input2.data);
    return toBytes(ev);
}

// The id must be the request's own, as the kernel pairs replies with requests by it. Data longer
// than the field is cut, and size gives the length really sent.
Bytes getReportReply(std::uint32_t id, std::uint16_t error, ByteView data) {
    uhid_event ev = blank(UHID_GET_REPORT_REPLY);
    auto& r = ev.u.get_report_reply;
    const std::size_t n = std::min(data.size(), sizeof r.data);
    r.id = id;
    r.err = error;
    r.size = static_cast<std::uint16_t>(n);
    std::copy_n(data.begin(), n, r.data);
    return toBytes(ev);
}

Bytes setReportReply(std::uint32_t id, std::uint16_t error) {
    uhid_event ev = blank(UHID_SET_REPORT_REPLY);
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = error;
    return toBytes(ev);
}

Bytes destroyMessage() {
    return toBytes(blank(UHID_DESTROY));
}

// Returns nothing for an event too short for its type or with an impossible size. A type not
// handled here comes back as a default Request instead.
std::optional<Request> decodeRequest(ByteView event) {
    uhid_event ev = blank(0);
    constexpr std::size_t kTypeSize = sizeof ev.type;
    if (event.size() < kTypeSize)
        return std::nullopt;
    // A short event fills only the front of ev and the rest stays zero, so the cases below check
    // the real length before they use a field.
    std::memcpy(&ev, event.data(), std::min(event.size(), sizeof ev));
    Request r;
    switch (ev.type) {
        case UHID_GET_REPORT: {
            if (event.size() < kTypeSize + sizeof ev.u.get_report)
                return std::nullopt;
            r.kind = Request::Kind::getReport;
            r.id = ev.u.get_report.id;
            r.reportNumber = ev.u.get_report.rnum;
            r.reportType = reportType(ev.u.get_report.rtype);
            return r;
        }
        case UHID_SET_REPORT: {
            const auto& s = ev.u.set_report;
            // The head is everything before the data: 4 bytes of type and 8 of id, report number,
            // report type and size, 12 in all. An event with 8 bytes of data must therefore be at
            // least 20 long. The head is checked first, because s.size means nothing until it has
            // arrived.
            constexpr std::size_t kHead = kTypeSize + sizeof s - sizeof s.data;
            if (event.size() < kHead || s.size > sizeof s.data || event.size() < kHead + s.size) {
                return std::nullopt;
            }
            r.kind = Request::Kind::setReport;
            r.id = s.id;
            r.reportNumber = s.rnum;
            r.reportType = reportType(s.rtype);
            r.data.assign(s.data, s.data + s.size);
            return r;
        }
        case UHID_START:
            r.kind = Request::Kind::start;
            return r;
        case UHID_OPEN:
            r.kind = Request::Kind::open;
            return r;
        default:
            return r;
    }
}

}  // namespace uhid

// Takes over fd in every case: it is closed on failure, and otherwise by the device's destructor.
std::unique_ptr<UhidDevice> UhidDevice::create(int fd, const HidDeviceProperties& properties) {
    const auto message = uhid::createMessage(properties);
    // This eventfd lets the destructor wake the reader from a poll that has no timeout.
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (!message || stopFd < 0) {
        if (stopFd >= 0)
            ::close(stopFd);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<UhidDevice> device(new UhidDevice(fd, stopFd));
    if (!device->write(*message)) {
        // Nothing was created, so nothing is destroyed.
        device->fd_ = -1;
        ::close(fd);
        return nullptr;
    }
    return device;
}

UhidDevice::UhidDevice(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

// The order matters: wake the reader, join it, and only then destroy the device and close the
// descriptors it was using. The join waits for a running HidRequests call to return, so the device
// must not be destroyed from inside one.
UhidDevice::~UhidDevice() {
    const std::uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, which one write cannot cause.
    }
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0) {
        write(uhid::destroyMessage());
        ::close(fd_);
    }
    ::close(stopFd_);
}

// Only the first call with a handler counts. The thread holds its own reference to the handler
// until it ends.
void UhidDevice::activate(std::shared_ptr<HidRequests> requests) {
    if (reader_.joinable() || !requests)
        return;
    try {
        reader_ = std::thread([this, requests = std::move(requests)] { readRequests(requests); });
        std::lock_guard lock(stateLock_);
        // Set only once the thread exists. Otherwise sendReport() would wait for a start event
        // that nobody reads.
        reading_ = true;
    } catch (const std::system_error&) {
        // Without a reader the host's requests time out; reports still flow.
    }
}

bool UhidDevice::sendReport(ByteView report) {
    const auto message = uhid::inputMessage(report);
    if (!message)
        return false;
    {
        // This lock is released before writeLock_ is taken, and the wait happens without
        // writeLock_, so the reader can go on answering requests meanwhile.
        std::unique_lock lock(stateLock_);
        // The kernel drops input reports silently until its HID driver has taken the
        // device, which it announces with UHID_START: the first press must not be lost.
        if (reading_ && !started_ && !gaveUpWaiting_) {
            // wait_for gives the predicate's value, so a timeout sets gaveUpWaiting_ and later
            // reports go out without another two-second wait.
            gaveUpWaiting_ =
                !startedChanged_.wait_for(lock, std::chrono::seconds(2), [&] { return started_; });
        }
    }
    // The report becomes the last one and goes out under the one lock, so that a replay
    // (which reads the last one under the same lock) can only come before it or repeat it.
    std::lock_guard lock(writeLock_);
    // Stored before the write, so a report whose write fails can still go out in a replay.
    lastReport_.assign(report.begin(), report.end());
    return writeLocked(*message);
}

bool UhidDevice::write(const Bytes& message) {
    std::lock_guard lock(writeLock_);
    return writeLocked(message);
}

// The caller must hold writeLock_. An interrupted write is tried again, and a partial one counts
// as failure because an event has to go in one piece.
bool UhidDevice::writeLocked(const Bytes& message) {
    for (;;) {
        const ssize_t n = ::write(fd_, message.data(), message.size());
        if (n >= 0)
            return static_cast<std::size_t>(n) == message.size();
        if (errno != EINTR)
            return false;
    }
}

void UhidDevice::readRequests(std::shared_ptr<HidRequests> requests) {
    using Clock = std::chrono::steady_clock;
    // The kernel also drops reports for as long as its driver is still binding after
    // UHID_START, and says nothing when it does: the last report goes again a moment later.
    constexpr auto kSettle = std::chrono::milliseconds(100);
    // A plain time and a flag: GCC 12 takes an optional time point for uninitialised.
    Clock::time_point replayAt{};
    bool replayDue = false;
    Bytes buffer(sizeof(uhid_event));
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int timeout = -1;
        if (replayDue) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of replaying early. The floor of
            // 0 matters because poll takes a negative timeout as forever.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(replayAt - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only a due replay sets a timeout, so this is its moment. If requests are waiting when it
        // falls due, poll reports them first and the replay follows once they are handled.
        if (ready == 0) {
            replayDue = false;
            replayLast();
            continue;
        }
        // Checked before the device, so a steady stream of requests cannot hold up the destructor.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        // A hang-up ends the loop only when there is nothing left to read.
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & POLLHUP)
                return;
            continue;
        }
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        const auto request =
            uhid::decodeRequest(ByteView(buffer.data(), static_cast<std::size_t>(n)));
        // A malformed event is skipped and the thread goes on.
        if (!request)
            continue;
        switch (request->kind) {
            case uhid::Request::Kind::getReport: {
                // The handler runs on this thread with neither lock held. An empty answer still
                // goes out, with error 0 and size 0.
                const Bytes data =
                    requests->getReport(request->reportType, request->reportNumber, UHID_DATA_MAX);
                write(uhid::getReportReply(request->id, 0, data));
                break;
            }
            case uhid::Request::Kind::setReport: {
                const bool ok =
                    requests->setReport(request->reportType, request->reportNumber, request->data);
                write(uhid::setReportReply(request->id, ok ? 0 : EIO));
                break;
            }
            // Wakes a sendReport() that is waiting for the driver and plans the replay 100 ms
            // ahead. Another start before then moves it back.
            case uhid::Request::Kind::start: {
                std::lock_guard lock(stateLock_);
                started_ = true;
                startedChanged_.notify_all();
                replayAt = Clock::now() + kSettle;
                replayDue = true;
                break;
            }
            case uhid::Request::Kind::open:
                // A host that opens the device gets the current state, in case the report
                // that made it was dropped while the driver was binding.
                replayLast();
                break;
            case uhid::Request::Kind::other:
                break;  // stop, close, output
        }
    }
}

void UhidDevice::replayLast() {
    std::lock_guard lock(writeLock_);
    // Empty means there is nothing to repeat yet. A stored report has already passed
    // inputMessage() once, so it fits again.
    if (lastReport_.empty())
        return;
    if (const auto again = uhid::inputMessage(lastReport_))
        writeLocked(*again);
}

bool uhidAvailable(const std::string& path) {
    // Asked, never opened: the device opens (and its module loads) only when a remote
    // first uses the gamepad.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

HidDeviceFactory uhidFactory(std::string path) {
    return [path = std::move(path)](
               const HidDeviceProperties& properties) -> std::unique_ptr<HidDevice> {
        // Opened anew for each device, since a uhid descriptor carries one device. From here
        // create() owns it.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        return UhidDevice::create(fd, properties);
    };
}

}  // namespace nivlet
