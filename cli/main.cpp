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
#include "platform/utf16.h"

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

// Runs the command line `args` (the program's name first), each argument UTF-8.
int run(const std::vector<std::string>& args) {
    using namespace stonehaven::cli;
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
        refuse_standard_streams_into(
            std::vector<std::string>(args.begin() + std::min<std::size_t>(args.size(), 1), args.end()));
    } catch (const CommandError& e) {
        print_error_line(e.message);
        return e.exit_status;
    }

    // The first word that is not an option names the command.
    if (args.size() > 1 && (args[1].empty() || args[1][0] != '-')) {
        const std::string& word = args[1];
        const std::vector<std::string> names = command_names(app);
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
            print_error_line("stonehaven-text: unknown command " + stonehaven::cli::quoted(word) +
                             "; the commands are: " + list);
            return kExitProblem;
        }
    }

    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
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

}  // namespace

#ifdef _WIN32

// Windows hands a program its command line as UTF-16 (a narrow argv would be
// in the ANSI code page, which cannot spell most of what a translator types):
// the tool starts here and reads every argument as UTF-8 from then on.
int wmain(int argc, wchar_t** argv) {
    using namespace stonehaven;
    // Every byte the tool reads or prints goes as it is, on every platform.
    platform::use_binary_standard_streams();
    const platform::Utf8Console console;

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::wstring_view units(argv[i]);
        platform::Utf16Decoded arg = platform::utf8_from_utf16(std::u16string(units.begin(), units.end()));
        if (!arg.ok) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(arg.error_unit));
            const std::string after =
                i > 1 && args.back().size() > 1 && args.back()[0] == '-' ? ", after " + args.back() : "";
            cli::print_error_line("stonehaven-text: argument " + std::to_string(i) + " (" + cli::quoted(arg.utf8) +
                                  after + ") is not Unicode text: character " + std::to_string(arg.error_column) +
                                  " is half of a UTF-16 surrogate pair (" + unit + ") without its other half");
            return cli::kExitProblem;
        }
        args.push_back(std::move(arg.utf8));
    }
    return run(args);
}

#else

int main(int argc, char** argv) {
    // Every byte the tool reads or prints goes as it is, on every platform.
    stonehaven::platform::use_binary_standard_streams();
    return run(std::vector<std::string>(argv, argv + argc));
}

#endif
