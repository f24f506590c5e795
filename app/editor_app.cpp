#include "app/editor_app.h"

#include "app/editor_dlg.h"
#include "app/prompter.h"

namespace stonehaven {

bool has_embedding_switch(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QStringView name = QStringView(argument).mid(1);
        if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

CEditorApp::CEditorApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CEditorApp::start() {
    if (has_embedding_switch(arguments().mid(1))) return 0;
    QtPrompter prompter;
    CEditorDlg window(prompter);
    window.exec();
    return 0;
}

}  // namespace stonehaven
