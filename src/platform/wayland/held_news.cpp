/*
 * Compares what is held now with what the listener last accepted, and calls it only when there is
 * something new or the last report failed.
 */
#include "platform/wayland/held_news.h"

#include <algorithm>

namespace nivlet {

namespace {

template <typename T>
bool covered(const std::vector<T>& now, const std::vector<T>& before) {
    return std::all_of(now.begin(), now.end(), [&](T c) {
        return std::find(before.begin(), before.end(), c) != before.end();
    });
}

}  // namespace

// A refusal empties told_, so the next call reports in full even if nothing changed since.
void HeldNews::report(Held held) {
    if (report_(held.first, held.second))
        told_ = std::move(held);
    else
        told_.reset();
}

void HeldNews::tell(std::vector<std::uint16_t> keys, std::vector<std::uint32_t> buttons) {
    if (!report_)
        return;
    Held now{std::move(keys), std::move(buttons)};
    if (told_ != now)
        report(std::move(now));
}

void HeldNews::tellBefore(std::vector<std::uint16_t> keys, std::vector<std::uint32_t> buttons) {
    if (!report_)
        return;
    std::sort(keys.begin(), keys.end());
    // After {30, 42} was told, {30} stays quiet while {30, 57} is reported.
    if (!told_ || !covered(keys, told_->first) || !covered(buttons, told_->second))
        report(Held{std::move(keys), std::move(buttons)});
}

}  // namespace nivlet
