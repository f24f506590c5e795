// stonehaven-editor: the StoneHaven Text Editor's desktop window.
#include "app/editor_app.h"

int main(int argc, char** argv) {
    stonehaven::CEditorApp app(argc, argv);
    return app.start();
}
