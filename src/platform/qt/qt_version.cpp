/*
 * Asks the loaded Qt library, whose version can differ from the headers'.
 */
#include "platform/qt/qt_version.h"

#include <QtGlobal>

namespace nivlet {

const char* qtRuntimeVersion() {
    return qVersion();
}

}  // namespace nivlet
