/*
 * Maps the updater's cases one to one onto the enumerators QML can read; updateRow uses it to fill
 * a row's state.
 */
#include "ui/windows/update_view.h"

namespace nivlet::UpdateView {

State stateOf(Updater::State::Case c) {
    using Case = Updater::State::Case;
    switch (c) {
        case Case::idle:
            return Idle;
        case Case::checking:
            return Checking;
        case Case::current:
            return Current;
        case Case::failed:
            return Failed;
        case Case::available:
            return Available;
        case Case::downloading:
            return Downloading;
        case Case::ready:
            return Ready;
        case Case::installFailed:
            return InstallFailed;
    }
    // Reached only by a value outside the cases above, which then shows as Idle.
    return Idle;
}

}  // namespace nivlet::UpdateView
