// The application object: start-up runs the main window as a modal dialog, and
// the program ends when it closes.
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

class CEditorApp : public QApplication {
    Q_OBJECT

public:
    CEditorApp(int& argc, char** argv);

    // The program's start-up. With the embedding or automation switch it returns
    // at once and shows nothing. Otherwise it runs the main window until it
    // closes; an image named on the command line (a file opened from the
    // desktop) is opened once the window shows, as File > Open opens it, with
    // the same messages. Everything else on the command line is ignored.
    // Returns the program's exit status.
    int start();
};

}  // namespace stonehaven
