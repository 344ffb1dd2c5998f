#include "shots/shot_stage.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <iostream>

#include "shots/shot_canvas.h"
#include "shots/text_fit.h"
#include "ui/common/live_bridge.h"

namespace nivlet {

Subscription StageLivePlatform::watchScreens(std::function<void()> changed) {
    // The list holds only a weak reference; the Subscription owns the callback, so dropping it
    // ends the watch.
    auto slot = std::make_shared<std::function<void()>>(std::move(changed));
    watchers_.push_back(slot);
    return Subscription(slot);
}

void StageLivePlatform::setScreens(std::vector<Screen> screens) {
    screens_ = std::move(screens);
    std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
    for (const auto& weak : watchers_) {
        // The lock keeps the callback alive while it runs, even if it drops its own Subscription.
        if (auto slot = weak.lock())
            (*slot)();
    }
}

ShotStage::ShotStage()
    : live_(Live::create(platform_, defaults_, queue_)),
      bridge_(std::make_unique<LiveBridge>(live_)),
      engine_(std::make_unique<QQmlEngine>()) {}

ShotStage::~ShotStage() {
    // The view goes first, while the window it sits in and the engine that made it still exist.
    delete view_;
    window_.reset();
    engine_.reset();
}

QQuickItem* ShotStage::load(const QUrl& qml, QSize size, QVariantMap properties,
                            QColor background) {
    delete view_;
    view_ = nullptr;
    if (!window_) {
        window_ = std::make_unique<QQuickWindow>();
        window_->setFlag(Qt::FramelessWindowHint);
    }
    window_->setColor(background);
    window_->resize(size);
    window_->show();

    QQmlComponent component(engine_.get(), qml);
    if (component.isError()) {
        std::cerr << component.errorString().toStdString();
        return nullptr;
    }
    // Creation is split in two so that the properties and the parent are in place before bindings
    // are evaluated and completion handlers run.
    std::unique_ptr<QObject> made(component.beginCreate(engine_->rootContext()));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        std::cerr << "shots: " << qml.toString().toStdString() << " is not an Item\n"
                  << component.errorString().toStdString();
        // A begun creation has to be completed even when its object is thrown away.
        if (made)
            component.completeCreate();
        return nullptr;
    }
    // The bridge only for views that declare it: an unknown initial property is an error.
    if (item->metaObject()->indexOfProperty("live") >= 0)
        properties.insert("live", QVariant::fromValue(bridge_.get()));
    component.setInitialProperties(item, properties);
    item->setParentItem(window_->contentItem());
    component.completeCreate();
    if (component.isError()) {
        std::cerr << component.errorString().toStdString();
        return nullptr;
    }
    // Ownership passes to view_; the returned pointer is valid until the next load or the stage's
    // end.
    view_ = qobject_cast<QQuickItem*>(made.release());
    return view_;
}

QImage ShotStage::grab() {
    // Live's queue is drained first, so that Qt events it posts are handled before the grab.
    queue_.runUntilIdle();
    QCoreApplication::processEvents();
    if (!window_)
        return {};
    aboutToGrab(*window_);
    return grabbed(*window_);
}

QImage ShotStage::shot(const QUrl& qml, QSize size, QVariantMap properties, QColor background) {
    if (!load(qml, size, std::move(properties), background))
        return {};
    return grab();
}

}  // namespace nivlet
