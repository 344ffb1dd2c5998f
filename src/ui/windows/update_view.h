#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "update/updater.h"

namespace nivlet {

// The update row's state and symbol as the settings window shows them.
namespace UpdateView {
Q_NAMESPACE
QML_ELEMENT
// One for each of the updater's cases. Capitalised: QML reads only enumerators that begin
// with a capital.
enum State { Idle, Checking, Current, Failed, Available, Downloading, Ready, InstallFailed };
Q_ENUM_NS(State)
// The symbol before the status.
enum Icon { NoIcon, Check, Warning };
Q_ENUM_NS(Icon)

State stateOf(Updater::State::Case c);
}  // namespace UpdateView

}  // namespace nivlet
