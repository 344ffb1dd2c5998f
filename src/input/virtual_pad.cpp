// Virtual gamepad: placeholder until it is built.
#include "input/virtual_pad.h"

namespace nivlet {

struct VirtualPad::Impl {
    HidDeviceFactory factory;
};

VirtualPad::VirtualPad(HidDeviceFactory factory) : impl_(std::make_unique<Impl>(Impl{std::move(factory)})) {}
VirtualPad::~VirtualPad() = default;
void VirtualPad::press(GamepadButton, bool) {}
void VirtualPad::setSticks(const Sticks&) {}
void VirtualPad::send() {}
void VirtualPad::reset() {}

}  // namespace nivlet
