// stonehaven-editor: the StoneHaven Text Editor's desktop window.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "app/editor_app.h"

int main(int argc, char** argv) {
    // The names under which the editor keeps its settings.
    QCoreApplication::setOrganizationName(QStringLiteral("StoneHaven"));
    QCoreApplication::setApplicationName(QStringLiteral("stonehaven-editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(STONEHAVEN_VERSION));
    {
        // --version and --help are answered before any window opens, by a
        // core application that needs no display.
        const QCoreApplication core(argc, argv);
        const stonehaven::EditorCommandLine command_line = stonehaven::parse_command_line(core.arguments());
        if (command_line.action != stonehaven::EditorCommandLine::Action::kRun) {
            std::fputs(command_line.output.toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    stonehaven::CEditorApp app(argc, argv);
    return app.start();
}
