#pragma once

#include <QAbstractButton>

namespace tw {

// An on/off switch: a checkable button drawn as a track with a sliding knob. It toggles on
// click and on Space, as any checkable button does.
class SwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawFocusRing(QPainter& painter, const QRect& track, qreal radius);
};

} // namespace tw
