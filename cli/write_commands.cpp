// The commands that write into the image in place: apply, tpt and expand. Each
// checks everything it can before the first byte is written, and makes sure the
// bytes reached the file before it reports success.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/layout_options.h"
#include "cli/output.h"
#include "codec/text_check.h"
#include "codec/text_encoder.h"
#include "platform/input_file.h"
#include "rom/messages.h"
#include "rom/tpt_record.h"

namespace stonehaven::cli {

namespace {

constexpr std::string_view kAlreadyExpandedText = "The ROM is already expanded.";

// The most a text file may hold and still be counted: a full edit box, one
// character more (to tell a longer text) and a final CR LF. A longer file is
// refused unread, as a text of more than the box holds.
constexpr std::size_t kTextFileReadLimit = kEditTextCapacity + 3;

[[noreturn]] void refuse_long_text(std::size_t characters, bool more) {
    fail(kExitRefused,
         "the text has " +
             std::string(more ? "more than " + std::to_string(kEditTextCapacity) : std::to_string(characters)) +
             " characters; the editor's edit box holds at most " + std::to_string(kEditTextCapacity));
}

// The content of a text file, or of standard input for "-"; a single line
// break at its very end (as editors leave one) is not part of the text. It is
// read as every input file is (platform/input_file.h), never more than
// kTextFileReadLimit bytes: a device or a FIFO is refused rather than waited on
// or read without end.
std::string read_text_file(const std::string& path) {
    platform::InputFileRead read = platform::read_input_file(path, "the text file", kTextFileReadLimit);
    if (read.too_large) refuse_long_text(0, true);
    if (!read.ok) fail(kExitProblem, read.message);
    std::string text = std::move(read.bytes);
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (text.size() > kEditTextCapacity) refuse_long_text(text.size(), false);
    return text;
}

// A value of the TPT entry editor's number boxes: a whole number (digits only)
// from 0 to `max`, as the box's validation demands.
std::int32_t tpt_number(std::string_view text, std::int32_t max, std::string_view what) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) {
        fail(kExitRefused, "the " + std::string(what) + " must be a whole number from 0 to " + std::to_string(max) +
                               "; " + cli::quoted(text) + " is not");
    }
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > max) break;
    }
    if (value > max) {
        fail(kExitRefused, "the " + std::string(what) + " must be from 0 to " + std::to_string(max) + "; " +
                               std::string(text) + " is outside");
    }
    return static_cast<std::int32_t>(value);
}

// A value the record already holds and the command keeps: the editor's box shows
// it and validates it like a typed one.
std::int32_t kept_tpt_number(std::int32_t value, std::int32_t max, std::string_view what, std::string_view option) {
    if (value < 0 || value > max) {
        fail(kExitRefused, "the record's " + std::string(what) + " " + std::to_string(value) + " is outside 0 to " +
                               std::to_string(max) + ", which the TPT entry editor refuses; give " +
                               std::string(option));
    }
    return value;
}

// Whether the address box's text gives a number at all: after white space and
// a sign, the number must begin with a hex digit ("0x" begins with one).
bool has_hex_number(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
}

std::int32_t tpt_address(std::string_view text) {
    if (text.size() > kTptAddressTextMax) {
        fail(kExitRefused, "the address may have at most " + std::to_string(kTptAddressTextMax) + " characters; " +
                               cli::quoted(text) + " has " + std::to_string(text.size()));
    }
    if (!has_hex_number(text))
        fail(kExitRefused, "the address " + cli::quoted(text) + " has no hex digits (it would be written as 000000)");
    return static_cast<std::int32_t>(parse_tpt_address(text));
}

// The editor's text, and the tool's own way past it.
[[noreturn]] void refuse_too_large() {
    throw CommandError{kExitRefused, std::string(messages::kTooLargeText) +
                                         "\nstonehaven-text: use --allow-overwrite to write it anyway "
                                         "(over the bytes behind it)"};
}

// The refusals and failures of an apply, with relocation on or off.
void refuse_unwritten(const RelocationResult& result, const std::string& rom) {
    switch (result.outcome) {
    case RelocationOutcome::kBracketError: refuse(kExitRefused, messages::kBracketErrorText);
    case RelocationOutcome::kTooLarge: refuse_too_large();
    case RelocationOutcome::kNotExpanded:
        fail(kExitRefused,
             std::string(kNotExpandedStart) + "; expand it first: stonehaven-text expand " + cli::quoted(rom));
    case RelocationOutcome::kNoRoom:
    case RelocationOutcome::kNotPointerRow: fail(kExitRefused, result.message);
    case RelocationOutcome::kWriteFailed:
        fail(kExitProblem, write_failure("the new text", rom, result.write_error, result.image_reason));
    case RelocationOutcome::kWrittenInPlace:
    case RelocationOutcome::kRelocated: break;
    }
}

// A record whose text lies outside the offsets the pointer-table listing keeps
// leaves the listing, and every later line moves up by one.
void refuse_address_outside_listing(std::int32_t address) {
    const std::int32_t offset = snes_to_file_offset(address);
    if (offset >= kLowestTextOffset && offset <= kLastImageOffset) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the text address %06X lies outside the pointer-table listing (file offsets 0x%X to 0x%X)",
                  static_cast<unsigned>(address), static_cast<unsigned>(kLowestTextOffset),
                  static_cast<unsigned>(kLastImageOffset));
    fail(kExitRefused, std::string(text) +
                           ": the record would leave the listing and every later line would be renumbered; "
                           "give --force to write it anyway");
}

// The text the tool writes: what the editor accepts, and no more (the strict
// check), as a whole entry that ends at its end code: without one, the game
// reads on into the bytes after it.
void check_text_to_write(const Utf8Decoded& typed, const CharacterTable& table) {
    const std::string& text = typed.bytes;
    if (text.size() > kEditTextCapacity) refuse_long_text(text.size(), false);
    if (measure_text(text) == -1) refuse(kExitRefused, messages::kBracketErrorText);
    const TextCheck check = check_text_strict(typed, EndCodeRule::kRequired, table);
    if (!check.ok) fail(kExitRefused, "the text cannot be written as typed: " + format_text_check(check));
}

// The rows of the listing, other than `row`, whose text starts in the bytes a
// write covered beyond the old entry's: "line 13 ($C51B20), line 14 (...)".
std::string overwritten_rows(const RomSession& session, std::int32_t row, std::int32_t offset, std::int32_t old_size,
                             std::int32_t written) {
    std::string names;
    const std::int64_t from = std::int64_t{offset} + old_size;
    const std::int64_t to = std::int64_t{offset} + written;
    for (std::int32_t other = 0; other < session.table().entry_count; ++other) {
        if (other == row) continue;
        const std::int32_t address = session.table()[other].snes_address;
        const std::int64_t start = snes_to_file_offset(address);
        if (start < from || start >= to) continue;
        char name[48];
        std::snprintf(name, sizeof name, "line %d ($%06X)", other + 1, static_cast<unsigned>(address));
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

// ---------------------------------------------------------------------------
// apply

struct ApplyOptions {
    ImageArguments image;
    EntryChoice entry;
    std::optional<std::string> text;
    std::optional<std::string> text_file;
    bool allow_overwrite = false;
    bool relocate = false;
    bool compress = false;
    FitArguments fit;
    bool json = false;
    std::string checked_text;  // the text to write, once checked
};

void declare_apply(CLI::App& command, ApplyOptions& o) {
    add_rom_option(command, o.image);
    add_entry_options(command, o.entry);
    auto* text = command.add_option("--text", o.text, "The new text, in bracket notation");
    auto* text_file =
        command.add_option("--text-file", o.text_file, "A file holding the new text (- for standard input)");
    text->excludes(text_file);
    add_listing_option(command, o.image);
    command.add_flag("--allow-overwrite", o.allow_overwrite,
                     "Write a text longer than the old one (over the bytes behind it)");
    command.add_flag("--relocate", o.relocate,
                     "Move a pointer-table text that grew into the expanded area's free space "
                     "and point its records there");
    command.add_flag("--compress", o.compress,
                     "Pack the text with the image's dictionary (measured and written packed)");
    add_fit_options(command, o.fit);
    add_no_journal_option(command, o.image);
    add_json_option(command, o.json);
}

void check_apply(ApplyOptions& o) {
    if (!o.text && !o.text_file) fail(kExitProblem, "apply needs the new text: give --text or --text-file");
    const CharacterTable& characters = o.image.table.table();
    const Utf8Decoded typed = o.text ? typed_text_from_utf8(*o.text, "--text", characters)
                                     : typed_text_from_utf8(read_text_file(*o.text_file),
                                                            "the text file " + cli::quoted(*o.text_file), characters);
    check_text_to_write(typed, characters);
    o.checked_text = typed.bytes;
}

// The text apply writes: the checked text, wrapped to the window with --wrap
// (the words it could not break are noted). Refused when it does not fit the
// window under --strict-layout, or when wrapping made it longer than the edit
// box holds.
std::string fitted_text(const ApplyOptions& options, const RomDocument& document) {
    const TextLayout& layout = document.options().layout;
    std::string text = options.checked_text;
    if (options.fit.wrap) {
        WrappedText wrapped = document.wrap(text);
        if (wrapped.text.size() > kEditTextCapacity) {
            fail(kExitRefused, "wrapped, the text has " + std::to_string(wrapped.text.size()) +
                                   " characters; the editor's edit box holds at most " +
                                   std::to_string(kEditTextCapacity));
        }
        for (const LongWord& word : wrapped.long_words) {
            print_error_line("stonehaven-text: warning: --wrap leaves " + cli::quoted(word.shown) +
                             " as it is: it has no space to break at within " + std::to_string(layout.line_width) +
                             " characters");
        }
        text = std::move(wrapped.text);
    }
    const std::optional<EntryLayout> laid = document.lay_out(text);
    if (options.fit.strict_layout && laid && !laid->faults.empty()) {
        fail(kExitRefused,
             "the text " + describe_misfit(laid->faults, layout) + "; nothing was written (--strict-layout)");
    }
    return text;
}

int run_apply(const ApplyOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    const std::int32_t row = session.row_of(options.entry);
    const TextEntry entry = document.table()[row];

    DocumentOptions settings = document.options();
    settings.prevent_overwrites = !options.allow_overwrite;
    settings.compress = options.compress;
    settings.relocate = options.relocate;
    document.set_options(settings);
    use_layout(document, options.fit.layout);
    const std::string text = fitted_text(options, document);
    const TextApplied result = document.apply_text(row, text);
    refuse_unwritten(result, options.image.rom);
    // Written: what does not fit the window is for the user to see to.
    if (const std::optional<EntryLayout> laid = document.lay_out(text)) {
        warn_layout_faults("the text", laid->faults, document.options().layout);
    }

    // As the editor shows the entry after a write: as the ROM now holds it,
    // where the text now is; a moved text says where it went.
    std::string overwritten;
    if (!options.relocate) {
        overwritten =
            overwritten_rows(session, row, snes_to_file_offset(entry.snes_address), result.old_size, result.written);
        if (!overwritten.empty()) print_error_line("stonehaven-text: overwrote " + overwritten);
    }
    const std::string shown = bracket_text_to_utf8(document.decode_at(result.new_address, RowView::kBracket).text,
                                                   document.character_table());
    const bool relocated = result.outcome == RelocationOutcome::kRelocated;
    if (options.json) {
        Json out = {{"command", "apply"},
                    {"rom", json_file_name(options.image.rom)},
                    {"line", row + 1},
                    {"address", hex_address(result.old_address)},
                    {"outcome", relocated ? "relocated" : "written"},
                    {"new_address", hex_address(result.new_address)},
                    {"old_size", result.old_size},
                    {"size", result.written},
                    {"group", result.group},
                    {"overwrote", json_text(overwritten)},
                    {"text", shown}};
        if (relocated) out["records_repointed"] = result.records_repointed;
        print_json(out);
        return kExitOk;
    }
    print_line(shown);
    if (relocated) print_line(describe_relocation(result));
    return kExitOk;
}

constexpr Command<ApplyOptions> kApply{
    "apply",  "Write a new bracket text over an entry", kWritesImage | kListing | kText, declare_apply, check_apply,
    run_apply};

// ---------------------------------------------------------------------------
// tpt

struct TptOptions {
    ImageArguments image;  // always the pointer-table listing
    std::int64_t line = 0;
    std::optional<std::string> address;
    std::optional<std::string> sprite;
    std::optional<std::string> movement;
    bool force = false;
    bool json = false;
};

void declare_tpt(CLI::App& command, TptOptions& o) {
    add_rom_option(command, o.image);
    add_line_option(command, o.line);
    command.add_option("--address", o.address, "The SNES address of the text, in hex (at most 6 characters)");
    command.add_option("--sprite", o.sprite, "The sprite number, 0 to 463");
    command.add_option("--movement", o.movement, "The movement number, 0 to 255");
    command.add_flag("--force", o.force,
                     "Write an address whose text lies outside the pointer-table listing (renumbers later lines)");
    add_no_journal_option(command, o.image);
    add_json_option(command, o.json);
}

int run_tpt(const TptOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    const std::int32_t row = session.row_of_line(options.line);
    const TextEntry& entry = document.table()[row];

    // In the order the editor's boxes are validated: address, sprite, movement.
    const std::int32_t address =
        tpt_address(options.address ? *options.address : format_tpt_address(entry.snes_address));
    const std::int32_t sprite = options.sprite
                                    ? tpt_number(*options.sprite, kTptSpriteMax, "sprite number")
                                    : kept_tpt_number(entry.sprite, kTptSpriteMax, "sprite number", "--sprite");
    const std::int32_t movement =
        options.movement ? tpt_number(*options.movement, kTptMovementMax, "movement number")
                         : kept_tpt_number(entry.movement, kTptMovementMax, "movement number", "--movement");
    if (!options.force) refuse_address_outside_listing(address);

    const WriteOutcome written = document.write_tpt(row, address, sprite, movement);
    if (!written.ok) {
        fail(kExitProblem, write_failure("the TPT record", options.image.rom, written.error, written.image_reason));
    }

    // The row holds the record's new values (a new address the text found
    // there); the size is what the editor shows for the entry afterwards.
    const std::int32_t byte_count = document.decode_row(row, RowView::kBracket).byte_count;
    const std::string row_text =
        game_text_to_utf8(document.rows()[static_cast<std::size_t>(row)], document.character_table());
    if (options.json) {
        char location[16];
        std::snprintf(location, sizeof location, "%X", static_cast<unsigned>(entry.location));
        print_json({{"command", "tpt"},
                    {"rom", json_file_name(options.image.rom)},
                    {"line", row + 1},
                    {"address", hex_address(entry.snes_address)},
                    {"location", location},
                    {"sprite", entry.sprite},
                    {"movement", entry.movement},
                    {"size", byte_count},
                    {"group", written.group},
                    {"row_text", row_text}});
        return kExitOk;
    }
    print_line(list_line(row + 1, entry, byte_count, row_text));
    return kExitOk;
}

constexpr Command<TptOptions> kTpt{"tpt",
                                   "Change a pointer-table record: text address, sprite and movement numbers",
                                   kWritesImage | kListing | kText,
                                   declare_tpt,
                                   nullptr,
                                   run_tpt};

// ---------------------------------------------------------------------------
// expand

struct ExpandOptions {
    ImageArguments image;
    bool json = false;
};

void declare_expand(CLI::App& command, ExpandOptions& o) {
    add_rom_option(command, o.image);
    add_no_journal_option(command, o.image);
    add_json_option(command, o.json);
}

// The image grows in whole 256-byte blocks up to at least 0x4001FF bytes, so
// the size made is reported as it is (0x400200 from a complete image).
int run_expand(const ExpandOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    const bool already = document.expanded();
    const ImageSize before = document.image_size();
    const WriteOutcome result = document.expand();
    if (!result.ok) fail(kExitProblem, result.error);
    const ImageSize after = document.image_size();
    if (!before.ok || !after.ok) {
        fail(kExitProblem, "cannot learn the size of " + cli::quoted(options.image.rom) + ": " +
                               (before.ok ? after.error : before.error));
    }
    char size[24];
    std::snprintf(size, sizeof size, "0x%llX", static_cast<unsigned long long>(after.bytes));
    if (options.json) {
        print_json({{"command", "expand"},
                    {"rom", json_file_name(options.image.rom)},
                    {"expanded", !already},
                    {"old_size", before.bytes},
                    {"size", after.bytes},
                    {"group", result.group}});
        return kExitOk;
    }
    print_line(already ? std::string(kAlreadyExpandedText) : "ROM expanded to " + std::string(size) + " bytes.");
    return kExitOk;
}

constexpr Command<ExpandOptions> kExpand{
    "expand",     "Expand the image to at least 0x4001FF bytes (0x400200 from a complete one)",
    kWritesImage, declare_expand,
    nullptr,      run_expand};

}  // namespace

void register_write_commands(CommandRegistry& registry) {
    registry.add(kApply);
    registry.add(kTpt);
    registry.add(kExpand);
}

}  // namespace stonehaven::cli
