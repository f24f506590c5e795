/*
 * Turns a command's `needs` bits into a prepared session, finds the command that was parsed and
 * runs it, and declares the options that commands share. Declaring an option only binds it to a
 * field; parsing fills the field later, and the setup then reads it. The bound structs must
 * therefore outlive the parse, which the registry ensures by holding each command's options in its
 * stored function.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/rom_session.h"

namespace stonehaven::cli {

void set_up(RomSession& session, const ImageArguments& image, unsigned needs) {
    // The character table goes in before the image is opened and the listing built, and also for a
    // command that needs no image and returns on the next line.
    if ((needs & kText) != 0) session.document.set_character_table(image.table.read.table);
    if ((needs & (kReadsImage | kWritesImage)) == 0 || image.none) return;
    OpenRequest request;
    // `read_only` wins over kWritesImage, so a run whose check set it opens the image for reading
    // only.
    request.access = (needs & kWritesImage) != 0 && !image.read_only ? Access::kWrite : Access::kRead;
    request.journal = !image.no_journal;
    request.kinds = (needs & kAnyImage) != 0 ? ImageKinds::kAny : ImageKinds::kEditable;
    request.keep_notices = (needs & kOwnNotices) != 0;
    open_session(session, image.rom, request);
    // kListing takes precedence: with both bits set, only the listing is built.
    if ((needs & kListing) != 0) {
        build_listing(session, listing_of(image.listing));
    } else if ((needs & kDictionary) != 0) {
        session.document.load_dictionary();
    }
    if ((needs & kText) != 0 && image.table.file) {
        // The table's dictionary lines against the image's dictionary.
        if ((needs & (kListing | kDictionary)) == 0) session.document.load_dictionary();
        warn_table_dictionary(image.table, session.document.dictionary());
    }
}

CLI::App* CommandRegistry::add_group(const std::string& name, const std::string& description) {
    CLI::App* group = app_.add_subcommand(name, description);
    group->require_subcommand(1);
    return group;
}

int CommandRegistry::run_parsed() const {
    // Groups are not in this list, so for "patch create" the entry that matches is the one for
    // "create".
    for (const auto& [command, run] : commands_) {
        if (command->parsed()) return run();
    }
    return kExitOk;
}

void add_rom_option(CLI::App& command, ImageArguments& image) {
    command.add_option("ROM", image.rom, "The ROM image file")->required();
}

void add_listing_option(CLI::App& command, ImageArguments& image) {
    command.add_option("--listing", image.listing, "Which listing: pointer (default), raw or expanded")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kListingNames), std::end(kListingNames))));
}

const CLI::Validator& decimal_number() {
    static const CLI::Validator validator(
        [](std::string& value) -> std::string {
            // A lone "-" and an empty value both have no digits after the sign and are refused.
            const std::size_t digits = value.starts_with('-') ? 1 : 0;
            if (value.size() == digits || value.find_first_not_of("0123456789", digits) != std::string::npos)
                return "'" + value + "' is not a whole number in decimal digits";
            // Leading zeros go, so that the conversion cannot read the number as octal.
            const std::size_t first = std::min(value.find_first_not_of('0', digits), value.size() - 1);
            value.erase(digits, first - digits);
            // Past 64 bits the conversion would stop at the largest number; the
            // number is told as typed instead.
            std::int64_t number = 0;
            if (std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc::result_out_of_range)
                return "line " + value + " is outside the listing: no listing has that many lines";
            return {};
        },
        "INT");
    return validator;
}

void add_line_option(CLI::App& command, std::int64_t& line) {
    // Zero and negative numbers pass this validator; only the form and the 64-bit range are
    // checked here.
    command.add_option("--line", line, "The entry's line number, from 1")->required()->transform(decimal_number());
}

void add_entry_options(CLI::App& command, EntryChoice& choice) {
    CLI::Option* line =
        command.add_option("--line", choice.line, "The entry's line number, from 1")->transform(decimal_number());
    CLI::Option* address = command.add_option(
        "--address", choice.address, "The entry's SNES address in hex (the first row of the listing that has it)");
    // Giving both is a parse error, but giving neither is accepted here, since neither option is
    // required.
    line->excludes(address);
}

void add_json_option(CLI::App& command, bool& json) {
    command.add_flag("--json", json, "Print the result as JSON (UTF-8)");
}

void declare_image_json(CLI::App& command, ImageJsonOptions& options) {
    add_rom_option(command, options.image);
    add_json_option(command, options.json);
}

void declare_listing_json(CLI::App& command, ImageJsonOptions& options) {
    add_rom_option(command, options.image);
    add_listing_option(command, options.image);
    add_json_option(command, options.json);
}

std::vector<std::string> command_names(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter asks for all subcommands, where a call without an argument would return
    // only the parsed ones. Commands inside a group are not listed, just the group's name.
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

void add_no_journal_option(CLI::App& command, ImageArguments& image) {
    command.add_flag("--no-journal", image.no_journal,
                     "Write without recording the write in the image's history (ROM.journal)");
}

}  // namespace stonehaven::cli
