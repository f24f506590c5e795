// The commands that only read the image: info, list, show, dump and search.
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/rom_session.h"
#include "codec/text_decoder.h"
#include "rom/entry_edit.h"
#include "rom/listing_dump.h"
#include "rom/messages.h"

namespace stonehaven::cli {

int run_info(const Options& options) {
    // Every kind is reported, also the ones the editor refuses to open.
    RomHandle rom = open_image(options.rom, Access::kRead);
    const int kind = identify_rom(rom.get());
    const std::int32_t size = rom_file_size(rom.get());
    print_line("kind: " + std::to_string(kind) + " " + std::string(rom_kind_name(kind)));
    print_line("size: " + std::to_string(size));
    print_line(std::string("expanded: ") + (is_expanded_size(size) ? "yes" : "no"));
    return kExitOk;
}

int run_list(const Options& options) {
    RomSession session = open_session(options.rom, Access::kRead);
    build_listing(session, listing_mode_of(options.listing));
    std::string text;
    for (std::int32_t row = 0; row < session.table->entry_count; ++row) {
        // The size the editor's "Size:" field shows when the row is selected.
        const TextEntry& entry = (*session.table)[row];
        std::int32_t byte_count = 0;
        decode_text(session.file(), snes_to_file_offset(entry.snes_address), text, 1, 0, byte_count,
                    session.codec);
        print_line(list_line(row + 1, entry, byte_count, session.rows[static_cast<std::size_t>(row)]));
    }
    return kExitOk;
}

int run_show(const Options& options) {
    RomSession session = open_session(options.rom, Access::kRead);
    build_listing(session, listing_mode_of(options.listing));
    const std::int32_t row = session.row_of_line(options.line);
    const std::int32_t offset = snes_to_file_offset((*session.table)[row].snes_address);

    // As the editor shows the entry: a bracket decode gives the text and its size.
    std::string text;
    std::int32_t byte_count = 0;
    decode_text(session.file(), offset, text, 1, 0, byte_count, session.codec);
    if (options.view == "codes") {
        render_codes_only(session.file(), offset, byte_count, text);
    } else if (options.view == "plain") {
        decode_text(session.file(), offset, text, 0, 0, byte_count, session.codec);
    } else if (options.view == "interpreter") {
        // As the Details window renders it; each "\r\n" becomes one line break.
        decode_text(session.file(), offset, text, 0, 1, byte_count, session.codec);
        const std::string& rendering = session.codec.interpreter_text.str();
        text.clear();
        for (std::size_t i = 0; i < rendering.size(); ++i) {
            if (rendering.compare(i, 2, "\r\n") == 0) {
                text += '\n';
                ++i;
            } else {
                text += rendering[i];
            }
        }
    }
    print_line(text);
    return kExitOk;
}

int run_dump(const Options& options) {
    RomSession session = open_session(options.rom, Access::kRead);
    const int mode = listing_mode_of(options.listing);
    build_listing(session, mode);

    // By default the editor's file name, in the current directory.
    const std::string name = options.output ? *options.output : std::string(listing_dump_file_name(mode));
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr) fail(kExitProblem, "cannot create " + quoted(name) + ": " + reason(errno));
    const bool written = write_listing_dump(session.file(), *session.table, session.codec, out);
    const int write_error = errno;
    const bool regular = is_regular_file(out);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        const int error = !written ? write_error : errno;
        if (regular) std::remove(name.c_str());  // no half-written dump is left behind
        fail(kExitProblem, "could not write " + quoted(name) + ": " + reason(error));
    }
    print_line(std::string(messages::kDumpedTextStart) + name +
               std::string(first_line(messages::kDumpedTextEnd)));
    return kExitOk;
}

int run_search(const Options& options) {
    RomSession session = open_session(options.rom, Access::kRead);
    build_listing(session, listing_mode_of(options.listing));
    // Searching "after line N" is searching with row N - 1 selected; after line 0
    // nothing is selected and the search starts at line 1.
    const std::int32_t count = session.table->entry_count;
    if (options.after < 0 || options.after > count) {
        fail(kExitProblem, "--after " + std::to_string(options.after) +
                               " is outside the listing: it takes 0 to " + std::to_string(count));
    }
    const auto start = static_cast<std::int32_t>(options.after - 1);
    const std::int32_t hit = find_next_entry(session.file(), *session.table, session.codec, start, options.find);
    if (hit < 0) refuse(kExitRefused, messages::kStringNotFoundText);
    print_line(std::to_string(hit + 1));
    return kExitOk;
}

}  // namespace stonehaven::cli
