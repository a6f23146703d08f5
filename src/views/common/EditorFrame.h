#pragma once

#include <QWidget>

namespace tw {

// The rounded, outlined box a multi-line text editor sits in. Its edge shows the focus of
// what it holds as a text field's edge does.
class EditorFrame final : public QWidget {
public:
    explicit EditorFrame(QWidget* parent = nullptr);
    ~EditorFrame() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tw
