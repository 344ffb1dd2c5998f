#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "base/manual_queue.h"
#include "live/live.h"
#include "shots/shot_canvas.h"
#include "support/fakes.h"
#include "support/qt/qt_app.h"
#include "ui/windows/permission_source.h"

namespace nivlet::test {

// Permissions as a test sets them, counting the questions.
struct FakePermissions final : PermissionSource {
    bool canPostInput() override {
        ++asked;
        return input;
    }
    bool bluetoothReady() override { return bluetooth; }
    BluetoothState bluetoothState() override {
        return bluetooth ? BluetoothState::ready : notReady;
    }
    InputWayText inputWay() override { return way; }
    void askForInput() override { ++askedForInput; }
    bool input = false;
    bool bluetooth = false;
    InputWayText way;
    int askedForInput = 0;
    BluetoothState notReady = BluetoothState::off;  // why, while |bluetooth| is false
    int asked = 0;
};

inline Screen plainScreen(int id) {
    return Screen{id, Rect{0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt};
}
inline Screen notchScreen(int id) {
    return Screen{id, Rect{0, 0, 1512, 982}, 32, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}};
}

inline DeviceInfo phone(std::string name) {
    DeviceInfo info;
    info.model = "iPhone16,1";
    info.os = "iOS 18.1";
    info.name = std::move(name);
    info.battery = 80;
    return info;
}

// Live on a manual clock, with a notch screen unless the test says otherwise.
struct LiveSetup {
    explicit LiveSetup(std::vector<Screen> screens = {notchScreen(1)}) {
        qtApp();
        platform.screenList = std::move(screens);
        live = Live::create(platform, defaults, queue);
    }
    // Runs what Live and the views posted, Qt's own events included.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue.runUntilIdle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    void tick(double seconds = 1.0) {
        queue.advance(seconds);
        settle();
    }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
};

template <typename T = QQuickItem>
T* findItem(QQuickWindow* window, const char* name) {
    if (!window)
        return nullptr;
    const QString wanted = QString::fromLatin1(name);
    if (auto* found = window->findChild<T*>(wanted))
        return found;
    // Items declared inside components are parented by item, not by object.
    QList<QQuickItem*> stack{window->contentItem()};
    while (!stack.isEmpty()) {
        QQuickItem* item = stack.takeLast();
        if (item->objectName() == wanted)
            if (auto* t = qobject_cast<T*>(item))
                return t;
        stack.append(item->childItems());
    }
    return nullptr;
}

// The colour at the middle of |item|'s left part (|dx| points in), in a fresh grab.
inline QColor colourIn(QQuickWindow* window, QQuickItem* item, double dx, double dy) {
    const QImage image = grabbed(*window);
    const QPointF p = item->mapToScene(QPointF(dx, dy));
    const qreal r = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(p.x() * r), static_cast<int>(p.y() * r));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace nivlet::test
