// stonehaven-editor: the StoneHaven Text Editor's desktop window.
#include <cstdio>
#include <cstring>

#include "app/editor_app.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("stonehaven-editor " STONEHAVEN_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::puts("Usage: stonehaven-editor [IMAGE]\n"
                      "The StoneHaven Text Editor: opens IMAGE (a ROM image file) if one is given.\n"
                      "\n"
                      "  --help     Print this help and exit\n"
                      "  --version  Print the version and exit");
            return 0;
        }
    }
    stonehaven::CEditorApp app(argc, argv);
    return app.start();
}
