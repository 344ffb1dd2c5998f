#include "support/qt/qt_app.h"

#include <QApplication>
#include <QQuickWindow>
#include <cstdlib>

namespace nivlet::test {

QGuiApplication& qtApp() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!std::getenv("XDG_RUNTIME_DIR"))
            setenv("XDG_RUNTIME_DIR", "/tmp", 0);
        // Software rendering: the same pixels with or without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "nivlet-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace nivlet::test
