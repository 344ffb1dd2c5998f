#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "base/coalesced_post.h"
#include "base/observable.h"
#include "live/live.h"
#include "ui/windows/help_topics.h"
#include "ui/windows/permission_source.h"

namespace nivlet {

// Where the guide's picture says Nivlet lives.
namespace GuideHome {
Q_NAMESPACE
QML_ELEMENT
// Capitalised: QML reads only enumerators that begin with a capital.
enum Value {
    Notch,     // the panel at a declared notch
    Tray,      // the icon in the system tray
    TopPanel,  // no tray host: the small panel at the top centre stands in
    // Neither a tray host nor a panel (straight on a Wayland compositor): opening Nivlet
    // again brings the guide back.
    Background,
};
Q_ENUM_NS(Value)
}  // namespace GuideHome

// What the guide window shows: Live's remotes and home, and its own view state (the two
// permissions, read when it is built and on every tick). Lives as long as the window.
class GuideModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide's controller")
    Q_PROPERTY(bool trusted READ trusted NOTIFY changed)
    Q_PROPERTY(bool bluetooth READ bluetooth NOTIFY changed)
    Q_PROPERTY(bool accessDone READ accessDone NOTIFY changed)
    Q_PROPERTY(bool remoteKnown READ remoteKnown NOTIFY changed)
    Q_PROPERTY(QString remoteName READ remoteName NOTIFY changed)
    Q_PROPERTY(QString computerName READ computerName CONSTANT)
    Q_PROPERTY(QString downloadUrl READ downloadUrl CONSTANT)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(int home READ homeValue NOTIFY changed)
    Q_PROPERTY(bool dashboardWindow READ dashboardWindow NOTIFY changed)
    Q_PROPERTY(QString bluetoothText READ bluetoothText NOTIFY changed)
    Q_PROPERTY(QString bluetoothAction READ bluetoothAction NOTIFY changed)
    Q_PROPERTY(QString inputText READ inputText NOTIFY changed)
    Q_PROPERTY(QString inputAction READ inputAction NOTIFY changed)

  public:
    // What the window asks of the desktop. An empty function does nothing.
    struct Deps {
        std::function<void()> openInputHelp;
        std::function<void()> askForInput;
        std::function<void()> openBluetoothSettings;
        std::function<void()> openDownloadPage;
        std::function<void()> close;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };
    struct Options {
        QString computerName;
        QString downloadUrl;  // also the QR code's content
    };

    GuideModel(const std::shared_ptr<Live>& live, MainQueue& main, Deps deps, Options options);

    bool trusted() const { return trusted_; }
    bool bluetooth() const { return bluetooth_; }
    bool accessDone() const { return trusted_ && bluetooth_; }
    bool remoteKnown() const { return remoteKnown_; }
    QString remoteName() const { return remoteName_; }
    QString computerName() const { return options_.computerName; }
    QString downloadUrl() const { return options_.downloadUrl; }
    QString siteHost() const;
    GuideHome::Value home() const { return home_; }
    int homeValue() const { return home_; }

    // The poll's answers (and the first reading, at build time).
    void setPermissions(bool trusted, bool bluetooth);
    void setTrayAvailable(bool available);
    // Whether the top panel can show on this desktop (read once, at build time).
    void setPanelShows(bool shows);
    // Whether the tray icon opens the dashboard as a window of its own, which the desktop
    // places (read once, at build time).
    void setDashboardWindow(bool window);
    bool dashboardWindow() const { return dashboardWindow_; }
    // What the Bluetooth row says and offers (read with the permissions).
    void setBluetoothRow(BluetoothRow row);
    QString bluetoothText() const { return bluetoothRow_.explanation; }
    QString bluetoothAction() const { return bluetoothRow_.action; }

    // What the input row says and offers (read when the window is built).
    void setInputWay(InputWayText way);
    QString inputText() const;
    QString inputAction() const;
    // The input row's button: asks the desktop again where its portal asks, else answers
    // the help sheet to show ("" when it asked).
    Q_INVOKABLE QString pressInput();

    // The Bluetooth row's button: opens the desktop's tool, or answers the help sheet to
    // show instead ("" when it opened the tool).
    Q_INVOKABLE QString pressBluetooth();
    // A help sheet by name: {"title", "text", "commands"}; empty for an unknown name.
    Q_INVOKABLE QVariantMap help(const QString& topic) const;

    Q_INVOKABLE void openInputHelp();
    Q_INVOKABLE void openBluetoothSettings();
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void close();
    // The main menu's shortcuts, in this window too.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();

    // No browser could open |url|: the window shows the address to copy.
    void showUnopened(const QString& url);

  signals:
    void changed();
    // A help sheet to show now, as the window's buttons show them.
    void helpNeeded(const QString& topic, const QVariantMap& sheet);

  private:
    void refreshFromLive();

    std::weak_ptr<Live> live_;
    Deps deps_;
    Options options_;
    bool trusted_ = false;
    bool bluetooth_ = false;
    bool trayAvailable_ = true;
    bool panelShows_ = true;
    bool dashboardWindow_ = false;
    bool remoteKnown_ = false;
    QString remoteName_;
    GuideHome::Value home_ = GuideHome::Notch;
    BluetoothRow bluetoothRow_ = bluetoothRow(BluetoothState::unknown, true);
    // Live says "will change" before it stores a value: it is read on a later turn.
    CoalescedPost refresh_;
    InputWayText inputWay_;
    Subscription liveChanged_;
};

}  // namespace nivlet
