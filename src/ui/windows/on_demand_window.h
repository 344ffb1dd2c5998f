#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include "base/main_queue.h"

class QQmlEngine;

namespace nivlet {

// A controller's window: built on demand and dropped as soon as it hides, its model and
// its tick going with it. The engine made with the first window is kept, so the next one
// builds quicker. Main thread only.
class OnDemandWindow {
  public:
    explicit OnDemandWindow(MainQueue& main);
    ~OnDemandWindow();
    OnDemandWindow(const OnDemandWindow&) = delete;
    OnDemandWindow& operator=(const OnDemandWindow&) = delete;

    // Builds the window of |qmlUrl| (a view of the module Nivlet.Windows) with
    // |model| as its property |property|; the window then owns the model. While it exists,
    // |poll| runs every |pollInterval| seconds. False, after one warning naming |what|,
    // when the view does not load (|model| is deleted then).
    bool build(const char* qmlUrl, const char* property, QObject* model, const char* what,
               double pollInterval, std::function<void()> poll);
    // Shows the window, if there is one, in front with focus.
    void present();
    // Closes the window as its close button does.
    void close();

    QQuickWindow* window() const { return window_; }
    QObject* model() const { return model_; }

  private:
    void drop();

    MainQueue& main_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    QPointer<QObject> model_;
    QMetaObject::Connection hidden_;
    std::unique_ptr<Cancelable> tick_;
};

}  // namespace nivlet
