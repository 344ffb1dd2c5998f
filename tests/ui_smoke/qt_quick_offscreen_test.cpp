// The Qt half's ground: Qt Quick renders offscreen under the sanitizers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

// Builds a red 40 by 30 window from inline QML, grabs it and checks the pixel at its centre, (20,
// 15). The steps before the pixel are asserted in turn, so a QML error, a root of another type or
// an empty grab is reported as itself and not as a wrong colour.
TEST(QtQuickOffscreen, RendersARectangle) {
    qtApp();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
        import QtQuick.Window
        Window { width: 40; height: 30; visible: true; color: "#ff0000" })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(20, 15), QColor(255, 0, 0));
}

}  // namespace
}  // namespace nivlet::test
