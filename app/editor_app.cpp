#include "app/editor_app.h"

#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "app/editor_dlg.h"
#include "app/file_names.h"
#include "app/prompter.h"

namespace stonehaven {

namespace {

// The real dialogs, with the first open-file dialog answered by the image the
// command line names.
class CommandLinePrompter : public QtPrompter {
public:
    explicit CommandLinePrompter(QString image) : image_(std::move(image)) {}
    QString open_file_name(QWidget* owner, const QString& filter) override {
        if (!image_.isEmpty()) return std::exchange(image_, QString());
        return QtPrompter::open_file_name(owner, filter);
    }

private:
    QString image_;
};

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
        const QStringView name = QStringView(argument).mid(1);
        if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString image_argument(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (!argument.isEmpty() && !is_switch(argument)) return argument;
    }
    return QString();
}

CEditorApp::CEditorApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CEditorApp::start() {
    const QStringList words = arguments().mid(1);
    if (has_embedding_switch(words)) return 0;
    QString image = image_argument(words);
    if (!image.isEmpty() && !QFileInfo::exists(image)) {
        // Open says nothing about a file that is not there; the terminal does.
        std::fprintf(stderr, "stonehaven-editor: there is no file %s\n", file_system_path(image).c_str());
        image.clear();
    }
    CommandLinePrompter prompter(image);
    CEditorDlg window(prompter);
    if (!image.isEmpty()) QTimer::singleShot(0, &window, &CEditorDlg::on_open);
    window.exec();
    return 0;
}

}  // namespace stonehaven
