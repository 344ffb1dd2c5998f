/*
 * Keeps live sessions in sessions_ and, once retire() takes one out, the sequencing part of it in
 * retired_. peek() builds a session for an unknown number without storing it, so two such calls
 * give different ids; stored() keeps what peek() built, and the number resumes its old sequences
 * under a fresh id.
 */
#include "link/sessions.h"

namespace nivlet {

Session Sessions::peek(std::uint32_t number) const {
    if (auto it = sessions_.find(number); it != sessions_.end())
        return it->second;
    Session s;
    s.id = Uuid::random();
    // A number that comes back continues from what was remembered of it.
    if (auto it = retired_.find(number); it != retired_.end()) {
        s.highestSeq = it->second.highestSeq;
        s.lastRseq = it->second.lastRseq;
    }
    return s;
}

Session& Sessions::stored(std::uint32_t number) {
    auto it = sessions_.find(number);
    if (it == sessions_.end())
        it = sessions_.emplace(number, peek(number)).first;
    return it->second;
}

std::uint32_t Sessions::highestSeq(std::uint32_t number) const {
    if (auto it = sessions_.find(number); it != sessions_.end())
        return it->second.highestSeq;
    if (auto it = retired_.find(number); it != retired_.end())
        return it->second.highestSeq;
    return 0;
}

std::optional<Session> Sessions::retire(std::uint32_t number) {
    auto it = sessions_.find(number);
    if (it == sessions_.end())
        return std::nullopt;
    Session s = std::move(it->second);
    sessions_.erase(it);
    // Queued only when not yet remembered, so retiredOrder_ holds a number once and matches the
    // keys of retired_. The 4097th distinct number pushes out the front.
    if (!retired_.contains(number)) {
        retiredOrder_.push_back(number);
        if (retiredOrder_.size() > kRetiredMemory) {
            retired_.erase(retiredOrder_.front());
            retiredOrder_.pop_front();
        }
    }
    retired_[number] = Retired{s.highestSeq, s.lastRseq};
    return s;
}

}  // namespace nivlet
