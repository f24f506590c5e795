// Start-up: the embedding and automation switches end the program at once;
// an image named on the command line is opened as File > Open opens it, and
// anything else on the command line is ignored.
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/editor_app.h"
#include "app/editor_dlg.h"
#include "app_test_support.h"
#include "rom/messages.h"

using namespace stonehaven;

namespace {

// What the real program prints with `argument` and no display; empty, with
// the test failed, when it does not end by itself successfully.
QByteArray output_without_display(const QString& argument) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these three variables gone the child is given no Qt platform by name and no X11 or
    // Wayland display, so the answer has to be printed before anything that needs a screen is set
    // up.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(EDITOR_PROGRAM), {argument});
    // The wait is limited to 60 seconds, so a program that stays in its event loop fails the test
    // instead of hanging it. One that overruns is killed before the failure is reported.
    const bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    if (!ended || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        // qFail records the failure but does not leave the calling test function. The caller goes
        // on with the empty array returned next and runs its own comparison on it.
        QTest::qFail("the program did not end by itself successfully", __FILE__, __LINE__);
        return {};
    }
    return program.readAllStandardOutput();
}

}  // namespace

// The cases come in three kinds: argument functions called directly, the built program started as
// a child process, and a CEditorApp built inside the test itself. A function ending in _data fills
// the rows that Qt Test feeds one at a time to the function of the same name without that ending.
class TestEditorApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and again before each data row, so no row sees
    // settings that an earlier one left behind.
    void init() { testing::use_test_settings(); }
    void switch_check_data();
    void switch_check();
    void switch_ends_the_program_data();
    void switch_ends_the_program();
    void image_argument_data();
    void image_argument();
    void file_name_opens_it_data();
    void file_name_opens_it();
    void version_needs_no_display();
    void command_line_data();
    void command_line();
    void help_is_printed();
};

// The rows fix the rule: one sign, / or -, then exactly Embedding or Automation in any letter
// case, at any place in the list. "--Embedding", "/Embeddings" and "-Automat" each break it in one
// point and so do not count.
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
    QTest::newRow("after a file name") << QStringList{QStringLiteral("rom.smc"), QStringLiteral("/automation")} << true;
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
    // The offscreen platform lets the real program run on a machine without a screen. This test is
    // about ending, so the platform is given here, unlike in output_without_display, which takes
    // it away.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(EDITOR_PROGRAM), arguments);
    // Checked apart from the wait below, so that a program that cannot be started is not reported
    // as one that kept running.
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    QVERIFY2(ended, "the program kept running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Arguments beginning with a dash and empty ones are passed over, and the first that remains is
// the image: {"-x", "dir/rom.sfc"} gives "dir/rom.sfc". When nothing remains the result is an
// empty string.
void TestEditorApp::image_argument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("image");

    QTest::newRow("nothing") << QStringList{} << QString();
    QTest::newRow("a file name") << QStringList{QStringLiteral("rom.smc")} << QStringLiteral("rom.smc");
    QTest::newRow("after a switch") << QStringList{QStringLiteral("-x"), QStringLiteral("dir/rom.sfc")}
                                    << QStringLiteral("dir/rom.sfc");
    QTest::newRow("the first of two") << QStringList{QStringLiteral("a.smc"), QStringLiteral("b.smc")}
                                      << QStringLiteral("a.smc");
    QTest::newRow("switches only") << QStringList{QStringLiteral("--x"), QStringLiteral("-y")} << QString();
    QTest::newRow("an empty argument") << QStringList{QString(), QStringLiteral("rom.smc")}
                                       << QStringLiteral("rom.smc");
}

void TestEditorApp::image_argument() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, image);
    // The namespace must be written out, because inside this member function the plain name finds
    // the test's own image_argument, which takes no arguments.
    QCOMPARE(stonehaven::image_argument(arguments), image);
}

void TestEditorApp::file_name_opens_it_data() {
    QTest::addColumn<QByteArray>("bytes");  // the named file's; null: there is no such file
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("message");  // the message box shown, empty for none

    QTest::newRow("an image") << testing::to_qbytes(sample::build_sample_image(false)) << true << QString();
    QTest::newRow("not an image") << QByteArray(4096, 'x') << false
                                  << QString::fromLatin1(messages::kBadRomText.data(),
                                                         static_cast<qsizetype>(messages::kBadRomText.size()));
    // A default-built QByteArray is null, which the test tells apart from one that is merely
    // empty: for null it creates no file. Start-up then stays without an image and shows no
    // message.
    QTest::newRow("no such file") << QByteArray() << false << QString();
}

// The real start-up on a file name: the window opens it once shown, with File >
// Open's own messages in real message boxes, which the test reads and closes.
void TestEditorApp::file_name_opens_it() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(QString, message);

    // Opening an image makes its folder the current directory. The old one is kept and set again
    // after the run, so that later rows do not start inside a temporary folder that has been
    // deleted.
    const QString start_folder = QDir::currentPath();
    QTemporaryDir dir(testing::temp_base());
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("named.smc"));
    if (!bytes.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // The application object keeps referring to argc and argv, so the two byte arrays, the pointer
    // array and the count are locals declared before it and outlive it. The array ends with a null
    // pointer, as a real argv does.
    QByteArray program("stonehaven-editor");
    QByteArray rom = QFile::encodeName(path);
    char* argv[] = {program.data(), rom.data(), nullptr};
    int argc = 2;
    CEditorApp app(argc, argv);

    QStringList shown;
    QString title;
    // Starts as the opposite of what the row expects, so the comparison at the end fails if the
    // check never reaches the window to read the true state.
    bool rom_loaded = !loaded;
    int windows = 0;
    bool waited = false;
    // Runs after the window shows; once more after the open the start-up asked
    // for, which runs next; and while a message box of that open is up.
    std::function<void()> check = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            shown << box->text();
            // Closing the box lets the open that is waiting on it go on. The check then queues
            // itself again, to find either a further box or the window.
            box->done(QMessageBox::Ok);
            QTimer::singleShot(0, &app, check);
            return;
        }
        // The first pass that finds no box only sets the flag and queues another pass, because the
        // file is opened after the window shows. A later pass without a box may read the window's
        // state.
        if (!std::exchange(waited, true)) {
            QTimer::singleShot(0, &app, check);
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<CEditorDlg*>(widget);
            if (window == nullptr || !window->isVisible()) continue;
            ++windows;
            title = testing::shown_title(*window);
            rom_loaded = window->rom_open();
            // Closing the window is what ends the event loop inside app.start(), so the title and
            // the loaded state have to be read before this.
            window->close();
        }
        // With no visible editor window there is nothing to close and the loop would go on. Exit
        // code 1 ends it and makes the comparison of app.start() with 0 fail.
        if (windows == 0) QCoreApplication::exit(1);
    };
    QTimer::singleShot(0, &app, check);
    QCOMPARE(app.start(), 0);
    QDir::setCurrent(start_folder);
    QCOMPARE(windows, 1);
    QCOMPARE(rom_loaded, loaded);
    QCOMPARE(title, loaded ? testing::loaded_title(QStringLiteral("named.smc"))
                           : QStringLiteral("StoneHaven Text Editor 3.0 - No File Loaded"));
    QCOMPARE(shown, message.isEmpty() ? QStringList{} : QStringList{message});
}

// --version and --help are answered before a window opens: without a display too.
void TestEditorApp::version_needs_no_display() {
    QCOMPARE(output_without_display(QStringLiteral("--version")), QByteArray("stonehaven-editor 3.0\n"));
}

// The actions travel through the table as int, so the enum needs no registration with Qt's
// meta-type system. The image column is filled even where the action is not to run, as in
// "--version after an image".
void TestEditorApp::command_line_data() {
    QTest::addColumn<QStringList>("arguments");  // after the program's name
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("image");

    const int run = int(EditorCommandLine::Action::kRun);
    const int version = int(EditorCommandLine::Action::kVersion);
    const int help = int(EditorCommandLine::Action::kHelp);
    QTest::newRow("nothing") << QStringList{} << run << QString();
    QTest::newRow("an image") << QStringList{QStringLiteral("game.smc")} << run << QStringLiteral("game.smc");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version << QString();
    QTest::newRow("--version after an image") << QStringList{QStringLiteral("game.smc"), QStringLiteral("--version")}
                                              << version << QStringLiteral("game.smc");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << help << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << help << QString();
    QTest::newRow("both: the version wins")
        << QStringList{QStringLiteral("--help"), QStringLiteral("--version")} << version << QString();
    // Switches it does not know are left to start-up, which ignores them.
    QTest::newRow("an unknown switch") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("game.smc")} << run
                                       << QStringLiteral("game.smc");
    QTest::newRow("the embedding switch is one word") << QStringList{QStringLiteral("-Embedding")} << run << QString();
}

void TestEditorApp::command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, image);
    // The parser expects the whole command line with the program's name in front, so the name is
    // put before the row's arguments.
    const EditorCommandLine parsed = parse_command_line(QStringList{QStringLiteral("stonehaven-editor")} + arguments);
    QCOMPARE(int(parsed.action), action);
    QCOMPARE(parsed.image, image);
    // Text to print goes with the version and help actions and is absent for a plain run, so both
    // directions are checked in one comparison.
    QCOMPARE(parsed.output.isEmpty(), parsed.action == EditorCommandLine::Action::kRun);
}

// --help names the image argument and both switches.
void TestEditorApp::help_is_printed() {
    const QString help = QString::fromLocal8Bit(output_without_display(QStringLiteral("--help")));
    QVERIFY2(help.startsWith(QStringLiteral("Usage: ")), qPrintable(help));
    for (const char* word : {"[IMAGE]", "--help", "--version", "ROM image"}) {
        QVERIFY2(help.contains(QString::fromLatin1(word)), word);
    }
}

// The APPLESS form creates no application object. file_name_opens_it builds its own CEditorApp for
// each row, and Qt allows one application object at a time.
QTEST_APPLESS_MAIN(TestEditorApp)
#include "tst_editor_app.moc"
