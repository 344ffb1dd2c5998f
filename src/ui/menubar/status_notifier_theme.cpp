#include "ui/menubar/status_notifier_theme.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QMetaClassInfo>
#include <QVariant>

#include "ui/menubar/tray_mark.h"

namespace nivlet {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// The types of Qt's own pixmap list and tooltip, as its tray registers them for D-Bus.
constexpr char kQtImages[] = "QXdgDBusImageVector";
constexpr char kQtToolTip[] = "QXdgDBusToolTipStruct";

// One of Qt's values, sent as Qt sends it. A property must have a D-Bus type to be in
// GetAll, and Qt's types cannot be named here: these carry them under types of ours,
// whose signature is that of a default value of Qt's type.
template <const char* kQtType>
struct QtValue {
    QVariant value = QVariant(QMetaType::fromName(kQtType));
};
using QtImages = QtValue<kQtImages>;
using QtToolTip = QtValue<kQtToolTip>;

template <const char* kQtType>
QDBusArgument& operator<<(QDBusArgument& arg, const QtValue<kQtType>& v) {
    QDBusMetaType::marshall(arg, v.value.metaType(), v.value.constData());
    return arg;
}
// Panels read these; nobody writes them.
template <const char* kQtType>
const QDBusArgument& operator>>(const QDBusArgument& arg, QtValue<kQtType>&) {
    return arg;
}

}  // namespace
}  // namespace nivlet

Q_DECLARE_METATYPE(nivlet::QtImages)
Q_DECLARE_METATYPE(nivlet::QtToolTip)

namespace nivlet {
namespace {

// Answers every property from Qt's adaptor and adds IconThemePath. An adaptor of the same
// interface made later on the same object takes the earlier one's place in Qt's table, so
// this one serves the item's properties, methods and signals from then on. The pixmaps and
// the tooltip pass through as Qt's own values.
class ThemedItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection",
                "<interface name=\"org.kde.StatusNotifierItem\">"
                "<property name=\"Category\" type=\"s\" access=\"read\"/>"
                "<property name=\"Id\" type=\"s\" access=\"read\"/>"
                "<property name=\"Title\" type=\"s\" access=\"read\"/>"
                "<property name=\"Status\" type=\"s\" access=\"read\"/>"
                "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
                "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
                "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
                "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
                "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
                "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
                "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
                "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
                "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
                "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
                "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/>"
                "<signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
                "<signal name=\"NewMenu\"/><signal name=\"NewToolTip\"/>"
                "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
                "</interface>")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(nivlet::QtImages IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(nivlet::QtImages OverlayIconPixmap READ overlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(nivlet::QtImages AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
    Q_PROPERTY(nivlet::QtToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

  public:
    ThemedItemAdaptor(QObject* item, QObject* qt, QString path)
        : QDBusAbstractAdaptor(item), qt_(qt), path_(std::move(path)) {
        for (const char* name : {SIGNAL(NewTitle()), SIGNAL(NewIcon()), SIGNAL(NewAttentionIcon()),
                                 SIGNAL(NewOverlayIcon()), SIGNAL(NewMenu()), SIGNAL(NewToolTip())})
            connect(qt_, name, this, name);
        connect(qt_, SIGNAL(NewStatus(QString)), this, SIGNAL(NewStatus(QString)));
    }

    QString category() const { return text("Category"); }
    QString id() const { return text("Id"); }
    QString title() const { return text("Title"); }
    QString status() const { return text("Status"); }
    QString iconName() const { return text("IconName"); }
    QString iconThemePath() const { return path_; }
    QtImages iconPixmap() const { return {qt_->property("IconPixmap")}; }
    QString overlayIconName() const { return text("OverlayIconName"); }
    QtImages overlayIconPixmap() const { return {qt_->property("OverlayIconPixmap")}; }
    QString attentionIconName() const { return text("AttentionIconName"); }
    QtImages attentionIconPixmap() const { return {qt_->property("AttentionIconPixmap")}; }
    QString attentionMovieName() const { return text("AttentionMovieName"); }
    QtToolTip toolTip() const { return {qt_->property("ToolTip")}; }
    bool itemIsMenu() const { return qt_->property("ItemIsMenu").toBool(); }
    QDBusObjectPath menu() const { return qt_->property("Menu").value<QDBusObjectPath>(); }

  public Q_SLOTS:
    void Activate(int x, int y) { forward("Activate", x, y); }
    void ContextMenu(int x, int y) { forward("ContextMenu", x, y); }
    void SecondaryActivate(int x, int y) { forward("SecondaryActivate", x, y); }
    void Scroll(int delta, const QString& orientation) {
        QMetaObject::invokeMethod(qt_, "Scroll", Qt::DirectConnection, Q_ARG(int, delta),
                                  Q_ARG(QString, orientation));
    }

  Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    QString text(const char* name) const { return qt_->property(name).toString(); }
    void forward(const char* method, int x, int y) {
        QMetaObject::invokeMethod(qt_, method, Qt::DirectConnection, Q_ARG(int, x), Q_ARG(int, y));
    }

    QObject* qt_;
    QString path_;
};

bool servesItem(const QObject* adaptor) {
    const QMetaObject* meta = adaptor->metaObject();
    const int at = meta->indexOfClassInfo("D-Bus Interface");
    return at >= 0 && qstrcmp(meta->classInfo(at).value(), kItemInterface) == 0;
}

// Qt serves each item on a bus connection of its own, named
// "org.kde.StatusNotifierItem-<pid>-<n>" with n counting every item the process made
// (each tray check makes one too), and registers the item at /StatusNotifierItem. The
// newest item is the one with the highest n still on the bus.
QObject* newestItem() {
    // Counted from the last one found: every earlier one has gone or been seen.
    static int from = 1;
    constexpr int kLook = 4096;
    const qint64 pid = QCoreApplication::applicationPid();
    QObject* found = nullptr;
    for (int n = from; n < from + kLook; ++n) {
        const QDBusConnection bus(
            QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(n));
        if (!bus.isConnected())
            continue;
        if (QObject* item = bus.objectRegisteredAt(QStringLiteral("/StatusNotifierItem"))) {
            found = item;
            from = n;
        }
    }
    return found;
}

}  // namespace

QString trayIconThemePath(const QString& programDir) {
    const QString probe = QStringLiteral("/hicolor/scalable/apps/") +
                          trayIconName(Live::Phase::waiting) + QStringLiteral(".svg");
    for (const QString& icons : {programDir + QStringLiteral("/../share/icons"),
                                 programDir + QStringLiteral("/share/icons")}) {
        if (QFileInfo::exists(icons + probe))
            return QDir::cleanPath(QFileInfo(icons).absoluteFilePath());
    }
    return {};
}

bool exportIconThemePath(const QString& path) {
    QObject* item = newestItem();
    if (!item)
        return false;
    QObject* qt = nullptr;
    for (QObject* child : item->children()) {
        auto* adaptor = qobject_cast<QDBusAbstractAdaptor*>(child);
        if (!adaptor || !servesItem(adaptor))
            continue;
        if (qobject_cast<ThemedItemAdaptor*>(adaptor))
            return true;  // done before for this item
        qt = adaptor;
    }
    if (!qt)
        return false;
    // Without Qt's types (another Qt than the one this was made for) Qt's adaptor stays.
    if (!QMetaType::fromName(kQtImages).isValid() || !QMetaType::fromName(kQtToolTip).isValid())
        return false;
    static const bool registered = [] {
        qDBusRegisterMetaType<QtImages>();
        qDBusRegisterMetaType<QtToolTip>();
        return true;
    }();
    (void)registered;
    auto* ours = new ThemedItemAdaptor(item, qt, path);
    // Panels that read the item before now read the icon again.
    QMetaObject::invokeMethod(ours, &ThemedItemAdaptor::NewIcon, Qt::QueuedConnection);
    return true;
}

}  // namespace nivlet

#include "status_notifier_theme.moc"
