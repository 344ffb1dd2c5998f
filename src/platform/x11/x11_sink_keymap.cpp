// The key map as the sink sees it (the layout's own keys, the spare keycodes it binds to
// text's characters) and Caps Lock, let go of while text is typed.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11/x11_sink_impl.h"

namespace nivlet {

std::optional<KeySym> X11Sink::Impl::keysymFor(char32_t c) {
    switch (c) {
        case U'\t':
            return XK_Tab;
        case U'\n':
        case U'\r':
            return XK_Return;
        case 0x08:
            return XK_BackSpace;
        case 0x1b:
            return XK_Escape;
        case 0x7f:
            return XK_Delete;
        default:
            break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return std::nullopt;
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return std::nullopt;
    if (c < 0x100)
        return static_cast<KeySym>(c);  // Latin-1 symbols are their code points
    return static_cast<KeySym>(0x01000000 | c);
}

std::set<int> X11Sink::Impl::reservedKeycodes() {
    std::set<int> codes{kEvdevOffset};  // keycode 8 (no key) confuses some clients
    for (auto media : {0, 1, 7, 16, 17, 18})
        if (auto e = evdevMediaKey(media))
            codes.insert(*e + kEvdevOffset);
    for (auto m : kModifiers) codes.insert(evdevKey(m) + kEvdevOffset);
    for (std::uint16_t right : {54, 97, 100, 126}) codes.insert(right + kEvdevOffset);
    return codes;
}

void X11Sink::Impl::readKeymap() {
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    int per = 0;
    const int count = maxCode - minCode + 1;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), count, &per);
    if (!syms)
        return;
    symsPerCode = std::max(per, 1);
    std::vector<Spare> before = std::move(spares);
    spares.clear();
    layout.clear();
    for (int code = minCode; code <= maxCode; ++code) {
        const KeySym* s = syms + static_cast<std::size_t>(code - minCode) * per;
        const bool empty = std::all_of(s, s + per, [](KeySym k) { return k == NoSymbol; });
        auto old = std::find_if(before.begin(), before.end(),
                                [&](const Spare& sp) { return sp.code == code; });
        bool ours = old != before.end() && old->any();
        for (int l = 0; ours && l < kLevels; ++l)
            ours = (l < per ? s[l] : NoSymbol) == old->bound[static_cast<std::size_t>(l)];
        if (!excluded.contains(code) && (empty || ours)) {
            spares.push_back(ours ? *old : Spare{code});
            continue;
        }
        for (int level = 0; level < std::min(per, 2); ++level) {
            if (s[level] != NoSymbol && !layout.contains(s[level]))
                layout[s[level]] = Place{code, level};
        }
    }
    XFree(syms);
    readModeSwitch();
}

void X11Sink::Impl::readModeSwitch() {
    modeSwitch.reset();
    levels = 2;
    auto it = layout.find(XK_Mode_switch);
    if (it == layout.end() || it->second.level != 0 || symsPerCode < 4)
        return;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map)
        return;
    bool onModifier = false;
    for (int m = Mod1MapIndex; m <= Mod5MapIndex; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            onModifier =
                onModifier || map->modifiermap[m * map->max_keypermod + k] == it->second.code;
    XFreeModifiermap(map);
    if (!onModifier)
        return;
    modeSwitch = it->second.code;
    levels = kLevels;
}

bool X11Sink::Impl::isSpare(int code) const {
    return std::any_of(spares.begin(), spares.end(),
                       [&](const Spare& s) { return s.code == code; });
}

auto X11Sink::Impl::spareFor(KeySym sym, int maxLevels, bool write)
    -> std::variant<Slot, Outcome, NoSpares> {
    const int usable = std::min(levels, maxLevels);
    if (auto bound = boundSlot(sym, usable))
        return *bound;
    if (spares.empty())
        return NoSpares{};
    // A slot may change once the client has read the key it typed: the others on the
    // same keycode keep their symbols, so they may still be on their way.
    Spare* best = nullptr;
    int bestLevel = 0;
    for (auto& s : spares) {
        if (keys.isDown(static_cast<std::uint16_t>(s.code - kEvdevOffset)))
            continue;
        for (int l = 0; l < usable; ++l) {
            const double used = s.usedAt[static_cast<std::size_t>(l)];
            if (!slotFree(s, l))
                continue;
            if (!best || used < best->usedAt[static_cast<std::size_t>(bestLevel)]) {
                best = &s;
                bestLevel = l;
            }
        }
    }
    if (!best)
        return Outcome::wait;
    best->bound[static_cast<std::size_t>(bestLevel)] = sym;
    best->round[static_cast<std::size_t>(bestLevel)] = openRound;  // not taken again
    roundUsed = true;
    if (write)
        writeMappings({best->code});
    return Slot{best->code, bestLevel};
}

auto X11Sink::Impl::boundSlot(KeySym sym, int usable) const -> std::optional<Slot> {
    for (const auto& s : spares)
        for (int l = 0; l < usable; ++l)
            if (s.bound[static_cast<std::size_t>(l)] == sym)
                return Slot{s.code, l};
    return std::nullopt;
}

void X11Sink::Impl::bindAhead() {
    std::vector<int> codes;
    for (const auto& w : pending) {
        if (!w.text)
            continue;
        auto sym = keysymFor(w.character);
        if (!sym || layoutPlace(*sym) || boundSlot(*sym, levels))
            continue;
        auto slot = spareFor(*sym, kLevels, false);
        if (!std::holds_alternative<Slot>(slot))
            break;
        codes.push_back(std::get<Slot>(slot).code);
    }
    writeMappings(std::move(codes));
}

void X11Sink::Impl::writeMappings(std::vector<int> codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    const auto per = static_cast<std::size_t>(symsPerCode);
    std::vector<KeySym> syms;
    for (std::size_t i = 0; i < codes.size();) {
        std::size_t j = i;
        syms.clear();
        while (j < codes.size() && codes[j] == codes[i] + static_cast<int>(j - i)) {
            const Spare* spare = spareAt(codes[j]);
            if (!spare)
                break;
            syms.resize(syms.size() + per, NoSymbol);
            std::copy_n(spare->bound.begin(), std::min(per, spare->bound.size()),
                        syms.end() - static_cast<std::ptrdiff_t>(per));
            ++j;
        }
        if (j == i) {  // not a spare
            ++i;
            continue;
        }
        XChangeKeyboardMapping(dpy, codes[i], symsPerCode, syms.data(), static_cast<int>(j - i));
        i = j;
    }
}

void X11Sink::Impl::used(Slot slot) {
    Spare* spare = spareAt(slot.code);
    if (!spare)
        return;
    const double t = queue.now();
    spare->usedAt[static_cast<std::size_t>(slot.level)] = t;
    spare->round[static_cast<std::size_t>(slot.level)] = openRound;
    roundUsed = true;
    if (!restoreTimer)
        restoreTimer = queue.makeTimer([this] { restoreSpares(false); });
    restoreTimer->schedule(t + kRestoreAfter, 0, 0.1);
}

auto X11Sink::Impl::spareAt(int code) -> Spare* {
    for (auto& s : spares)
        if (s.code == code)
            return &s;
    return nullptr;
}

void X11Sink::Impl::restoreSpares(bool all) {
    const double t = queue.now();
    if (!all)
        settleRounds();
    std::vector<int> codes;
    for (auto& s : spares) {
        if (!s.any() || keys.isDown(static_cast<std::uint16_t>(s.code - kEvdevOffset)))
            continue;
        bool cleared = false;
        for (std::size_t l = 0; l < kLevels; ++l) {
            if (s.bound[l] == NoSymbol ||
                (!all && (t - s.usedAt[l] < kRestoreAfter || !slotFree(s, int(l)))))
                continue;
            s.bound[l] = NoSymbol;
            cleared = true;
        }
        if (cleared)
            codes.push_back(s.code);
    }
    writeMappings(codes);
    if (!codes.empty() && !all)
        markDirty();
}

std::optional<int> X11Sink::Impl::capsKey() const {
    auto it = layout.find(XK_Caps_Lock);
    if (it == layout.end() || it->second.level != 0)
        return std::nullopt;
    if (keys.isDown(static_cast<std::uint16_t>(it->second.code - kEvdevOffset)))
        return std::nullopt;
    return it->second.code;
}

void X11Sink::Impl::unlockCaps() {
    if (capsUnlocked || !(lockedMods & LockMask))
        return;
    auto code = capsKey();
    if (!code)
        return;
    tap(*code);
    capsUnlocked = true;
    lockedMods &= ~unsigned(LockMask);
    ++lockChangesToSkip;
}

void X11Sink::Impl::relockCaps() {
    if (!capsUnlocked)
        return;
    capsUnlocked = false;
    auto code = capsKey();
    if (!code)
        return;
    tap(*code);
    lockedMods |= LockMask;
    ++lockChangesToSkip;
}

auto X11Sink::Impl::layoutPlace(KeySym sym) const -> std::optional<Place> {
    if (group != 0)
        return std::nullopt;
    auto it = layout.find(sym);
    if (it == layout.end() || keys.isDown(it->second.code - kEvdevOffset))
        return std::nullopt;
    return it->second;
}

}  // namespace nivlet
