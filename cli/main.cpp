// stonehaven-text: the editor's operations from the command line, for scripting
// and batch work. This file only parses the command line; cli/*_commands.cpp do
// the work.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/rom_session.h"

namespace {

using stonehaven::cli::Options;

struct Command {
    CLI::App* app;
    std::function<int(const Options&)> run;
};

CLI::App* add_command(CLI::App& app, std::vector<Command>& commands, const std::string& name,
                      const std::string& description, int (*run)(const Options&)) {
    CLI::App* sub = app.add_subcommand(name, description);
    commands.push_back({sub, run});
    return sub;
}

void add_rom(CLI::App* sub, Options& options) {
    sub->add_option("ROM", options.rom, "The ROM image file")->required();
}

void add_listing(CLI::App* sub, Options& options) {
    sub->add_option("--listing", options.listing, "Which listing: pointer (default), raw or expanded")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(stonehaven::cli::kListingNames),
                                                       std::end(stonehaven::cli::kListingNames))));
}

void add_line(CLI::App* sub, Options& options) {
    sub->add_option("--line", options.line, "The entry's line number, from 1")->required();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace stonehaven::cli;

    Options options;
    std::vector<Command> commands;
    CLI::App app{"Reads and edits the dialogue text of a StoneHaven ROM image.", "stonehaven-text"};
    app.require_subcommand(1);

    CLI::App* info = add_command(app, commands, "info", "Show the image's kind, size and whether it is expanded",
                                 run_info);
    add_rom(info, options);

    CLI::App* list = add_command(app, commands, "list", "List the entries: one line each, fields separated by tabs",
                                 run_list);
    add_rom(list, options);
    add_listing(list, options);

    CLI::App* show = add_command(app, commands, "show", "Show one entry", run_show);
    add_rom(show, options);
    add_line(show, options);
    add_listing(show, options);
    show->add_option("--view", options.view,
                     "text (bracket text, default), codes (all bytes), plain (characters only) or interpreter")
        ->check(CLI::IsMember({"text", "codes", "plain", "interpreter"}));

    CLI::App* dump = add_command(app, commands, "dump", "Write every entry of a listing to a text file", run_dump);
    add_rom(dump, options);
    add_listing(dump, options);
    dump->add_option("--output", options.output,
                     "The file to write (default ptrlist.txt, rawlist.txt or explist.txt here)");

    CLI::App* apply = add_command(app, commands, "apply", "Write a new bracket text over an entry", run_apply);
    add_rom(apply, options);
    add_line(apply, options);
    auto* text = apply->add_option("--text", options.text, "The new text, in bracket notation");
    auto* text_file = apply->add_option("--text-file", options.text_file, "A file holding the new text");
    text->excludes(text_file);
    add_listing(apply, options);
    apply->add_flag("--allow-overwrite", options.allow_overwrite,
                    "Write a text longer than the old one (over the bytes behind it)");

    CLI::App* tpt = add_command(app, commands, "tpt",
                                "Change a pointer-table record: text address, sprite and movement numbers", run_tpt);
    add_rom(tpt, options);
    add_line(tpt, options);
    tpt->add_option("--address", options.address, "The SNES address of the text, in hex (at most 6 characters)");
    tpt->add_option("--sprite", options.sprite, "The sprite number, 0 to 463");
    tpt->add_option("--movement", options.movement, "The movement number, 0 to 255");

    CLI::App* expand = add_command(app, commands, "expand", "Expand the image to 0x4001FF bytes", run_expand);
    add_rom(expand, options);

    CLI::App* search = add_command(app, commands, "search",
                                   "Find the next entry whose bracket text holds a string, ignoring case", run_search);
    add_rom(search, options);
    search->add_option("--find", options.find, "The string to look for")->required();
    search->add_option("--after", options.after, "Start after this line (default 0: from line 1)");
    add_listing(search, options);

    CLI::App* encode = add_command(app, commands, "encode", "Show the bytes a bracket text encodes to", run_encode);
    encode->add_option("TEXT", options.text, "The text, in bracket notation")->required();

    CLI::App* sample = add_command(app, commands, "sample", "Write the sample image", run_sample);
    sample->add_option("PATH", options.path, "The file to write")->required();
    sample->add_flag("--expanded", options.expanded, "Write it expanded to 0x400200 bytes");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitOk : kExitProblem;
    }

    int status = kExitOk;
    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) status = command.run(options);
        }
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
