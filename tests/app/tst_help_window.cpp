// The help window: the guide shown in the program, its links followed inside
// it as a reader follows them (Tab to a link, Enter), back and forward, and the
// real guide the build writes.
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "app/help_file.h"
#include "app/help_window.h"
#include "app_test_support.h"

using namespace stonehaven;
using namespace stonehaven::testing;

namespace {

bool write_page(const QString& path, const QByteArray& html) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(html) == html.size();
}

// A first page whose first link leads to a second page and whose second link
// to a heading far below, by its id, as the guide's contents do.
QByteArray first_page() {
    QByteArray html =
        "<html><head><title>First</title></head><body><h1>First</h1>"
        "<p><a href=\"second.html\">to the second page</a></p>"
        "<p><a href=\"#far\">to the far heading</a></p>";
    for (int i = 0; i < 200; ++i) html += "<p>A paragraph to scroll past.</p>";
    html += "<h2 id=\"far\">Far</h2><p>The end.</p></body></html>";
    return html;
}

}  // namespace

class TestHelpWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void links_are_followed_inside_the_window();
    void the_built_guide_is_shown();
};

void TestHelpWindow::links_are_followed_inside_the_window() {
    QTemporaryDir dir(temp_base());
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.html"));
    QVERIFY(write_page(first, first_page()));
    QVERIFY(write_page(dir.filePath(QStringLiteral("second.html")),
                       "<html><body><h1>Second</h1><p>Arrived.</p></body></html>"));

    QWidget owner;
    CHelpWindow window(&owner);
    window.show_guide(first);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTextBrowser* browser = window.browser();
    QVERIFY(window.isWindow());
    QCOMPARE(browser->source(), QUrl::fromLocalFile(first));
    QVERIFY(browser->toPlainText().startsWith(QStringLiteral("First")));

    // Tab to the first link and Enter: the second page, in the same window.
    browser->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(browser, Qt::Key_Tab);
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("to the second page"));
    QTest::keyClick(browser, Qt::Key_Return);
    QTRY_VERIFY(browser->toPlainText().startsWith(QStringLiteral("Second")));
    QCOMPARE(browser->source().fileName(), QStringLiteral("second.html"));
    // Alt+Left goes back, Alt+Right forward again.
    QTest::keyClick(browser, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(browser->toPlainText().startsWith(QStringLiteral("First")));
    QTest::keyClick(browser, Qt::Key_Right, Qt::AltModifier);
    QTRY_VERIFY(browser->toPlainText().startsWith(QStringLiteral("Second")));
    QTest::keyClick(browser, Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(browser->toPlainText().startsWith(QStringLiteral("First")));

    // The second link: the heading far below comes into view.
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    browser->setFocus(Qt::OtherFocusReason);
    for (int tabs = 0; tabs < 3 && browser->textCursor().selectedText() != QStringLiteral("to the far heading");
         ++tabs) {
        QTest::keyClick(browser, Qt::Key_Tab);
    }
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("to the far heading"));
    QTest::keyClick(browser, Qt::Key_Return);
    QTRY_VERIFY(browser->verticalScrollBar()->value() > 0);
    QCOMPARE(browser->source().fragment(), QStringLiteral("far"));

    // Shown again, the guide starts at its start.
    window.show_guide(first);
    QCOMPARE(browser->source(), QUrl::fromLocalFile(first));
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    QVERIFY(!browser->isBackwardAvailable());
}

// The guide the build writes beside the editor opens without a missing
// picture or style, with its own contents links.
void TestHelpWindow::the_built_guide_is_shown() {
    const QString guide = QStringLiteral(EDITOR_HELP_FILE);
    if (!QFileInfo::exists(guide)) QSKIP("the help file is not built");
    QWidget owner;
    CHelpWindow window(&owner);
    window.show_guide(guide);
    QTextBrowser* browser = window.browser();
    QVERIFY(browser->toPlainText().contains(QStringLiteral("StoneHaven Text Editor")));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Keys to know")));
    // Every contents link leads to a heading of the page.
    const QString html = QString::fromUtf8(read_bytes(guide));
    for (const char* anchor : {"keys", "menus", "applying", "memory"}) {
        QVERIFY2(html.contains(QStringLiteral("href=\"#%1\"").arg(QString::fromLatin1(anchor))), anchor);
        QVERIFY2(html.contains(QStringLiteral("id=\"%1\"").arg(QString::fromLatin1(anchor))), anchor);
    }
}

QTEST_MAIN(TestHelpWindow)
#include "tst_help_window.moc"
