// stonehaven-text: the editor's operations from the command line, for scripting
// and batch work. This file only runs the command table; cli/*_commands.cpp
// register and do the work.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "platform/platform_file.h"

namespace {

using Family = void (*)(stonehaven::cli::CommandRegistry&);

constexpr Family kFamilies[] = {
    stonehaven::cli::register_read_commands,
    stonehaven::cli::register_write_commands,
    stonehaven::cli::register_history_commands,
    stonehaven::cli::register_tool_commands,
    stonehaven::cli::register_space_commands,
    stonehaven::cli::register_patch_commands,
#ifdef STONEHAVEN_HAVE_PO
    // PO files need libgettextpo, which a Windows build goes without.
    stonehaven::cli::register_translation_commands,
#endif
};

}  // namespace

int main(int argc, char** argv) {
    using namespace stonehaven::cli;
    // Every byte the tool reads or prints goes as it is, on every platform.
    stonehaven::platform::use_binary_standard_streams();

    CLI::App app{"Reads and edits the dialogue text of a StoneHaven ROM image.", "stonehaven-text"};
    app.require_subcommand(1);
    // Options are --long or -s everywhere: on Windows too a word that starts
    // with '/' is a path (from the root of the drive), never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("stonehaven-text ") + STONEHAVEN_VERSION);
    CommandRegistry registry(app);
    for (const Family family : kFamilies) family(registry);

    // Before anything is printed: neither stream may lead into a file the
    // command line names (an image, its write history, an input or output).
    try {
        refuse_standard_streams_into(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    } catch (const CommandError& e) {
        print_error_line(e.message);
        return e.exit_status;
    }

    // The first word that is not an option names the command.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        const std::vector<std::string> names = command_names(app);
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
            print_error_line("stonehaven-text: unknown command " + stonehaven::cli::quoted(word) +
                             "; the commands are: " + list);
            return kExitProblem;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitOk : kExitProblem;
    }

    int status = kExitOk;
    try {
        status = registry.run_parsed();
    } catch (const CommandError& e) {
        print_error_line(e.message);
        status = e.exit_status;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print_error_line("stonehaven-text: could not write the output: " + reason(errno));
        return kExitProblem;
    }
    return status;
}
