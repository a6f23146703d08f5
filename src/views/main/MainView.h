#pragma once

#include <QWidget>

class QLabel;

namespace tw {

class AppModel;

// The main screen once signed in. For now it shows the bridge's one-line state; the server
// list and detail take its place.
class MainView : public QWidget {
    Q_OBJECT

public:
    explicit MainView(AppModel& model, QWidget* parent = nullptr);

    QString summary() const;

private:
    AppModel& m_model;
    QLabel* m_summary;
};

} // namespace tw
