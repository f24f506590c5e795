// Start-up: the embedding and automation switches end the program at once;
// anything else on the command line is ignored and the window starts with no
// ROM loaded.
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include "app/editor_app.h"
#include "app/editor_dlg.h"

using namespace stonehaven;

class TestEditorApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switch_check_data();
    void switch_check();
    void switch_ends_the_program_data();
    void switch_ends_the_program();
    void file_name_opens_nothing();
};

void TestEditorApp::switch_check_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");

    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("/Embedding") << QStringList{QStringLiteral("/Embedding")} << true;
    QTest::newRow("-Embedding") << QStringList{QStringLiteral("-Embedding")} << true;
    QTest::newRow("/Automation") << QStringList{QStringLiteral("/Automation")} << true;
    QTest::newRow("-Automation") << QStringList{QStringLiteral("-Automation")} << true;
    QTest::newRow("any letter case") << QStringList{QStringLiteral("-eMBEDDING")} << true;
    QTest::newRow("upper case") << QStringList{QStringLiteral("/AUTOMATION")} << true;
    QTest::newRow("after a file name") << QStringList{QStringLiteral("rom.smc"), QStringLiteral("/automation")}
                                       << true;
    QTest::newRow("a file name") << QStringList{QStringLiteral("rom.smc")} << false;
    QTest::newRow("without a switch sign") << QStringList{QStringLiteral("Embedding")} << false;
    QTest::newRow("two dashes") << QStringList{QStringLiteral("--Embedding")} << false;
    QTest::newRow("longer word") << QStringList{QStringLiteral("/Embeddings")} << false;
    QTest::newRow("shorter word") << QStringList{QStringLiteral("-Automat")} << false;
    QTest::newRow("other switches") << QStringList{QStringLiteral("/dde"), QStringLiteral("/p"),
                                                   QStringLiteral("-Unregister")}
                                    << false;
}

void TestEditorApp::switch_check() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, ends);
    QCOMPARE(has_embedding_switch(arguments), ends);
}

void TestEditorApp::switch_ends_the_program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-Embedding") << QStringList{QStringLiteral("-Embedding")};
    QTest::newRow("a file name and /AUTOMATION")
        << QStringList{QStringLiteral("rom.smc"), QStringLiteral("/AUTOMATION")};
}

// The real program with the switch ends by itself, successfully, without
// waiting for anyone to close a window.
void TestEditorApp::switch_ends_the_program() {
    QFETCH(QStringList, arguments);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(EDITOR_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    QVERIFY2(ended, "the program kept running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestEditorApp::file_name_opens_nothing() {
    QByteArray program("stonehaven-editor");
    QByteArray rom("some-rom.smc");
    char* argv[] = {program.data(), rom.data(), nullptr};
    int argc = 2;
    CEditorApp app(argc, argv);

    QString title;
    bool rom_loaded = true;
    int windows = 0;
    QTimer::singleShot(0, &app, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<CEditorDlg*>(widget);
            if (window == nullptr || !window->isVisible()) continue;
            ++windows;
            title = window->windowTitle();
            rom_loaded = window->rom_open();
            window->reject();
        }
        if (windows == 0) QCoreApplication::exit(1);
    });
    QCOMPARE(app.start(), 0);
    QCOMPARE(windows, 1);
    QCOMPARE(title, QStringLiteral("StoneHaven Text Editor 3.0 - No File Loaded"));
    QVERIFY(!rom_loaded);
}

QTEST_APPLESS_MAIN(TestEditorApp)
#include "tst_editor_app.moc"
