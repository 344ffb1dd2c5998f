#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

#include "base/observable.h"
#include "live/live.h"

namespace nivlet {

// Live's phase as QML reads it (LivePhase.Live...).
namespace LivePhase {
Q_NAMESPACE
QML_ELEMENT
// Capitalised: QML reads only enumerators that begin with a capital.
enum Value { Waiting, Live, Paused, Idle };
Q_ENUM_NS(Value)
}  // namespace LivePhase

// The announcement shown under the notch (LiveToast.Lost...); None while nothing shows.
namespace LiveToast {
Q_NAMESPACE
QML_ELEMENT
enum Value { None, Connected, Lost, Centered, Paused, Resumed };
Q_ENUM_NS(Value)
}  // namespace LiveToast

// Where Nivlet lives (LivePlacement.Notch or LivePlacement.MenuBar).
namespace LivePlacement {
Q_NAMESPACE
QML_ELEMENT
enum Value { Notch, MenuBar };
Q_ENUM_NS(Value)
}  // namespace LivePlacement

// Live as Qt sees it: every observable field as a property whose change signal fires when
// Live assigns a different value, and Live's callbacks as invokable methods. Views read
// and act only through it. The phase, the toast and the placement travel as LivePhase,
// LiveToast and LivePlacement; the family as its name ("watch" or "phone"); an absent
// record is null.
// Remote records are maps with model, os, name, battery, charging, platform, family,
// displayName, modelName and subtitle.
//
// Live tells its subscribers before it stores a value, so the bridge keeps its own copy:
// a slot that runs on a change signal reads the new value here, never a stale one. Equal
// assignments send nothing, so nothing is redrawn when nothing changed. Main thread.
class LiveBridge final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LiveBridge is made in C++ around the one Live")
    Q_PROPERTY(nivlet::LivePhase::Value phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(nivlet::LiveToast::Value toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(QPointF pointer READ pointer NOTIFY pointerChanged)
    Q_PROPERTY(double aimLeft READ aimLeft NOTIFY aimLeftChanged)
    Q_PROPERTY(double aimUp READ aimUp NOTIFY aimUpChanged)
    Q_PROPERTY(qint64 rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(qint64 clicks READ clicks NOTIFY clicksChanged)
    Q_PROPERTY(QVariant look READ look NOTIFY lookChanged)
    Q_PROPERTY(bool forcePointer READ forcePointer WRITE setForcePointer NOTIFY forcePointerChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QVariant active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool pinned READ pinned WRITE setPinned NOTIFY pinnedChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(nivlet::LivePlacement::Value placement READ placement WRITE setPlacement NOTIFY
                   placementChanged)
    Q_PROPERTY(bool hasNotch READ hasNotch NOTIFY hasNotchChanged)
    Q_PROPERTY(bool notchOnMain READ notchOnMain NOTIFY notchOnMainChanged)
    Q_PROPERTY(bool pausedHere READ pausedHere WRITE setPausedHere NOTIFY pausedHereChanged)
    Q_PROPERTY(bool updateReady READ updateReady NOTIFY updateReadyChanged)
    Q_PROPERTY(bool trusted READ trusted NOTIFY trustedChanged)
    // Derived from the fields above.
    Q_PROPERTY(bool inMenuBar READ inMenuBar NOTIFY inMenuBarChanged)
    Q_PROPERTY(nivlet::LivePlacement::Value effectivePlacement READ effectivePlacement NOTIFY
                   effectivePlacementChanged)
    Q_PROPERTY(bool watchAvailable READ watchAvailable NOTIFY devicesChanged)
    Q_PROPERTY(bool phoneAvailable READ phoneAvailable NOTIFY devicesChanged)
    Q_PROPERTY(QString activeFamily READ activeFamily NOTIFY activeChanged)

  public:
    explicit LiveBridge(std::shared_ptr<Live> live, QObject* parent = nullptr);
    ~LiveBridge() override;

    Live& live() const { return *live_; }

    LivePhase::Value phase() const { return phase_; }
    LiveToast::Value toast() const { return toast_; }
    bool hovered() const { return hovered_; }
    QPointF pointer() const { return pointer_; }
    double aimLeft() const { return aimLeft_; }
    double aimUp() const { return aimUp_; }
    qint64 rate() const { return rate_; }
    qint64 clicks() const { return clicks_; }
    QVariant look() const { return look_; }
    bool forcePointer() const { return forcePointer_; }
    QVariantList devices() const { return devices_; }
    QVariant active() const { return active_; }
    bool pinned() const { return pinned_; }
    double speed() const { return speed_; }
    LivePlacement::Value placement() const { return placement_; }
    bool hasNotch() const { return hasNotch_; }
    bool notchOnMain() const { return notchOnMain_; }
    bool pausedHere() const { return pausedHere_; }
    bool updateReady() const { return updateReady_; }
    bool trusted() const { return trusted_; }
    bool inMenuBar() const { return inMenuBar_; }
    LivePlacement::Value effectivePlacement() const { return effectivePlacement_; }
    bool watchAvailable() const { return watchAvailable_; }
    bool phoneAvailable() const { return phoneAvailable_; }
    QString activeFamily() const { return activeFamily_; }

    // Assignments go to Live, which persists and forwards them; the copy here follows
    // through Live's change stream.
    void setHovered(bool v);
    void setForcePointer(bool v);
    void setPinned(bool v);
    void setSpeed(double v);
    // A value outside LivePlacement is ignored.
    void setPlacement(LivePlacement::Value v);
    void setPausedHere(bool v);

    // Live's callbacks; an absent one does nothing.
    Q_INVOKABLE void find();
    // "watch" or "phone"; anything else is ignored.
    Q_INVOKABLE void select(const QString& family);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openGuide();
    // Shorthands for the panel's controls.
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void togglePause();

    // One remote record as the views see it.
    static QVariantMap deviceRecord(const DeviceInfo& info);
    static LivePhase::Value phaseOf(Live::Phase phase);
    static LiveToast::Value toastOf(std::optional<Live::Toast> toast);
    static LivePlacement::Value placementOf(Live::Placement placement);

  signals:
    void phaseChanged();
    void toastChanged();
    void hoveredChanged();
    void pointerChanged();
    void aimLeftChanged();
    void aimUpChanged();
    void rateChanged();
    void clicksChanged();
    void lookChanged();
    void forcePointerChanged();
    void devicesChanged();
    void activeChanged();
    void pinnedChanged();
    void speedChanged();
    void placementChanged();
    void hasNotchChanged();
    void notchOnMainChanged();
    void pausedHereChanged();
    void updateReadyChanged();
    void trustedChanged();
    void inMenuBarChanged();
    void effectivePlacementChanged();

  private:
    template <class V>
    void store(V& field, V value, void (LiveBridge::*changed)());
    void deriveHome();

    std::shared_ptr<Live> live_;
    std::vector<Subscription> subscriptions_;

    LivePhase::Value phase_ = LivePhase::Waiting;
    LiveToast::Value toast_ = LiveToast::None;
    bool hovered_ = false;
    QPointF pointer_;
    double aimLeft_ = 0;
    double aimUp_ = 0;
    qint64 rate_ = 0;
    qint64 clicks_ = 0;
    QVariant look_;
    bool forcePointer_ = false;
    QVariantList devices_;
    QVariant active_;
    bool pinned_ = false;
    double speed_ = 1.0;
    LivePlacement::Value placement_ = LivePlacement::Notch;
    bool hasNotch_ = false;
    bool notchOnMain_ = false;
    bool pausedHere_ = false;
    bool updateReady_ = false;
    bool trusted_ = false;
    bool inMenuBar_ = true;
    LivePlacement::Value effectivePlacement_ = LivePlacement::Notch;
    bool watchAvailable_ = false;
    bool phoneAvailable_ = false;
    QString activeFamily_;
    // Live's stored values lag its change stream, so the derived values use these.
    Live::Placement placementValue_ = Live::Placement::notch;
};

}  // namespace nivlet
