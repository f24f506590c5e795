// The command table of stonehaven-text: each command family (cli/*_commands.cpp)
// registers its commands here, each with options of its own, and main() runs
// the one that was given.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/rom_session.h"

namespace stonehaven::cli {

class CommandRegistry {
public:
    explicit CommandRegistry(CLI::App& app) : app_(app) {}

    // Adds a command; `run` is called with the parsed options when it was given.
    CLI::App* add(const std::string& name, const std::string& description, std::function<int()> run);
    // The status of the command that was given (kExitOk when none ran).
    int run_parsed() const;

private:
    CLI::App& app_;
    std::vector<std::pair<CLI::App*, std::function<int()>>> commands_;
};

// The families, in the order their commands are listed.
void register_read_commands(CommandRegistry& registry);
void register_write_commands(CommandRegistry& registry);
void register_history_commands(CommandRegistry& registry);
void register_tool_commands(CommandRegistry& registry);
void register_space_commands(CommandRegistry& registry);

// The names of the commands, in the order they were added.
std::vector<std::string> command_names(const CLI::App& app);
void register_patch_commands(CommandRegistry& registry);
void register_translation_commands(CommandRegistry& registry);

// Options several families share.
void add_rom_option(CLI::App* command, std::string& rom);
void add_listing_option(CLI::App* command, std::string& listing);
void add_line_option(CLI::App* command, std::int64_t& line);
void add_no_journal_option(CLI::App* command, bool& no_journal);
void add_json_option(CLI::App* command, bool& json);

void add_entry_options(CLI::App* command, EntryChoice& choice);

// Integers are read in decimal only ("0x10" and "010" are not 16 and 8): a
// value is an optional minus sign and decimal digits. Use it with transform():
// it also drops leading zeros.
const CLI::Validator& decimal_number();

}  // namespace stonehaven::cli
