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

class CEditorApp : public QApplication {
    Q_OBJECT

public:
    CEditorApp(int& argc, char** argv);

    // The program's start-up. With the embedding or automation switch it returns
    // at once and shows nothing; everything else on the command line, a file
    // name included, is ignored. Otherwise it runs the main window until it
    // closes. Returns the program's exit status.
    int start();
};

}  // namespace stonehaven
