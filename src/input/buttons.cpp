// Buttons, drag and scroll: placeholder bodies until they are built.
#include "link/receiver.h"

namespace nivlet {

void Receiver::click(MouseButton, std::optional<double>) {}
void Receiver::beginDrag(std::optional<double>) {}
void Receiver::endDrag(std::optional<double>) {}
void Receiver::setButton(MouseButton, bool, bool) {}
void Receiver::scrollBy(double vertical, double horizontal) {
    scrollLeft_ = scrollLeft_ + Point{vertical, horizontal};
}
void Receiver::scrollStep() {}
void Receiver::countClick(Point) {}
void Receiver::releaseInputs() {
    endDrag(std::nullopt);
    releaseKeys();
    if (pad_) pad_->reset();
    target_.reset();
    trackGoal_.reset();
    scrollLeft_ = {};
}

}  // namespace nivlet
