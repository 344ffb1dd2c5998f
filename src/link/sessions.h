#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "base/bytes.h"
#include "base/uuid.h"
#include "link/frame.h"

namespace nivlet {

// One remote connection's sequencing state.
struct Session {
    Uuid id;
    std::optional<Uuid> central;
    std::optional<Bytes> address;
    std::uint32_t highestSeq = 0;
    std::optional<std::uint16_t> lastTick;
    std::optional<std::uint16_t> lastRseq;
    std::optional<PointerTotals> totals;
    double heard = 0;
    friend bool operator==(const Session&, const Session&) = default;
};

// The session table: sessions by their number, and what is remembered of retired ones
// (their highest sequence and last event sequence), so that a number that comes back is
// not open to replays of what it sent before. The memory keeps the kRetiredMemory most
// recently retired numbers.
class Sessions {
  public:
    static constexpr std::size_t kRetiredMemory = 4096;

    // The session under |number| as it stands: the stored one, or a new one (a fresh id)
    // that continues from the memory of the number.
    Session peek(std::uint32_t number) const;
    // The stored session under |number|, made as peek() would if there is none.
    Session& stored(std::uint32_t number);
    // The highest sequence |number| has been heard with, stored or retired (0: never).
    std::uint32_t highestSeq(std::uint32_t number) const;
    // Removes the session under |number| and remembers its sequencing; nothing when there
    // is none.
    std::optional<Session> retire(std::uint32_t number);

    // Every stored session by number, for reading and (in tests) for setting up.
    std::map<std::uint32_t, Session>& byNumber() { return sessions_; }
    const std::map<std::uint32_t, Session>& byNumber() const { return sessions_; }
    std::size_t retiredCount() const { return retired_.size(); }
    bool isRetired(std::uint32_t number) const { return retired_.contains(number); }

  private:
    struct Retired {
        std::uint32_t highestSeq;
        std::optional<std::uint16_t> lastRseq;
    };
    std::map<std::uint32_t, Session> sessions_;
    std::map<std::uint32_t, Retired> retired_;
    std::deque<std::uint32_t> retiredOrder_;
};

}  // namespace nivlet
