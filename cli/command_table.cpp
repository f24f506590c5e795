#include "cli/command_table.h"

#include <iterator>

#include "cli/cli_error.h"
#include "cli/rom_session.h"

namespace stonehaven::cli {

CLI::App* CommandRegistry::add(const std::string& name, const std::string& description, std::function<int()> run) {
    CLI::App* command = app_.add_subcommand(name, description);
    commands_.emplace_back(command, std::move(run));
    return command;
}

int CommandRegistry::run_parsed() const {
    for (const auto& [command, run] : commands_) {
        if (command->parsed()) return run();
    }
    return kExitOk;
}

void add_rom_option(CLI::App* command, std::string& rom) {
    command->add_option("ROM", rom, "The ROM image file")->required();
}

void add_listing_option(CLI::App* command, std::string& listing) {
    command->add_option("--listing", listing, "Which listing: pointer (default), raw or expanded")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kListingNames), std::end(kListingNames))));
}

void add_line_option(CLI::App* command, std::int64_t& line) {
    command->add_option("--line", line, "The entry's line number, from 1")->required();
}

void add_no_journal_option(CLI::App* command, bool& no_journal) {
    command->add_flag("--no-journal", no_journal,
                      "Write without recording the write in the image's history (ROM.journal)");
}

}  // namespace stonehaven::cli
