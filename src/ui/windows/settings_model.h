#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/coalesced_post.h"
#include "base/observable.h"
#include "live/live.h"
#include "ui/common/live_bridge.h"
#include "ui/windows/help_topics.h"
#include "ui/windows/overlay_refusal.h"
#include "ui/windows/settings_texts.h"
#include "ui/windows/update_view.h"
#include "update/updater.h"

namespace nivlet {

// What the settings window shows and changes: Live's preferences, the updater's state
// and its own view state (the login toggle and the two permissions). Every control writes
// through at once. Lives as long as the window.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings' controller")
    // General
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY changed)
    Q_PROPERTY(bool hasNotch READ hasNotch NOTIFY changed)
    Q_PROPERTY(bool panelShows READ panelShows NOTIFY changed)
    Q_PROPERTY(nivlet::LivePlacement::Value placement READ placement NOTIFY changed)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    // Permissions
    Q_PROPERTY(bool trusted READ trusted NOTIFY changed)
    Q_PROPERTY(bool bluetooth READ bluetooth NOTIFY changed)
    Q_PROPERTY(QString bluetoothText READ bluetoothText NOTIFY changed)
    Q_PROPERTY(QString bluetoothAction READ bluetoothAction NOTIFY changed)
    // Big pointer
    Q_PROPERTY(QString bigPointer READ bigPointer NOTIFY changed)
    Q_PROPERTY(bool bigPointerRefused READ bigPointerRefused NOTIFY changed)
    Q_PROPERTY(QString bigPointerReason READ bigPointerReason NOTIFY changed)
    // Updates
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(nivlet::UpdateView::State updateState READ updateState NOTIFY changed)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY changed)
    Q_PROPERTY(bool updateStrong READ updateStrong NOTIFY changed)
    Q_PROPERTY(QString updateDetail READ updateDetail NOTIFY changed)
    Q_PROPERTY(QString updateNote READ updateNote NOTIFY changed)
    Q_PROPERTY(bool updateSpinner READ updateSpinner NOTIFY changed)
    Q_PROPERTY(nivlet::UpdateView::Icon updateIcon READ updateIcon NOTIFY changed)
    Q_PROPERTY(QString updateButton READ updateButton NOTIFY changed)
    Q_PROPERTY(bool updateButtonEnabled READ updateButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool updateProminent READ updateProminent NOTIFY changed)
    // About
    Q_PROPERTY(QString siteUrl READ siteUrl CONSTANT)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)

  public:
    // What the window asks of the desktop. An empty function does nothing (or shows no
    // time).
    struct Deps {
        std::function<std::optional<std::string>(Date)> checkedAgo;  // relative to now
        std::function<std::string()> clockTime;  // the time now, as the user reads a clock
        std::function<void(bool)> applyOpenAtLogin;
        std::function<void(const std::string&)> openUrl;
        std::function<void()> openInputHelp;
        std::function<void()> openBluetoothSettings;
        std::function<void()> openPointerSettings;
        std::function<void()> quit;
        std::function<void()> close;
    };
    struct Options {
        QString siteUrl;
        QString termsUrl;
        QString privacyUrl;
    };

    SettingsModel(const std::shared_ptr<Live>& live, const std::shared_ptr<Updater>& updater,
                  MainQueue& main, Deps deps, Options options);

    bool openAtLogin() const { return openAtLogin_; }
    bool hasNotch() const;
    LivePlacement::Value placement() const;
    bool pinned() const;
    double speed() const;
    QString speedText() const;
    bool trusted() const { return trusted_; }
    bool bluetooth() const { return bluetooth_; }
    QString bigPointer() const;
    bool bigPointerRefused() const { return refusal_.has_value(); }
    bool panelShows() const { return panelShows_; }
    QString bigPointerReason() const;
    QString version() const;
    bool automatic() const;
    UpdateView::State updateState() const { return row_.state; }
    QString updateStatus() const;
    bool updateStrong() const { return row_.strong; }
    QString updateDetail() const;
    QString updateNote() const;
    bool updateSpinner() const { return row_.spinner; }
    UpdateView::Icon updateIcon() const { return row_.icon; }
    QString updateButton() const;
    bool updateButtonEnabled() const { return row_.buttonEnabled; }
    bool updateProminent() const { return row_.prominent; }
    QString siteUrl() const { return options_.siteUrl; }
    QString siteHost() const;
    QString termsUrl() const { return options_.termsUrl; }
    QString privacyUrl() const { return options_.privacyUrl; }

    // The view state's readings: the login item's status after the build and each change,
    // the two permissions at the build and on each tick.
    void setOpenAtLogin(bool on);
    void setPermissions(bool trusted, bool bluetooth);
    // Why the big pointer cannot show here (read at the build and on each tick).
    void setOverlayRefusal(std::optional<OverlayRefusal> refusal);
    // Whether the top panel can show on this desktop (read once, at build time).
    void setPanelShows(bool shows);
    // What the Bluetooth row says and offers, and whether a pointer-size tool is there.
    void setBluetoothRow(BluetoothRow row);
    void setPointerToolInstalled(bool installed);
    QString bluetoothText() const { return bluetoothRow_.explanation; }
    QString bluetoothAction() const { return bluetoothRow_.action; }

    // The Bluetooth row's and "Pointer Size…"'s buttons: open the desktop's tool, or answer
    // the help sheet to show instead ("" when a tool opened).
    Q_INVOKABLE QString pressBluetooth();
    Q_INVOKABLE QString pressPointerSize();
    // A help sheet by name: {"title", "text", "commands"}; empty for an unknown name.
    Q_INVOKABLE QVariantMap help(const QString& topic) const;
    // Reads Live and the updater again (and the time since the last check).
    void refresh();

    Q_INVOKABLE void changeOpenAtLogin(bool on);
    // A value outside LivePlacement is ignored.
    Q_INVOKABLE void changePlacement(nivlet::LivePlacement::Value placement);
    Q_INVOKABLE void changePinned(bool pinned);
    Q_INVOKABLE void changeSpeed(double speed);
    Q_INVOKABLE void changeAutomatic(bool automatic);
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void pressUpdateButton();
    Q_INVOKABLE void openUrl(const QString& url);
    Q_INVOKABLE void openInputHelp();
    Q_INVOKABLE void openBluetoothSettings();
    Q_INVOKABLE void openPointerSettings();
    Q_INVOKABLE void howToConnect();
    Q_INVOKABLE void openSettings() {}  // already open: the shortcut brings nothing new
    Q_INVOKABLE void quit();
    Q_INVOKABLE void close();

    // No browser could open |url|: the window shows the address to copy.
    void showUnopened(const QString& url);

  signals:
    void changed();
    // A help sheet to show now, as the window's buttons show them.
    void helpNeeded(const QString& topic, const QVariantMap& sheet);

  private:
    void noteAttempt();
    QString translated(const std::string& key) const;

    std::weak_ptr<Live> live_;
    std::weak_ptr<Updater> updater_;
    Deps deps_;
    Options options_;
    bool openAtLogin_ = false;
    bool trusted_ = false;
    bool bluetooth_ = false;
    std::optional<OverlayRefusal> refusal_;
    bool panelShows_ = true;
    BluetoothRow bluetoothRow_ = bluetoothRow(BluetoothState::unknown, true);
    bool pointerToolInstalled_ = true;
    // When the user last asked for a check from this window, as a clock reads: a check
    // that fails (or finds nothing new) at once still shows that it ran.
    std::string attempt_;
    // The update row as last computed.
    UpdateRow row_;
    struct Shown {
        bool hasNotch;
        LivePlacement::Value placement;
        bool pinned;
        double speed;
        std::string bigPointer;
        bool automatic;
        UpdateRow row;
        std::string attempt;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> lastShown_;
    // Live and the updater say "will change" before they store: read on a later turn.
    CoalescedPost refresh_;
    Subscription liveWatch_;
    Subscription updaterWatch_;
};

}  // namespace nivlet
