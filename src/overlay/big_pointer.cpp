/*
 * Draws a pointer on overlay panels and moves it with the system cursor. Changes in Live pass
 * through apply_ to apply(), and reevaluate() then starts or stops the drawing; find() can start
 * it too. While link_ is held, frame() polls the cursor, works out the opacity and lays out the
 * panels. Once faded out, rest() trades link_ for motionWatch_ until wake() trades back. hides_
 * counts the hides still to be undone.
 */
#include "overlay/big_pointer.h"

#include <algorithm>
#include <cmath>

#include "base/weak_call.h"
#include "live/live.h"

namespace nivlet {

namespace {

constexpr double kFindSeconds = 1.4;
constexpr double kRestSeconds = 3.0;
constexpr double kFadeOutSeconds = 0.4;
constexpr double kMaxStep = 0.1;
constexpr double kShapeCheckSeconds = 0.1;
constexpr double kMoveThreshold = 0.5;
constexpr double kRehideSoon = 0.05;
constexpr double kRehideLater = 0.3;
constexpr std::size_t kMaxPendingRehides = 16;

bool sameLook(const std::optional<PointerLook>& a, const std::optional<PointerLook>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

std::shared_ptr<BigPointer> BigPointer::create(Live& live, MainQueue& main, OverlayHost& host,
                                               SystemCursor& cursor) {
    // weak_from_this() yields nothing until a shared_ptr owns the object, so watch() has to run
    // after construction.
    std::shared_ptr<BigPointer> pointer(new BigPointer(live, main, host, cursor));
    pointer->watch();
    return pointer;
}

BigPointer::BigPointer(Live& live, MainQueue& main, OverlayHost& host, SystemCursor& cursor)
    : live_(live), main_(main), host_(host), cursor_(cursor), apply_(main, [this] {
          applyFromLive();
      }) {}

BigPointer::~BigPointer() {
    // Whatever happens to the process next, the system cursor is not left hidden by us.
    setHidesCursor(false);
}

void BigPointer::watch() {
    std::weak_ptr<BigPointer> weak = weak_from_this();
    // The three are read once Live has stored them.
    watch_.push_back(live_.look.subscribe([this](const auto&) { apply_.poke(); }));
    watch_.push_back(live_.phase.subscribe([this](const auto&) { apply_.poke(); }));
    watch_.push_back(live_.forcePointer.subscribe([this](const auto&) { apply_.poke(); }));
    live_.onFind = [weak] {
        if (auto self = weak.lock())
            self->find();
    };
    watch_.push_back(host_.watchScreens([weak] {
        if (auto self = weak.lock())
            self->screensChanged();
    }));
}

void BigPointer::applyFromLive() {
    apply(live_.look(), live_.forcePointer() || live_.phase() == Live::Phase::live);
}

const PointerLook& BigPointer::effectiveLook() const {
    return look_ ? *look_ : defaultLook;
}

Sharing BigPointer::sharing() const {
    return effectiveLook().share ? Sharing::readOnly : Sharing::none;
}

void BigPointer::drawAll() {
    const PointerArt art = pointerArt(effectiveLook(), shape_);
    for (auto& o : overlays_) o.panel->draw(art);
}

void BigPointer::apply(std::optional<PointerLook> look, bool showing) {
    // Compared before look_ is overwritten. A changed look counts as movement: a faded or resting
    // pointer comes back so that the new look can be seen.
    const bool equal = sameLook(look, look_);
    look_ = std::move(look);
    showing_ = showing;
    if (!equal && running()) {
        lastMove_ = main_.now();
        drawAll();
        for (auto& o : overlays_) o.panel->setSharing(sharing());
        wake();
    }
    reevaluate();
}

void BigPointer::reevaluate() {
    if (showing_ && ((look_ && look_->on) || findStart_))
        start();
    else
        stop();
}

void BigPointer::find() {
    if (!showing_)
        return;
    // Set before start(), whose first frame() already reads it. wake() has to come first as well,
    // because a resting pointer counts as running and start() alone would return without
    // refreshing. A repeated find restarts the rings.
    findStart_ = main_.now();
    lastMove_ = main_.now();
    wake();
    start();
}

void BigPointer::screensChanged() {
    // Must be read before the resets below, which make running() false and so let start() get past
    // its own check.
    const bool wasRunning = running();
    resting_ = false;
    motionWatch_.reset();
    link_.reset();
    overlays_.clear();
    if (wasRunning)
        start();
}

void BigPointer::start() {
    if (running())
        return;
    overlays_.clear();
    const std::vector<Rect> screens = host_.screens();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (auto panel = host_.makePanel(i, screens[i]))
            overlays_.push_back({std::move(panel), screens[i], std::nullopt});
    }
    if (overlays_.empty())
        return;
    const PointerArt art = pointerArt(effectiveLook(), shape_);
    for (auto& o : overlays_) {
        o.panel->draw(art);
        o.panel->setSharing(sharing());
    }
    for (auto& o : overlays_) o.panel->orderFront();
    // Begins invisible and with almost no elapsed time, so the fade-in starts from zero. link_
    // must be set before frame() is called, which returns at once without it.
    alpha_ = 0;
    lastMove_ = lastFrame_ = main_.now();
    link_ = host_.refresh(*overlays_.front().panel, weakCall(weak_from_this(), &BigPointer::frame));
    frame();
}

void BigPointer::stop() {
    setHidesCursor(false);
    resting_ = false;
    motionWatch_.reset();
    link_.reset();
    findStart_.reset();
    overlays_.clear();
}

void BigPointer::frame() {
    if (!link_)
        return;
    const PointerLook& look = effectiveLook();
    const double now = main_.now();
    const double dt = now - lastFrame_;
    lastFrame_ = now;

    const PointerState state = cursor_.pointer();
    const Point p = state.location;
    if (manhattan(p, mouse_) > kMoveThreshold)
        lastMove_ = now;
    mouse_ = p;

    if (look.on && look.style == PointerLook::Style::arrow &&
        now - shapeChecked_ > kShapeCheckSeconds) {
        shapeChecked_ = now;
        Shape s = cursor_.currentShape();
        if (!(s == shape_)) {
            shape_ = std::move(s);
            drawAll();
        }
    }

    bool ringsOn = false;
    double progress = 0;
    if (findStart_) {
        const double e = now - *findStart_;
        if (e < kFindSeconds) {
            progress = e / kFindSeconds;
            ringsOn = true;
        } else {
            // Cleared first so that reevaluate() no longer counts the find. With the look off that
            // ends in stop(), which empties overlays_ and drops link_, so nothing below may run.
            findStart_.reset();
            if (!look.on) {
                reevaluate();
                return;
            }
        }
    }

    // The cap keeps a late refresh from jumping the fade: after a 2 s gap step is 0.1, so alpha_
    // falls by 0.25 or rises by 0.5. Steady refreshes fade out in 0.4 s and back in within 0.2 s.
    const double step = std::min(kMaxStep, dt);
    const bool fading = look.fade && now - lastMove_ >= kRestSeconds && !ringsOn;
    if (fading)
        alpha_ = std::max(0.0, alpha_ - step / kFadeOutSeconds);
    else
        alpha_ = std::min(1.0, alpha_ + 2 * step / kFadeOutSeconds);

    for (auto& o : overlays_) {
        const OverlayLayout next = overlayLayout(o.frame, look, progress, ringsOn, p, alpha_);
        if (o.last != next) {
            o.last = next;
            o.panel->layout(next);
        }
    }

    setHidesCursor(look.on && (look.style == PointerLook::Style::arrow ||
                               look.style == PointerLook::Style::dot));

    // watchInput() may watch nothing, so a change of the pressed buttons seen here also triggers
    // the rehides.
    if (state.buttons != lastButtons_) {
        lastButtons_ = state.buttons;
        rehideBurst();
    }

    // Faded out, nothing moving: nothing will change on screen until the cursor moves.
    if (fading && alpha_ == 0)
        rest();
}

void BigPointer::rest() {
    motionWatch_ = cursor_.watchMotion(weakCall(weak_from_this(), &BigPointer::wake));
    if (!motionWatch_)
        return;  // cannot be woken: keep refreshing
    resting_ = true;
    link_.reset();
}

// Does nothing unless resting. overlays_ is not empty then: rest() leaves the panels in place, and
// whatever clears them ends the rest as well.
void BigPointer::wake() {
    if (!resting_)
        return;
    resting_ = false;
    motionWatch_.reset();
    // The rest was no stall: the fade-in starts from here.
    lastFrame_ = main_.now();
    link_ = host_.refresh(*overlays_.front().panel, weakCall(weak_from_this(), &BigPointer::frame));
    frame();
}

void BigPointer::setHidesCursor(bool hide) {
    if (hide == hidesCursor_)
        return;
    if (hide) {
        if (!canHide_)
            canHide_ = cursor_.canHide();
        if (!*canHide_)
            return;  // the pointer still draws; the system cursor stays visible
        hidesCursor_ = true;
        cursor_.hide();
        ++hides_;
        inputWatch_ = cursor_.watchInput(weakCall(weak_from_this(), &BigPointer::rehideBurst));
    } else {
        hidesCursor_ = false;
        inputWatch_.reset();
        rehides_.clear();
        // One show for each hide, repeated ones included: a first hide and one full burst, which
        // hides now, after 0.05 s and after 0.3 s, make 1 + 3 = 4 shows. A delayed rehide that
        // still ran would find hidesCursor_ false and do nothing.
        for (; hides_ > 0; --hides_) cursor_.show();
    }
}

void BigPointer::rehideBurst() {
    if (!hidesCursor_)
        return;
    rehide();
    // Entries stay after they have run, so the list is capped here: with 16 held, the oldest pair
    // goes before the new pair is added.
    if (rehides_.size() + 2 > kMaxPendingRehides)
        rehides_.erase(rehides_.begin(), rehides_.begin() + 2);
    std::weak_ptr<BigPointer> weak = weak_from_this();
    for (const double delay : {kRehideSoon, kRehideLater}) {
        rehides_.push_back(main_.postDelayed(delay, [weak] {
            if (auto self = weak.lock())
                self->rehide();
        }));
    }
}

void BigPointer::rehide() {
    if (!hidesCursor_)
        return;
    cursor_.hide();
    ++hides_;
}

}  // namespace nivlet
