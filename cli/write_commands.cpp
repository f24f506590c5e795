// The commands that write into the image in place: apply, tpt and expand. Each
// checks everything it can before the first byte is written, and makes sure the
// bytes reached the file before it reports success.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/rom_session.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "rom/entry_edit.h"
#include "rom/messages.h"
#include "rom/rom_expansion.h"
#include "rom/tpt_record.h"

namespace stonehaven::cli {

namespace {

constexpr std::string_view kAlreadyExpandedText = "The ROM is already expanded.";

// The whole content of a text file; a single line break at its very end (as
// editors leave one) is not part of the text.
std::string read_text_file(const std::string& path) {
    RomHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) fail(kExitProblem, "cannot open the text file " + quoted(path) + ": " + reason(errno));
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode))
        fail(kExitProblem, "the text file " + quoted(path) + " is a directory");
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
    if (std::ferror(file.get())) fail(kExitProblem, "cannot read the text file " + quoted(path) + ": " + reason(errno));
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}

// The bytes written so far must reach the file before success is reported.
void flush_or_fail(const RomSession& session, bool written, int write_error, std::string_view what) {
    int error = write_error;
    if (written) {
        if (std::fflush(session.file()) == 0) return;
        error = errno;
    }
    fail(kExitProblem, "could not write " + std::string(what) + " to " + quoted(session.path) + ": " +
                           reason(error));
}

// A value of the TPT entry editor's number boxes: a whole number (digits only)
// from 0 to `max`, as the box's validation demands.
std::int32_t tpt_number(std::string_view text, std::int32_t max, std::string_view what) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) {
        fail(kExitRefused, "the " + std::string(what) + " must be a whole number from 0 to " +
                               std::to_string(max) + "; " + quoted(text) + " is not");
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
std::int32_t kept_tpt_number(std::int32_t value, std::int32_t max, std::string_view what,
                             std::string_view option) {
    if (value < 0 || value > max) {
        fail(kExitRefused, "the record's " + std::string(what) + " " + std::to_string(value) +
                               " is outside 0 to " + std::to_string(max) +
                               ", which the TPT entry editor refuses; give " + std::string(option));
    }
    return value;
}

std::int32_t tpt_address(std::string_view text) {
    if (text.size() > kTptAddressTextMax) {
        fail(kExitRefused, "the address may have at most " + std::to_string(kTptAddressTextMax) +
                               " characters; " + quoted(text) + " has " + std::to_string(text.size()));
    }
    return static_cast<std::int32_t>(parse_tpt_address(text));
}

}  // namespace

int run_apply(const Options& options) {
    if (!options.text && !options.text_file)
        fail(kExitProblem, "apply needs the new text: give --text or --text-file");
    const std::string text = options.text ? *options.text : read_text_file(*options.text_file);
    if (text.size() > kEditTextCapacity) {
        fail(kExitRefused, "the text has " + std::to_string(text.size()) +
                               " characters; the editor's edit box holds at most " +
                               std::to_string(kEditTextCapacity));
    }

    RomSession session = open_session(options.rom, Access::kWrite);
    build_listing(session, listing_mode_of(options.listing));
    const std::int32_t row = session.row_of_line(options.line);
    const TextEntry& entry = (*session.table)[row];

    const ApplyResult result =
        apply_entry_text(session.file(), entry, text, !options.allow_overwrite, session.codec);
    const int write_error = errno;
    if (result.outcome == ApplyOutcome::kBracketError) refuse(kExitRefused, messages::kBracketErrorText);
    if (result.outcome == ApplyOutcome::kTooLarge) refuse(kExitRefused, messages::kTooLargeText);
    flush_or_fail(session, result.write_ok, write_error, "the new text");

    // As the editor refreshes after a write: the row from the ROM, then the entry
    // shown again, as the ROM now holds it.
    const std::int32_t offset = snes_to_file_offset(entry.snes_address);
    session.rows[static_cast<std::size_t>(row)] = entry_row_text(session.file(), entry, session.codec);
    std::string shown;
    std::int32_t byte_count = 0;
    decode_text(session.file(), offset, shown, 1, 0, byte_count, session.codec);
    session.close();
    print_line(shown);
    return kExitOk;
}

int run_tpt(const Options& options) {
    RomSession session = open_session(options.rom, Access::kWrite);
    build_listing(session, kListingPointerTable);
    const std::int32_t row = session.row_of_line(options.line);
    TextEntry& entry = (*session.table)[row];

    // In the order the editor's boxes are validated: address, sprite, movement.
    const std::int32_t address = tpt_address(options.address ? *options.address
                                                              : format_tpt_address(entry.snes_address));
    const std::int32_t sprite = options.sprite ? tpt_number(*options.sprite, kTptSpriteMax, "sprite number")
                                               : kept_tpt_number(entry.sprite, kTptSpriteMax, "sprite number",
                                                                 "--sprite");
    const std::int32_t movement =
        options.movement ? tpt_number(*options.movement, kTptMovementMax, "movement number")
                         : kept_tpt_number(entry.movement, kTptMovementMax, "movement number", "--movement");

    const std::int32_t old_address = entry.snes_address;
    entry.snes_address = address;
    entry.sprite = sprite;
    entry.movement = movement;
    const bool written = write_tpt_record(session.file(), entry.location, address, sprite, movement);
    flush_or_fail(session, written, errno, "the TPT record");

    // A new address gives the row the text found there; the size is what the
    // editor shows for the entry afterwards.
    if (address != old_address)
        session.rows[static_cast<std::size_t>(row)] = entry_row_text(session.file(), entry, session.codec);
    std::string text;
    std::int32_t byte_count = 0;
    decode_text(session.file(), snes_to_file_offset(address), text, 1, 0, byte_count, session.codec);
    session.close();
    print_line(list_line(row + 1, entry, byte_count, session.rows[static_cast<std::size_t>(row)]));
    return kExitOk;
}

int run_expand(const Options& options) {
    RomSession session = open_session(options.rom, Access::kWrite);
    ExpandResult result = expand_rom(std::move(session.rom), options.rom,
                                     static_cast<std::uint32_t>(expanded_rom_size));
    session.rom = std::move(result.handle);
    if (!result.error.empty()) fail(kExitProblem, result.error);
    session.close();
    print_line(result.extended ? first_line(messages::kExpandedText) : kAlreadyExpandedText);
    return kExitOk;
}

}  // namespace stonehaven::cli
