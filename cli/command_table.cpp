#include "cli/command_table.h"

#include <algorithm>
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

const CLI::Validator& decimal_number() {
    static const CLI::Validator validator(
        [](std::string& value) -> std::string {
            const std::size_t digits = value.starts_with('-') ? 1 : 0;
            if (value.size() == digits || value.find_first_not_of("0123456789", digits) != std::string::npos)
                return "'" + value + "' is not a whole number in decimal digits";
            // Leading zeros go, so that the conversion cannot read the number as octal.
            const std::size_t first = std::min(value.find_first_not_of('0', digits), value.size() - 1);
            value.erase(digits, first - digits);
            return {};
        },
        "INT");
    return validator;
}

void add_line_option(CLI::App* command, std::int64_t& line) {
    command->add_option("--line", line, "The entry's line number, from 1")->required()->transform(decimal_number());
}

void add_entry_options(CLI::App* command, EntryChoice& choice) {
    CLI::Option* line =
        command->add_option("--line", choice.line, "The entry's line number, from 1")->transform(decimal_number());
    CLI::Option* address = command->add_option(
        "--address", choice.address, "The entry's SNES address in hex (the first row of the listing that has it)");
    line->excludes(address);
}

void add_json_option(CLI::App* command, bool& json) {
    command->add_flag("--json", json, "Print the result as JSON (UTF-8)");
}

std::vector<std::string> command_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

void add_no_journal_option(CLI::App* command, bool& no_journal) {
    command->add_flag("--no-journal", no_journal,
                      "Write without recording the write in the image's history (ROM.journal)");
}

}  // namespace stonehaven::cli
