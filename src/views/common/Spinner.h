#pragma once

#include "views/common/ViewStyle.h"

#include <QBasicTimer>
#include <QWidget>

namespace tw {

// A small indeterminate progress indicator: a ring of fading spokes that turns while it is
// visible and costs nothing while hidden.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(ControlSize size = ControlSize::regular, QWidget* parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ControlSize m_size;
    QBasicTimer m_timer;
    int m_step = 0;
};

} // namespace tw
