// The command table of stonehaven-text. Each command is a row: its name, its
// description, what it needs set up before it runs (an image to read, an image
// to write, a listing), a function that declares its own options, an optional
// check of the command line made before anything is opened, and the function
// that does the work. The table opens the document as the row says, so no
// command opens it itself. Each command family (cli/*_commands.cpp) adds its
// rows; main() runs the one that was given.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/rom_session.h"
#include "cli/table_option.h"

namespace stonehaven::cli {

// What a command needs before it runs; the table sets it up in this order.
enum Needs : unsigned {
    kNeedsNothing = 0,
    kReadsImage = 1u << 0,   // the image opened for reading
    kWritesImage = 1u << 1,  // the image opened for writing: locked, recovered, journaled
    kAnyImage = 1u << 2,     // any image, recognised or not (else the editor's kinds only)
    kListing = 1u << 3,      // the listing of --listing built
    kDictionary = 1u << 4,   // the dictionary loaded, without a listing
    kOwnNotices = 1u << 5,   // the write history's notices are the command's to print
    // The command shows, searches, takes or writes the game's text: it takes
    // --table (cli/table_option.h), read before its check, and the document
    // reads and writes the text through that character table.
    kText = 1u << 6,
};

// What the table reads from a command's options to set up its image: its
// options struct holds one as `image`.
struct ImageArguments {
    std::string rom;
    std::string listing = "pointer";  // with kListing
    bool no_journal = false;          // with kWritesImage
    // Set by a command's check: this run only reads the image (import --check,
    // patch apply --output), or needs none (encode without --compress-with).
    bool read_only = false;
    bool none = false;
    // With kText: --table, and the table it names once read.
    TableArguments table;
};

// The options of the commands that take nothing but the image and --json
// (and --listing, for the ones that list).
struct ImageJsonOptions {
    ImageArguments image;
    bool json = false;
};
void declare_image_json(CLI::App& command, ImageJsonOptions& options);
void declare_listing_json(CLI::App& command, ImageJsonOptions& options);

template <typename Options>
struct Command {
    const char* name;
    const char* description;
    unsigned needs;
    // Declares the command's arguments and options into `options`.
    void (*declare)(CLI::App& command, Options& options);
    // Checks what the command line gave, before any image is opened; null for none.
    void (*check)(Options& options);
    // The command's own work, on the image set up for it; its exit status.
    int (*run)(const Options& options, RomSession& session);
};

// Opens the image of `image` into `session` and builds what `needs` asks for.
void set_up(RomSession& session, const ImageArguments& image, unsigned needs);

class CommandRegistry {
public:
    explicit CommandRegistry(CLI::App& app) : app_(app) {}

    // Adds a command (under `parent`, a group of add_group, or at the top).
    template <typename Options>
    CLI::App* add(const Command<Options>& command, CLI::App* parent = nullptr) {
        auto options = std::make_shared<Options>();
        CLI::App* added = (parent != nullptr ? *parent : app_).add_subcommand(command.name, command.description);
        command.declare(*added, *options);
        if constexpr (requires { options->image; }) {
            if ((command.needs & kText) != 0) add_table_option(*added, options->image.table);
        }
        commands_.emplace_back(added, [command, options] {
            if constexpr (requires { options->image; }) {
                if ((command.needs & kText) != 0) read_table_option(options->image.table);
            }
            if (command.check != nullptr) command.check(*options);
            RomSession session;
            if constexpr (requires { options->image; }) set_up(session, options->image, command.needs);
            return command.run(*options, session);
        });
        return added;
    }
    // A command whose words are commands of their own ("patch create"); one of them must be given.
    CLI::App* add_group(const std::string& name, const std::string& description);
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
void register_patch_commands(CommandRegistry& registry);
void register_translation_commands(CommandRegistry& registry);

// The names of the commands, in the order they were added.
std::vector<std::string> command_names(const CLI::App& app);

// Options several families share.
void add_rom_option(CLI::App& command, ImageArguments& image);
void add_listing_option(CLI::App& command, ImageArguments& image);
void add_line_option(CLI::App& command, std::int64_t& line);
void add_no_journal_option(CLI::App& command, ImageArguments& image);
void add_json_option(CLI::App& command, bool& json);

void add_entry_options(CLI::App& command, EntryChoice& choice);

// Integers are read in decimal only ("0x10" and "010" are not 16 and 8): a
// value is an optional minus sign and decimal digits. Use it with transform():
// it also drops leading zeros.
const CLI::Validator& decimal_number();

}  // namespace stonehaven::cli
