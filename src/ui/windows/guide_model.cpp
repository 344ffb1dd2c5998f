/*
 * Holds the state the guide's view binds to and turns its button presses into callbacks or the
 * names of help sheets. The controller pushes readings in through the setters, while remotes and
 * home are pulled from Live by refreshFromLive(). Both routes compare before storing and share the
 * one changed() signal, so an emission makes the bindings on every notifying property read again.
 * Live is held weakly, and the last values stay once it is gone.
 */
#include "ui/windows/guide_model.h"

#include <QCoreApplication>
#include <QUrl>

namespace nivlet {

GuideModel::GuideModel(const std::shared_ptr<Live>& live, MainQueue& main, Deps deps,
                       Options options)
    : live_(live),
      deps_(std::move(deps)),
      options_(std::move(options)),
      refresh_(main, [this] { refreshFromLive(); }) {
    // The subscription is the last member declared and so the first destroyed: no notice can reach
    // refresh_ after that is gone.
    liveChanged_ = live->willChange.subscribe([this] { refresh_.poke(); });
    refreshFromLive();
}

QString GuideModel::siteHost() const {
    // Scheme, path and fragment are dropped for display; the result is empty when the address has
    // no host.
    return QUrl(options_.downloadUrl).host();
}

void GuideModel::setPermissions(bool trusted, bool bluetooth) {
    // The poll calls this every second; without the comparison each tick would make the view
    // re-evaluate its bindings.
    if (trusted == trusted_ && bluetooth == bluetooth_)
        return;
    trusted_ = trusted;
    bluetooth_ = bluetooth;
    emit changed();
}

void GuideModel::setTrayAvailable(bool available) {
    if (available == trayAvailable_)
        return;
    trayAvailable_ = available;
    // Availability is no property itself and matters only through home_, so changed() fires only
    // if the home comes out different.
    refreshFromLive();
}

void GuideModel::setPanelShows(bool shows) {
    if (shows == panelShows_)
        return;
    panelShows_ = shows;
    refreshFromLive();
}

void GuideModel::setDashboardWindow(bool window) {
    if (window == dashboardWindow_)
        return;
    dashboardWindow_ = window;
    emit changed();
}

void GuideModel::refreshFromLive() {
    auto live = live_.lock();
    if (!live)
        return;
    const auto& devices = live->devices();
    const bool known = !devices.empty();
    // With several remotes only the first is named; with none the name is cleared.
    const QString name = known ? QString::fromStdString(displayName(devices.front())) : QString();
    GuideHome::Value home = GuideHome::Notch;
    // The tray wins over the panel: without a tray but with a panel the home is TopPanel, and with
    // neither it is Background. Outside the menu bar both flags are ignored and Notch stays.
    if (live->inMenuBar())
        home = trayAvailable_ ? GuideHome::Tray
               : panelShows_  ? GuideHome::TopPanel
                              : GuideHome::Background;
    // Live also announces changes the guide does not show; those end here.
    if (known == remoteKnown_ && name == remoteName_ && home == home_)
        return;
    remoteKnown_ = known;
    remoteName_ = name;
    home_ = home;
    emit changed();
}

void GuideModel::setBluetoothRow(BluetoothRow row) {
    if (row == bluetoothRow_)
        return;
    bluetoothRow_ = std::move(row);
    emit changed();
}

void GuideModel::setInputWay(InputWayText way) {
    if (way == inputWay_)
        return;
    inputWay_ = std::move(way);
    emit changed();
}

QString GuideModel::inputText() const {
    // The explanation is looked up at run time in the "Guide" context; a text without a
    // translation comes back unchanged.
    if (!inputWay_.explanation.empty())
        return QCoreApplication::translate("Guide", inputWay_.explanation.c_str());
    return tr("Lets Nivlet move the pointer and type.");
}

QString GuideModel::inputAction() const {
    if (inputWay_.asksDesktop) {
        //: Button
        return tr("Ask Again");
    }
    //: Button
    return tr("How to Allow It");
}

QString GuideModel::pressInput() {
    // This must match a name in the help topics' table, or help() answers an empty sheet.
    if (!inputWay_.asksDesktop)
        return QStringLiteral("input");
    if (deps_.askForInput)
        deps_.askForInput();
    return {};
}

QString GuideModel::pressBluetooth() {
    return pressBluetoothButton(bluetoothRow_, [this] { openBluetoothSettings(); });
}

void GuideModel::showUnopened(const QString& url) {
    // "address" is not in the topics' table, so help() could not supply this sheet; it travels
    // with the signal instead.
    emit helpNeeded(QStringLiteral("address"), addressSheet(url));
}

QVariantMap GuideModel::help(const QString& topic) const {
    return helpSheet(topic);
}

void GuideModel::openInputHelp() {
    if (deps_.openInputHelp)
        deps_.openInputHelp();
}
void GuideModel::openBluetoothSettings() {
    if (deps_.openBluetoothSettings)
        deps_.openBluetoothSettings();
}
void GuideModel::openDownloadPage() {
    if (deps_.openDownloadPage)
        deps_.openDownloadPage();
}
void GuideModel::openSettings() {
    if (auto live = live_.lock(); live && live->onSettings)
        live->onSettings();
}
void GuideModel::quit() {
    if (deps_.quit)
        deps_.quit();
}
void GuideModel::close() {
    if (deps_.close)
        deps_.close();
}

}  // namespace nivlet
