#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>

#include "ui/common/live_bridge.h"

namespace nivlet {

// The panel's outline in a |frame| (y down): the top edge spans the full width, two ears
// of size |flare| bend into it, the lower corners have radius |bottomRadius|.
QPainterPath notchOutline(const QRectF& frame, double flare, double bottomRadius);

// Where the screen map draws its arrow for a pointer (fractions of the display, y down)
// on a map of |size|: the arrow's top-left corner, the pointer clamped to the inner area.
QPointF screenMapArrow(QPointF pointer, QSizeF size);

// The black background shape of the notch view (NotchShape in QML). bottomRadius and flare
// are plain properties, so QML animates them together with the view's size.
class NotchShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotchShape)
    Q_PROPERTY(double bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)

  public:
    explicit NotchShapeItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    double bottomRadius() const { return bottomRadius_; }
    double flare() const { return flare_; }
    QColor color() const { return color_; }
    void setBottomRadius(double v);
    void setFlare(double v);
    void setColor(const QColor& v);

  signals:
    void shapeChanged();

  private:
    double bottomRadius_ = 10;
    double flare_ = 6;
    QColor color_ = Qt::black;
};

// The dashboard's map of the display: a well with a dot grid, corner brackets and, while
// active, the pointer's arrow (ScreenMap in QML).
class ScreenMapItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenMap)
    Q_PROPERTY(QPointF pointer READ pointer WRITE setPointer NOTIFY pointerChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

  public:
    explicit ScreenMapItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QPointF pointer() const { return pointer_; }
    bool active() const { return active_; }
    void setPointer(QPointF v);
    void setActive(bool v);

  signals:
    void pointerChanged();
    void activeChanged();

  private:
    QPointF pointer_{0.5, 0.5};
    bool active_ = false;
};

// The few glyphs the views need, drawn rather than taken from a font, so that every
// machine shows the same (Symbol in QML): "pin", "pin.fill", "gearshape",
// "exclamationmark.triangle.fill", "cursorarrow".
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbol)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY symbolChanged)

  public:
    explicit SymbolItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString name() const { return name_; }
    QColor color() const { return color_; }
    void setName(const QString& v);
    void setColor(const QColor& v);

  signals:
    void symbolChanged();

  private:
    QString name_;
    QColor color_ = Qt::white;
};

// Draws the arrow cursor glyph with its tip at |tip|, |height| tall.
void paintCursorArrow(QPainter& painter, QPointF tip, double height, const QColor& color);

// The notch view's sizes, modes and motion for QML (the NotchLayout singleton): the one
// source of the numbers, shared with the panel's hot area.
class NotchLayoutObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotchLayout)
    QML_SINGLETON
    Q_PROPERTY(double flare READ flare CONSTANT)
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)

  public:
    using QObject::QObject;
    // "collapsed", "toast" or "expanded".
    Q_INVOKABLE QString mode(bool standalone, bool hovered, bool pinned, bool toastShown) const;
    Q_INVOKABLE QSizeF size(const QString& mode, double notchWidth, double notchHeight,
                            bool standalone) const;
    Q_INVOKABLE bool overNotch(const QString& mode, double notchWidth) const;
    Q_INVOKABLE double bottomRadius(const QString& mode) const;
    // Milliseconds a critically damped spring of |response| seconds takes to settle.
    Q_INVOKABLE int duration(double response) const;
    double flare() const;
    // The critically damped spring's course from rest, over duration(response).
    QEasingCurve spring() const;
};

// The dashboard's fixed formats (the Format singleton): units, signs and the dash are not
// translated. |active| is a remote record or null.
class FormatObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
    Q_PROPERTY(QString monospace READ monospace CONSTANT)

  public:
    using QObject::QObject;
    // "87%" when the remote reports a level of 0 or more, else "—".
    Q_INVOKABLE QString battery(const QVariant& active) const;
    // "58 Hz" while receiving (live and rate > 0), else "—".
    Q_INVOKABLE QString rate(nivlet::LivePhase::Value phase, qint64 rate) const;
    // "-3.2° -1.5°" (−aimLeft, aimUp, each signed) while receiving, else "—".
    Q_INVOKABLE QString offset(nivlet::LivePhase::Value phase, qint64 rate, double aimLeft,
                               double aimUp) const;
    // "1.0×".
    Q_INVOKABLE QString speed(double speed) const;
    // The level as the toast shows it: "87%", or "" when not reported.
    Q_INVOKABLE QString toastBattery(const QVariant& active) const;
    QString monospace() const;
};

}  // namespace nivlet
