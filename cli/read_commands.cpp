// The commands that only read the image: info, list, show, dump and search.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"
#include "cli/rom_session.h"
#include "codec/text_decoder.h"
#include "rom/entry_edit.h"
#include "rom/listing_dump.h"
#include "rom/messages.h"

namespace stonehaven::cli {

namespace {

struct ReadOptions {
    std::string rom;
    std::string listing = "pointer";
    std::int64_t line = 0;  // 1-based, as the editor's "Line:" field
    std::string view = "text";
    std::optional<std::string> output;  // dump
    std::string find;                   // search
    std::int64_t after = 0;             // search
};
using Options = ReadOptions;


int run_info(const Options& options) {
    // Every kind is reported, also the ones the editor refuses to open.
    const auto rom = open_image(options.rom, Access::kRead);
    const int kind = identify_rom(rom->stream());
    const std::int32_t size = rom_file_size(rom->stream());
    print_line("kind: " + std::to_string(kind) + " " + std::string(rom_kind_name(kind)));
    print_line("size: " + std::to_string(size));
    print_line(std::string("expanded: ") + (is_expanded_size(size) ? "yes" : "no"));
    return kExitOk;
}

int run_list(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_mode_of(options.listing));
    const ByteSource& bytes = session->document.image()->view();
    for (std::int32_t row = 0; row < session->table().entry_count; ++row) {
        // The size the editor's "Size:" field shows when the row is selected.
        const TextEntry& entry = session->table()[row];
        const std::int32_t byte_count =
            entry_byte_count(bytes, snes_to_file_offset(entry.snes_address), session->codec());
        print_line(list_line(row + 1, entry, byte_count, session->rows[static_cast<std::size_t>(row)]));
    }
    return kExitOk;
}

int run_show(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_mode_of(options.listing));
    const std::int32_t row = session->row_of_line(options.line);
    const std::int32_t offset = snes_to_file_offset(session->table()[row].snes_address);

    // As the editor shows the entry: a bracket decode gives the text and its size.
    std::string text;
    std::int32_t byte_count = 0;
    decode_text(session->file(), offset, text, 1, 0, byte_count, session->codec());
    if (options.view == "codes") {
        render_codes_only(session->file(), offset, byte_count, text);
    } else if (options.view == "plain") {
        decode_text(session->file(), offset, text, 0, 0, byte_count, session->codec());
    } else if (options.view == "interpreter") {
        // As the Details window renders it; each "\r\n" becomes one line break.
        decode_text(session->file(), offset, text, 0, 1, byte_count, session->codec());
        const std::string& rendering = session->codec().interpreter_text.str();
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
    const auto session = open_session(options.rom, Access::kRead);
    const int mode = listing_mode_of(options.listing);
    build_listing(*session, mode);

    // By default the editor's file name, in the current directory.
    const std::string name = options.output ? *options.output : std::string(listing_dump_file_name(mode));
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr) fail(kExitProblem, "cannot create " + cli::quoted(name) + ": " + reason(errno));
    const bool written = write_listing_dump(session->file(), session->table(), session->codec(), out);
    const int write_error = errno;
    const bool regular = is_regular_file(out);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        const int error = !written ? write_error : errno;
        if (regular) std::remove(name.c_str());  // no half-written dump is left behind
        fail(kExitProblem, "could not write " + cli::quoted(name) + ": " + reason(error));
    }
    print_line(std::string(messages::kDumpedTextStart) + name +
               std::string(first_line(messages::kDumpedTextEnd)));
    return kExitOk;
}

int run_search(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_mode_of(options.listing));
    // Searching "after line N" is searching with row N - 1 selected; after line 0
    // nothing is selected and the search starts at line 1.
    const std::int32_t count = session->table().entry_count;
    if (options.after < 0 || options.after > count) {
        fail(kExitProblem, "--after " + std::to_string(options.after) +
                               " is outside the listing: it takes 0 to " + std::to_string(count));
    }
    const auto start = static_cast<std::int32_t>(options.after - 1);
    const std::int32_t hit = find_next_entry(session->file(), session->table(), session->codec(), start, options.find);
    if (hit < 0) refuse(kExitRefused, messages::kStringNotFoundText);
    print_line(std::to_string(hit + 1));
    return kExitOk;
}

}  // namespace

void register_read_commands(CommandRegistry& registry) {
    {
        auto o = std::make_shared<Options>();
        CLI::App* info = registry.add("info", "Show the image's kind, size and whether it is expanded",
                                      [o] { return run_info(*o); });
        add_rom_option(info, o->rom);
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* list = registry.add("list", "List the entries: one line each, fields separated by tabs",
                                      [o] { return run_list(*o); });
        add_rom_option(list, o->rom);
        add_listing_option(list, o->listing);
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* show = registry.add("show", "Show one entry", [o] { return run_show(*o); });
        add_rom_option(show, o->rom);
        add_line_option(show, o->line);
        add_listing_option(show, o->listing);
        show->add_option("--view", o->view,
                         "text (bracket text, default), codes (all bytes), plain (characters only) or interpreter")
            ->check(CLI::IsMember({"text", "codes", "plain", "interpreter"}));
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* dump = registry.add("dump", "Write every entry of a listing to a text file",
                                      [o] { return run_dump(*o); });
        add_rom_option(dump, o->rom);
        add_listing_option(dump, o->listing);
        dump->add_option("--output", o->output,
                         "The file to write (default ptrlist.txt, rawlist.txt or explist.txt here)");
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* search = registry.add("search",
                                        "Find the next entry whose bracket text holds a string, ignoring case",
                                        [o] { return run_search(*o); });
        add_rom_option(search, o->rom);
        search->add_option("--find", o->find, "The string to look for")->required();
        search->add_option("--after", o->after, "Start after this line (default 0: from line 1)");
        add_listing_option(search, o->listing);
    }
}

}  // namespace stonehaven::cli
