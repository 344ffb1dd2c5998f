#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/defaults.h"
#include "live/live.h"
#include "platform/qt/notch_declaration.h"

class QScreen;

namespace nivlet {

// Live's platform facts over Qt's screens: the primary screen first, then the others in
// Qt's order, with the notch the settings declare (see NotchDeclaration). Main thread.
class QtLivePlatform final : public LivePlatform {
  public:
    // |trusted| is the trust query (can this process post input?); null reads as false.
    // |defaults| is read at every lookup, so a changed declaration applies at the next
    // screen change or declarationChanged().
    QtLivePlatform(Defaults& defaults, std::function<bool()> trusted);
    ~QtLivePlatform() override;

    std::vector<Screen> screens() override;
    // Screen added, removed, moved or resized, primary changed: |changed| runs on a later
    // turn of the loop, when Qt's list is final.
    Subscription watchScreens(std::function<void()> changed) override;
    bool trusted() override;

    // The screen of |id| in the last lookup's numbering, if it still exists.
    static QScreen* qscreen(int id);
    // Points the desktop's bars reserve at the top of screen |id| (on X11, _NET_WORKAREA
    // from their struts); 0 for a screen it does not know.
    static double reservedTop(int id);

    // Tells the watchers that the declaration in the settings changed.
    void declarationChanged();

  private:
    struct Watcher;
    Defaults& defaults_;
    std::function<bool()> trusted_;
    std::vector<std::weak_ptr<Watcher>> watchers_;
};

}  // namespace nivlet
