// The application object and the command line: start-up shows the main
// window, and the program ends when it closes.
#pragma once

#include <QApplication>
#include <QStringList>

namespace stonehaven {

// Whether the command line (arguments after the program's name) asks the
// program to start embedded in another program or as an automation server:
// "/Embedding", "-Embedding", "/Automation" or "-Automation", in any letter case.
bool has_embedding_switch(const QStringList& arguments);

// The image the command line (arguments after the program's name) names: its
// first argument that is not a switch, empty when there is none.
QString image_argument(const QStringList& arguments);

// What the command line asks of the editor.
struct EditorCommandLine {
    enum class Action {
        kRun,      // start the window, opening `image` when there is one
        kVersion,  // print `output` and end
        kHelp,     // print `output` and end
    };
    Action action = Action::kRun;
    QString image;
    QString output;
};

// Reads the command line (the program's name first): --version and --help
// (-h) win over everything else; any other switch is left to start-up, which
// ignores what it does not know.
EditorCommandLine parse_command_line(const QStringList& arguments);

class CEditorApp : public QApplication {
    Q_OBJECT

public:
    CEditorApp(int& argc, char** argv);

    // The program's start-up. With the embedding or automation switch it returns
    // at once and shows nothing. Otherwise it shows the main window and runs
    // until it closes; an image named on the command line (a file opened from
    // the desktop) is opened once the window shows, as File > Open opens it,
    // with the same messages. Everything else on the command line is ignored.
    // Returns the program's exit status.
    int start();
};

}  // namespace stonehaven
