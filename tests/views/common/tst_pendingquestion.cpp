/*
 * Takes a question through the ways it can end and checks which answer ran, which value is left
 * and what is asked next. Asker holds the optional value; its PendingQuestion reads that value
 * through one callback and opens a message box through the other. Both happen on follow(), so a
 * changed value has no effect on the open question until follow() is called. The answers write to
 * a list owned by the test, which can therefore still be read after the view is deleted.
 */
#include "WidgetTexts.h"
#include "views/common/Confirmation.h"
#include "views/common/PendingQuestion.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QtTest>

using tw::PendingQuestion;

namespace {

// A view asking about a value pending in it, as the views ask about the model's. What its
// answers did goes to `acts`, which outlives it.
class Asker : public QWidget {
public:
    explicit Asker(QStringList& acts)
        : acts(acts)
        , question([this] { return value; },
                   [this](const PendingQuestion::Answer& answer) { return ask(answer); }) {}

    // Stores before following, because follow() reads the value back through the callback given in
    // the constructor.
    void set(std::optional<QString> next) {
        value = std::move(next);
        question.follow();
    }
    // Null while no question is open, since qobject_cast passes a null dialog through.
    QMessageBox* box() const { return qobject_cast<QMessageBox*>(question.dialog()); }

    std::optional<QString> value;
    // What its action leaves pending.
    std::optional<QString> afterTaking;
    QStringList& acts;
    // Declared after the value its callbacks read, so it is built later and destroyed earlier than
    // that value.
    PendingQuestion question;

private:
    QDialog* ask(const PendingQuestion::Answer& answer) {
        // Copied, as the value may change while the box is open and both answers must still name
        // what was asked. The dereference has no check: ask() may run only while a value is
        // pending.
        const QString asked = *value;
        return tw::Confirmation::open(this, {"Take " + asked + "?", "It is yours then.", "Take"},
                                      answer([this, asked] {
                                          // Logged before set(), which may open the next question
                                          // from inside this answer. With nothing in afterTaking,
                                          // the same call clears the value.
                                          acts << "take " + asked;
                                          set(afterTaking);
                                      }),
                                      answer([this, asked] {
                                          acts << "cancel " + asked;
                                          set(std::nullopt);
                                      }));
    }
};

// Closing the window and dismissing count as Cancel. The ways from clearedFirst on run neither
// answer, so they leave the list empty.
enum class Way {
    take,
    cancel,
    windowClosed,
    dismissed,
    clearedFirst,
    closedByTheView,
    replaced,
    answeredAfterTheValueChanged,
    viewDestroyed
};

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPendingQuestion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waysOut_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QStringList>("acted");
        QTest::addColumn<std::optional<QString>>("left");
        // The question open afterwards; empty for none.
        QTest::addColumn<QString>("asking");
        // Typed, because a bare std::nullopt would not match the type of the "left" column.
        const std::optional<QString> none;
        QTest::newRow("its action") << Way::take << QStringList{"take a"} << none << "";
        QTest::newRow("its Cancel") << Way::cancel << QStringList{"cancel a"} << none << "";
        QTest::newRow("its window closed")
            << Way::windowClosed << QStringList{"cancel a"} << none << "";
        QTest::newRow("dismissed") << Way::dismissed << QStringList{"cancel a"} << none << "";
        QTest::newRow("the value cleared first")
            << Way::clearedFirst << QStringList() << none << "";
        // Closed while its value is still pending: asked again at the next follow.
        QTest::newRow("closed by the view")
            << Way::closedByTheView << QStringList() << std::optional<QString>("a") << "Take a?";
        QTest::newRow("another value in its place")
            << Way::replaced << QStringList() << std::optional<QString>("b") << "Take b?";
        QTest::newRow("answered after the value changed")
            << Way::answeredAfterTheValueChanged << QStringList() << std::optional<QString>("b")
            << "Take b?";
        QTest::newRow("the view destroyed while it is open")
            << Way::viewDestroyed << QStringList() << none << "";
    }

    void waysOut() {
        QFETCH(Way, way);
        QFETCH(QStringList, acted);
        QFETCH(std::optional<QString>, left);
        QFETCH(QString, asking);
        QStringList acts;
        auto* asker = new Asker(acts);
        asker->show();
        asker->set("a");
        // Turns null when the box is deleted, so the test can watch for that without holding a
        // dangling pointer.
        const QPointer<QMessageBox> first = asker->box();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->text(), "Take a?");
        // Following the same value keeps its question.
        asker->question.follow();
        // Compares the object and not its text: a box reopened with the same words would fail
        // here.
        QCOMPARE(asker->box(), first.data());

        switch (way) {
        case Way::take:
            tw::test::buttonNamed(*first, "Take")->click();
            break;
        case Way::cancel:
            first->button(QMessageBox::Cancel)->click();
            break;
        case Way::windowClosed:
            QVERIFY(first->close());
            break;
        case Way::dismissed:
            asker->question.dismiss();
            break;
        case Way::clearedFirst:
            asker->set(std::nullopt);
            break;
        case Way::closedByTheView:
            asker->question.close();
            // The question lets go of the box at once, while the deletion of the box itself is
            // only awaited further down.
            QVERIFY(!asker->box());
            break;
        case Way::replaced:
            asker->set("b");
            break;
        case Way::answeredAfterTheValueChanged:
            // The answer comes before the view has followed the change.
            asker->value = "b";
            // The value was written past set(), so this box still asks about "a" while "b" is
            // pending. Had its answer run, the list would hold "take a" and set() would have
            // cleared "b".
            tw::test::buttonNamed(*first, "Take")->click();
            break;
        case Way::viewDestroyed:
            delete asker;
            // The box goes with its parent view. The checks after the switch use the view, hence
            // the early return.
            QVERIFY(!first);
            QCOMPARE(acts, acted);
            return;
        }
        // A view follows whenever the value may have changed.
        asker->question.follow();
        QCOMPARE(acts, acted);
        QCOMPARE(asker->value, left);
        // Retried with the event loop running, because an answered or closed box may be deleted
        // later than the call that ended it.
        QTRY_VERIFY(!first);
        QCOMPARE(asker->box() ? asker->box()->text() : QString(), asking);
        if (asker->box())
            QVERIFY(asker->box()->isVisible());
        delete asker;
        // Two of the rows that reach this point still have a question open; deleting the view must
        // not count as a Cancel for it.
        QCOMPARE(acts, acted);
    }

    // An answer that leaves another value pending opens its question at once; the answered
    // one closes by itself.
    void anAnswerMayAskAgain() {
        // Declared before the view, so it is destroyed after the view that refers to it.
        QStringList acts;
        Asker asker(acts);
        asker.show();
        asker.afterTaking = "b";
        asker.set("a");
        const QPointer<QMessageBox> first = asker.box();
        QVERIFY(first);
        // The click runs the whole chain before it returns: "take a" is logged, set() stores "b"
        // and follow() opens its box. That is why the next checks need no waiting.
        tw::test::buttonNamed(*first, "Take")->click();
        QCOMPARE(acts, QStringList{"take a"});
        QVERIFY(asker.box());
        QVERIFY(asker.box() != first.data());
        QCOMPARE(asker.box()->text(), "Take b?");
        // Only the answered box goes; the new one must stay visible after the event loop has run.
        QTRY_VERIFY(!first);
        QVERIFY(asker.box()->isVisible());
    }
};

QTEST_MAIN(TestPendingQuestion)
#include "tst_pendingquestion.moc"
