/*
 * Turns the state of Live and the updater, and the facts its owner pushes in, into values for a
 * settings view, and the view's actions into changes. A change in Live or the updater pokes
 * refresh_; refresh() then compares a snapshot of what is shown with the last one before it emits
 * changed(). Pushed facts bypass that comparison: their setters emit the signal themselves. Live
 * and the updater are held weakly, so once they are gone the getters that read them fall back to
 * fixed values and the actions on them do nothing.
 */
#include "ui/windows/settings_model.h"

#include <QCoreApplication>
#include <QUrl>
#include <cmath>

#include "base/program_version.h"
#include "live/speed_range.h"
#include "ui/windows/settings_texts.h"

namespace nivlet {

SettingsModel::SettingsModel(const std::shared_ptr<Live>& live,
                             const std::shared_ptr<Updater>& updater, MainQueue& main, Deps deps,
                             Options options)
    : live_(live),
      updater_(updater),
      deps_(std::move(deps)),
      options_(std::move(options)),
      refresh_(main, [this] { refresh(); }) {
    liveWatch_ = live->willChange.subscribe([this] { refresh_.poke(); });
    updaterWatch_ = updater->willChange.subscribe([this] { refresh_.poke(); });
    // Fills row_ at once, so the first reading has an update row without waiting for a change.
    refresh();
}

// The context must match the "Settings" in the QT_TRANSLATE_NOOP marks; a key without a
// translation comes back unchanged, in English.
QString SettingsModel::translated(const std::string& key) const {
    return QCoreApplication::translate("Settings", key.c_str());
}

void SettingsModel::refresh() {
    auto updater = updater_.lock();
    // With the updater gone, the last row stays as it was.
    if (!updater)
        return;
    const auto& state = updater->state();
    std::optional<std::string> ago;
    if (updater->lastChecked() && deps_.checkedAgo)
        ago = deps_.checkedAgo(*updater->lastChecked());
    // The relative time goes into the row, so "5 minutes ago" becoming "6 minutes ago" counts as a
    // difference below.
    const UpdateRow row = updateRow(state, ago, updater->inPlace());
    // Live changes many times a second while a remote moves the pointer: redraw only when
    // something this window shows is different.
    const Shown shown{hasNotch(),  placement(), pinned(), speed(), bigPointer().toStdString(),
                      automatic(), row,         attempt_};
    if (lastShown_ && *lastShown_ == shown)
        return;
    // Snapshot and row are stored before the signal, because its handlers read getters that use
    // row_.
    lastShown_ = shown;
    row_ = row;
    emit changed();
}

bool SettingsModel::hasNotch() const {
    auto live = live_.lock();
    return live && live->hasNotch();
}
// Without Live the view shows the notch, and speed() gives 1.0.
LivePlacement::Value SettingsModel::placement() const {
    auto live = live_.lock();
    return LiveBridge::placementOf(live ? live->placement() : Live::Placement::notch);
}
bool SettingsModel::pinned() const {
    auto live = live_.lock();
    return live && live->pinned();
}
double SettingsModel::speed() const {
    auto live = live_.lock();
    return live ? live->speed() : 1.0;
}
QString SettingsModel::speedText() const {
    return QString::fromStdString(nivlet::speedText(speed()));
}
QString SettingsModel::bigPointer() const {
    // A refusal outranks the look set in Live: the pointer cannot be drawn whatever was chosen.
    if (refusal_)
        return translated(QT_TRANSLATE_NOOP("Settings", "Unavailable here"));
    auto live = live_.lock();
    const std::string text = bigPointerText(live ? live->look() : std::nullopt);
    // "On, " is the localised part; the number and the sign are fixed.
    if (text == "Off")
        return translated(QT_TRANSLATE_NOOP("Settings", "Off"));
    // Drops the four characters of "On, " and puts the translated prefix in their place. Any text
    // but "Off" must therefore start with exactly that prefix; substr throws on one shorter than
    // four characters.
    return translated(QT_TRANSLATE_NOOP("Settings", "On, ")) +
           QString::fromStdString(text.substr(4));
}
QString SettingsModel::version() const {
    auto updater = updater_.lock();
    return QString::fromStdString(updater ? updater->currentVersion()
                                          : std::string(programVersion()));
}
bool SettingsModel::automatic() const {
    auto updater = updater_.lock();
    return updater && updater->automatic();
}
QString SettingsModel::updateStatus() const {
    if (row_.status.empty())
        return {};
    // The relative time comes already in the user's words.
    if (row_.state == UpdateView::Idle)
        return QString::fromStdString(row_.status);
    const QString text = translated(row_.status);
    // arg() prints a warning when the text has no placeholder, hence the test; a missing version
    // fills in as nothing.
    return text.contains(QLatin1String("%1"))
               ? text.arg(QString::fromStdString(row_.version.value_or("")))
               : text;
}
QString SettingsModel::updateDetail() const {
    // A noted attempt takes precedence over the row's own detail, but only in the Failed and
    // Current states. An attempt noted as 14:05:09 that fails reads "Last tried at 14:05:09."
    if (!attempt_.empty() && row_.state == UpdateView::Failed)
        return translated(QT_TRANSLATE_NOOP("Settings", "Last tried at %1."))
            .arg(QString::fromStdString(attempt_));
    if (!attempt_.empty() && row_.state == UpdateView::Current)
        return translated(QT_TRANSLATE_NOOP("Settings", "Checked at %1."))
            .arg(QString::fromStdString(attempt_));
    if (row_.detail.empty())
        return {};
    // Release notes are the release's own text, not a key.
    if (row_.state == UpdateView::Available)
        return QString::fromStdString(row_.detail);
    return translated(row_.detail);
}
QString SettingsModel::updateNote() const {
    return row_.note.empty() ? QString() : translated(row_.note);
}
QString SettingsModel::updateButton() const {
    return row_.button ? translated(*row_.button) : QString();
}
QString SettingsModel::siteHost() const {
    return QUrl(options_.siteUrl).host();
}

void SettingsModel::setOpenAtLogin(bool on) {
    // Emits even when the value is unchanged, unlike the setters below. After a failed
    // registration the old value comes back, and the view must still be told to read it again.
    openAtLogin_ = on;
    emit changed();
}

QString SettingsModel::bigPointerReason() const {
    if (!refusal_)
        return {};
    switch (*refusal_) {
        case OverlayRefusal::waylandSession:
            return translated(QT_TRANSLATE_NOOP(
                "Settings",
                "A Wayland session does not let applications draw over every window or "
                "hide the pointer. Log in to an X11 session to use it."));
        case OverlayRefusal::noXDisplay:
            return translated(
                QT_TRANSLATE_NOOP("Settings", "It needs an X11 display, and Nivlet has none."));
        case OverlayRefusal::noCompositor:
            return translated(QT_TRANSLATE_NOOP(
                "Settings",
                "It needs a compositing manager, and none is running. Turn on your "
                "desktop’s compositing, or start one such as picom or xcompmgr."));
    }
    // Reached only for a value outside the enum; without a default label, compilers can warn when
    // a new refusal has no case.
    return {};
}

void SettingsModel::setBluetoothRow(BluetoothRow row) {
    if (row == bluetoothRow_)
        return;
    bluetoothRow_ = std::move(row);
    emit changed();
}

void SettingsModel::setPointerToolInstalled(bool installed) {
    if (installed == pointerToolInstalled_)
        return;
    pointerToolInstalled_ = installed;
    emit changed();
}

QString SettingsModel::pressBluetooth() {
    // The result is the name of the help sheet to show, or "" once the tool was asked to open.
    return pressBluetoothButton(bluetoothRow_, [this] { openBluetoothSettings(); });
}

QString SettingsModel::pressPointerSize() {
    if (!pointerToolInstalled_)
        return helpTopicName(HelpTopic::pointerSize);
    openPointerSettings();
    return {};
}

void SettingsModel::showUnopened(const QString& url) {
    // A signal rather than a return value, since the failure is reported through a callback and
    // not to the caller of openUrl().
    emit helpNeeded(QStringLiteral("address"), addressSheet(url));
}

QVariantMap SettingsModel::help(const QString& topic) const {
    return helpSheet(topic);
}

void SettingsModel::setPanelShows(bool shows) {
    if (shows == panelShows_)
        return;
    panelShows_ = shows;
    emit changed();
}

void SettingsModel::setOverlayRefusal(std::optional<OverlayRefusal> refusal) {
    if (refusal == refusal_)
        return;
    refusal_ = refusal;
    // bigPointer() depends on the refusal and is part of the snapshot; clearing it makes the next
    // refresh() store a new one and emit.
    lastShown_.reset();
    emit changed();
}

void SettingsModel::setPermissions(bool trusted, bool bluetooth) {
    if (trusted == trusted_ && bluetooth == bluetooth_)
        return;
    trusted_ = trusted;
    bluetooth_ = bluetooth;
    emit changed();
}

void SettingsModel::changeOpenAtLogin(bool on) {
    // openAtLogin_ is not touched here: the outcome comes back through setOpenAtLogin().
    if (deps_.applyOpenAtLogin)
        deps_.applyOpenAtLogin(on);
}
void SettingsModel::changePlacement(LivePlacement::Value placement) {
    auto live = live_.lock();
    if (!live)
        return;
    // Any other value leaves Live as it is.
    if (placement == LivePlacement::Notch)
        live->placement.set(Live::Placement::notch);
    else if (placement == LivePlacement::MenuBar)
        live->placement.set(Live::Placement::menuBar);
}
void SettingsModel::changePinned(bool pinned) {
    if (auto live = live_.lock())
        live->pinned.set(pinned);
}
// Rounds first, then clamps: 1.26 becomes 12.6, 13 and then 1.3, while 0.32 becomes 0.3 and is
// raised to kMinSpeed.
void SettingsModel::changeSpeed(double speed) {
    // The slider moves in tenths between 0.5 and 2.0.
    const double stepped = std::clamp(std::round(speed * 10) / 10, kMinSpeed, kMaxSpeed);
    if (auto live = live_.lock())
        live->speed.set(stepped);
}
void SettingsModel::changeAutomatic(bool automatic) {
    if (auto updater = updater_.lock())
        updater->automatic.set(automatic);
}
void SettingsModel::checkNow() {
    if (auto updater = updater_.lock()) {
        // Noted before the check, so the time is that of the request and is already there when the
        // state changes.
        noteAttempt();
        updater->check();
    }
}
void SettingsModel::noteAttempt() {
    attempt_ = deps_.clockTime ? deps_.clockTime() : std::string();
    // attempt_ belongs to neither Live nor the updater, so no subscription would announce it.
    refresh_.poke();
}
void SettingsModel::pressUpdateButton() {
    auto updater = updater_.lock();
    // Acts on the row last shown, so a press on a disabled or vanished button does nothing.
    if (!updater || !row_.button || !row_.buttonEnabled)
        return;
    // row_.button holds the untranslated key, so this comparison works in every language; changing
    // the key's wording means changing it here too. Only this button notes an attempt.
    if (*row_.button == "Check Now") {
        noteAttempt();
        updater->check();
    } else
        updater->primaryAction();
}
void SettingsModel::openUrl(const QString& url) {
    if (deps_.openUrl)
        deps_.openUrl(url.toStdString());
}
void SettingsModel::openInputHelp() {
    if (deps_.openInputHelp)
        deps_.openInputHelp();
}
void SettingsModel::openBluetoothSettings() {
    if (deps_.openBluetoothSettings)
        deps_.openBluetoothSettings();
}
void SettingsModel::openPointerSettings() {
    if (deps_.openPointerSettings)
        deps_.openPointerSettings();
}
void SettingsModel::howToConnect() {
    // Does nothing when Live is gone or no guide handler is installed.
    if (auto live = live_.lock(); live && live->onGuide)
        live->onGuide();
}
void SettingsModel::quit() {
    if (deps_.quit)
        deps_.quit();
}
void SettingsModel::close() {
    // The hidden window is removed with deleteLater(), so this model, its child, outlives the
    // call.
    if (deps_.close)
        deps_.close();
}

}  // namespace nivlet
