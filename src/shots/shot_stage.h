#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "live/live.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace nivlet {

class LiveBridge;

// Fixed platform facts for a stage: the given screens, always trusted.
class StageLivePlatform final : public LivePlatform {
  public:
    std::vector<Screen> screens() override { return screens_; }
    Subscription watchScreens(std::function<void()> changed) override;
    bool trusted() override { return true; }

    // Replaces the screens and tells the watchers (on the stage's queue, like the real one).
    void setScreens(std::vector<Screen> screens);

  private:
    std::vector<Screen> screens_;
    std::vector<std::weak_ptr<std::function<void()>>> watchers_;
};

// A real Live on virtual time with its bridge and a QML engine, for shots and view tests:
// set Live's fields, then load a view and grab it offscreen. Toast expiry and every other
// Live timer move only when the stage's queue is advanced. Needs the Qt application.
class ShotStage {
  public:
    ShotStage();
    ~ShotStage();
    ShotStage(const ShotStage&) = delete;
    ShotStage& operator=(const ShotStage&) = delete;

    ManualQueue& queue() { return queue_; }
    MemoryDefaults& defaults() { return defaults_; }
    StageLivePlatform& platform() { return platform_; }
    Live& live() { return *live_; }
    const std::shared_ptr<Live>& livePtr() { return live_; }
    LiveBridge& bridge() { return *bridge_; }
    QQmlEngine& engine() { return *engine_; }

    // Creates |qml| (its root an Item) in an offscreen window of |size| filled with
    // |background|, with the initial property "live" set to the bridge when the component
    // declares one, plus |properties|. Replaces the previous view. Null on failure, with
    // the errors on standard error.
    QQuickItem* load(const QUrl& qml, QSize size, QVariantMap properties = {},
                     QColor background = QColor(0x3a, 0x3f, 0x4b));
    // Runs the manual queue's due tasks and Qt's pending events, then renders the window.
    QImage grab();
    // load() then grab().
    QImage shot(const QUrl& qml, QSize size, QVariantMap properties = {},
                QColor background = QColor(0x3a, 0x3f, 0x4b));

    QQuickWindow* window() { return window_.get(); }
    QQuickItem* view() { return view_; }

  private:
    ManualQueue queue_;
    MemoryDefaults defaults_;
    StageLivePlatform platform_;
    std::shared_ptr<Live> live_;
    std::unique_ptr<LiveBridge> bridge_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* view_ = nullptr;
};

}  // namespace nivlet
