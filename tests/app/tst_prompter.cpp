// The real question box behind Prompter::ask: one button per label in order,
// the index of the one pressed comes back, and Escape answers the last.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "app/prompter.h"

using namespace stonehaven;

// Answers a real QMessageBox from inside its own modal loop. Each data row names an input and the
// index it must give, and ask() plays that input once. QtPrompter::ask blocks until the box is
// answered, so the input is queued on a timer before the call, and what the callback saw is kept
// in locals that are compared after the call returns.
class TestPrompter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ask_data();
    void ask();
};

void TestPrompter::ask_data() {
    QTest::addColumn<QString>("press");  // a button's label, or "escape" / "enter"
    QTest::addColumn<int>("answer");

    QTest::newRow("first button") << QStringLiteral("&Apply") << 0;
    QTest::newRow("middle button") << QStringLiteral("&Discard") << 1;
    QTest::newRow("last button") << QStringLiteral("Go &Back") << 2;
    QTest::newRow("Escape answers the last") << QStringLiteral("escape") << 2;
    QTest::newRow("Enter presses the first") << QStringLiteral("enter") << 0;
}

void TestPrompter::ask() {
    QFETCH(QString, press);
    QFETCH(int, answer);

    const QStringList labels = {QStringLiteral("&Apply"), QStringLiteral("&Discard"), QStringLiteral("Go &Back")};
    QStringList seen;
    QString seen_text;
    // The zero timer fires only once an event loop runs, here the one ask starts for the box.
    // Capturing by reference holds because the locals outlive the call to ask.
    QTimer::singleShot(0, this, [&] {
        // Wait inside the callback until the box is up.
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Text and labels are copied out while the box is up, since the pointer is not to be used
        // once ask has returned.
        seen_text = box->text();
        for (QAbstractButton* button : box->buttons()) seen << button->text();
        if (press == QStringLiteral("escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (press == QStringLiteral("enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            for (QAbstractButton* button : box->buttons()) {
                // Labels are compared with their ampersand, so a data row must spell "Go &Back",
                // not "Go Back".
                if (button->text() == press) button->click();
            }
        }
    });
    QtPrompter prompter;
    QWidget owner;
    const int got = prompter.ask(&owner, QStringLiteral("Go on?"), QStringLiteral("Question"), labels);
    QCOMPARE(got, answer);
    QCOMPARE(seen_text, QStringLiteral("Go on?"));
    QCOMPARE(seen.size(), 3);
    // Membership is enough here: the returned index proves the order, for example 2 for "Go
    // &Back".
    for (const QString& label : labels) QVERIFY2(seen.contains(label), qPrintable(label));
}

QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
