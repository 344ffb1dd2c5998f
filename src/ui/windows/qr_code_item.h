#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include "ui/windows/qr_code.h"

namespace nivlet {

// Paints |code| into |target| without interpolation: every device pixel takes the colour
// of the module it falls in, so the modules stay sharp at any device pixel ratio. Dark
// modules in black; light ones are left as they are (the card below is white).
void paintQrCode(QPainter& painter, const QRectF& target, const QrModules& code);

// The QR code of |text| as a view item; nothing is drawn when there is no code.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY textChanged)

  public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool hasCode() const { return code_.has_value(); }
    void paint(QPainter* painter) override;

  signals:
    void textChanged();

  private:
    QString text_;
    std::optional<QrModules> code_;
};

}  // namespace nivlet
