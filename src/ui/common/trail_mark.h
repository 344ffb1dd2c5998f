#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>

class QPainter;

namespace nivlet {

// Whether the mark's tip is a filled dot or a ring (the tray icon while paused).
enum class TipFill { solid, hollow };

// Draws the mark (an arc, the trail, ending near a dot, the tip) into the square of side
// min(width, height) at the top left of |frame|.
void paintTrailMark(QPainter& painter, const QRectF& frame, const QColor& trail, const QColor& tip,
                    TipFill fill = TipFill::solid);

// The mark as a Qt Quick item (TrailMark in QML).
class TrailMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(TrailMark)
    Q_PROPERTY(QColor trail READ trail WRITE setTrail NOTIFY trailChanged)
    Q_PROPERTY(QColor tip READ tip WRITE setTip NOTIFY tipChanged)
    Q_PROPERTY(bool hollowTip READ hollowTip WRITE setHollowTip NOTIFY hollowTipChanged)

  public:
    explicit TrailMarkItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor trail() const { return trail_; }
    QColor tip() const { return tip_; }
    bool hollowTip() const { return hollowTip_; }
    void setTrail(const QColor& c);
    void setTip(const QColor& c);
    void setHollowTip(bool v);

  signals:
    void trailChanged();
    void tipChanged();
    void hollowTipChanged();

  private:
    QColor trail_;
    QColor tip_;
    bool hollowTip_ = false;
};

}  // namespace nivlet
