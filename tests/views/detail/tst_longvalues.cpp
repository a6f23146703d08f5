// Values from the configuration file longer than a field takes, through the main window: the
// field shows their start and refuses edits, and a save after edits elsewhere writes them whole.
#include "ModelFixture.h"
#include "WidgetTexts.h"
#include "core/config/ConfigStore.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/TextLimit.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/detail/ServerDetailView.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"
#include "views/signin/RootView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QtTest/QTest>

using namespace tw;

namespace {

const QString longServer = QStringLiteral("long");

// A value of `size` characters whose cut would show: every character tells its place.
QString valueOfLength(qsizetype size) {
    QString value;
    value.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
        value += QChar(char16_t(u'a' + i % 26));
    return value;
}

bool overLimitNoteShown(const QWidget& window) {
    const QString said = TextLimit::said(TextLimit::Refusal::overLimit, TextLimit::characters,
                                         TextLimit::fileAdvice());
    return test::shownTexts(window).contains(said);
}

QWidget* shownFieldNamed(const QWidget& pane, const QString& name) {
    for (QWidget* widget : pane.findChildren<QWidget*>()) {
        // A row's value is named by its variable too: "Value of BIG".
        const QString said = widget->accessibleName();
        if ((said == name || said.startsWith(name + QStringLiteral(" of "))) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class TestLongValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valueFromTheFileIsSavedWhole_data();
    void valueFromTheFileIsSavedWhole();
};

void TestLongValues::valueFromTheFileIsSavedWhole_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("variable") << QStringLiteral("Value");
    QTest::newRow("argument") << QStringLiteral("Arguments");
    QTest::newRow("command") << QStringLiteral("Command");
}

// A megabyte in the file; the user clicks into its field, copies it all, presses End, Backspace
// and a letter, pastes, then edits the title and presses Ctrl+S: the file still holds the whole
// value.
void TestLongValues::valueFromTheFileIsSavedWhole() {
    QFETCH(QString, field);
    const QString value = valueOfLength(1'000'000);
    ServerConfig entry = test::localServer();
    if (field == u"Value")
        entry.env = StringMap{{QStringLiteral("BIG"), value}};
    else if (field == u"Arguments")
        entry.args = {QStringLiteral("--serve"), value, QStringLiteral("--quiet")};
    else
        entry.command = value;
    test::ModelFixture fixture;
    AppModel& model = fixture.start(test::ModelFixture::configWith({{longServer, entry}}));
    MainWindow window(model, fixture.windows);
    window.resize(MainWindow::defaultFrame);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* main = qobject_cast<MainView*>(window.rootView()->pane());
    QVERIFY(main);
    main->sidebar()->setCurrentIndex(
        main->sidebarModel()->indexOf(SidebarItem::server(longServer)));
    auto* pane = qobject_cast<ServerDetailView*>(main->content());
    QVERIFY(pane);

    QWidget* input = shownFieldNamed(*pane, field);
    QVERIFY(input);
    QTest::mouseClick(input, Qt::LeftButton);
    // Selected and copied whole, it is copied whole: not the start the field shows.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY2(copied.size() >= value.size() && copied.contains(value),
             qPrintable(QString::number(copied.size())));
    QTest::keyClick(input, Qt::Key_End);
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, QStringLiteral("x"));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!model.isDirty());

    auto* title = qobject_cast<QLineEdit*>(shownFieldNamed(*pane, QStringLiteral("Title")));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton);
    QTest::keyClicks(title, QStringLiteral("Long"));
    QVERIFY(model.isDirty());
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!model.isDirty());

    const ConfigLoadResult saved = ConfigStore(fixture.configPath()).load();
    const ServerConfig written = saved.config.servers.value(longServer);
    QCOMPARE(written.title, std::optional(QStringLiteral("Long")));
    if (field == u"Value")
        QVERIFY(written.env && written.env->value(QStringLiteral("BIG")) == value);
    else if (field == u"Arguments")
        QVERIFY(written.args == entry.args);
    else
        QVERIFY(written.command == value);
    // The field said why it took none of it, and says so still.
    QTRY_VERIFY(overLimitNoteShown(window));
}

QTEST_MAIN(TestLongValues)
#include "tst_longvalues.moc"
