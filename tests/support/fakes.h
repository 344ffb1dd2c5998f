#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "input/displays.h"
#include "live/live.h"

namespace nivlet {

// Displays as a test arranges them; main is the first unless set.
class FakeDisplaySource final : public DisplaySource {
  public:
    explicit FakeDisplaySource(std::vector<Rect> initial = {Rect{0, 0, 1920, 1080}})
        : rects(std::move(initial)) {}
    std::vector<Rect> activeDisplays() override { return rects; }
    Rect mainDisplay() override {
        return main ? *main : (rects.empty() ? Rect{0, 0, 1920, 1080} : rects.front());
    }

    std::vector<Rect> rects;
    std::optional<Rect> main;
};

// Screens and trust as a test sets them; fire() plays a screen change.
class FakeLivePlatform final : public LivePlatform {
  public:
    std::vector<Screen> screens() override { return screenList; }
    Subscription watchScreens(std::function<void()> changed) override {
        auto slot = std::make_shared<std::function<void()>>(std::move(changed));
        watcher = slot;
        return Subscription(slot);
    }
    bool trusted() override {
        ++trustQueries;
        return isTrusted;
    }
    void fire() {
        if (auto w = watcher.lock())
            (*w)();
    }

    std::vector<Screen> screenList;
    bool isTrusted = true;
    int trustQueries = 0;
    std::weak_ptr<std::function<void()>> watcher;
};

}  // namespace nivlet
