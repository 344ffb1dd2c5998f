/*
 * Runs Qt events in slices of up to 10 ms between checks; a condition that already holds returns
 * without processing events.
 */
#include "support/qt/qt_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace nivlet::test {

bool waitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace nivlet::test
