/*
 * Reads the command line and runs the main window. start() checks for the embedding switches
 * first, then takes only the image name from the parsed result, and opens that image once the
 * event loop is running.
 */
#include "app/editor_app.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "app/editor_dlg.h"
#include "app/file_names.h"
#include "app/prompter.h"

namespace stonehaven {

namespace {

// A leading slash marks a switch only on Windows; elsewhere it begins an absolute path such as
// /home/me/game.smc.
bool is_switch(const QString& argument) {
#ifdef Q_OS_WIN
    if (argument.startsWith(QLatin1Char('/'))) return true;
#endif
    return argument.startsWith(QLatin1Char('-'));
}

}  // namespace

bool has_embedding_switch(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        // Only one leading character is dropped, so --Embedding leaves -Embedding and does not
        // match. The whole word must match, so an absolute path is not mistaken for a switch just
        // because it starts with a slash.
        const QStringView name = QStringView(argument).mid(1);
        if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString image_argument(const QStringList& arguments) {
    return parse_command_line(QStringList{QCoreApplication::applicationName()} + arguments).image;
}

EditorCommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-Embedding" is one word, not the letters of seven switches.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("The StoneHaven Text Editor: opens IMAGE (a ROM image file) if one is given."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("The ROM image to open."),
                                 QStringLiteral("[IMAGE]"));
    // A switch the parser does not know is no error here: start-up ignores it.
    parser.parse(arguments);

    EditorCommandLine command_line;
    // Version is tested before help, so giving both prints the version. The image is still filled
    // in below in either case.
    if (parser.isSet(version)) {
        command_line.action = EditorCommandLine::Action::kVersion;
        command_line.output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                              QCoreApplication::applicationVersion() + QLatin1Char('\n');
    } else if (parser.isSet(help)) {
        command_line.action = EditorCommandLine::Action::kHelp;
        command_line.output = parser.helpText();
    }
    for (const QString& argument : parser.positionalArguments()) {
        // Words after a bare -- count as positional even with a dash: for "-- -x game.smc" this
        // passes over -x and takes game.smc.
        if (!argument.isEmpty() && !is_switch(argument)) {
            command_line.image = argument;
            break;
        }
    }
    return command_line;
}

CEditorApp::CEditorApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CEditorApp::start() {
    // Both helpers below expect the arguments without the program's name.
    const QStringList words = arguments().mid(1);
    if (has_embedding_switch(words)) return 0;
    QString image = image_argument(words);
    if (!image.isEmpty() && !QFileInfo::exists(image)) {
        // Open says nothing about a file that is not there; the terminal does.
        std::fprintf(stderr, "stonehaven-editor: there is no file %s\n", file_system_path(image).c_str());
        // With the name cleared, the window still opens, but empty.
        image.clear();
    }
    // Declared before the window that uses it, so it is destroyed after it.
    QtPrompter prompter;
    CEditorDlg window(prompter);
    window.show();
    if (!image.isEmpty()) {
        // A zero timer fires only once exec() below is processing events, so the window is already
        // shown when opening starts and may raise messages. The image name is copied because the
        // call comes later; the window can be captured by reference because it lives until exec()
        // returns.
        QTimer::singleShot(0, &window,
                           [&window, image] { window.open_path(image, CEditorDlg::OpenSource::kCommandLine); });
    }
    return exec();
}

}  // namespace stonehaven
