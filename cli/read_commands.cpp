// The commands that only read the image: info, list, show, dump and search.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "cli/rom_session.h"
#include "exchange/table_file.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "rom/entry_edit.h"
#include "rom/listing_dump.h"
#include "rom/messages.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

namespace {

struct ReadOptions {
    std::string rom;
    std::string listing = "pointer";
    EntryChoice entry;  // show
    std::string view = "text";
    std::optional<std::string> output;  // dump, table
    std::string find;                   // search
    std::optional<std::int64_t> after;  // search
    std::optional<std::string> after_address;  // search
    bool all = false;                   // search
    bool json = false;
};
using Options = ReadOptions;

// The size of a complete (unexpanded) image.
constexpr std::int32_t kCompleteImageSize = 0x300200;

int run_info(const Options& options) {
    // Every kind is reported, also the ones the editor refuses to open.
    const auto rom = open_image(options.rom, Access::kRead);
    const int kind = identify_rom(rom->stream());
    const std::int32_t size = rom_file_size(rom->stream());
    const bool complete = size >= kCompleteImageSize;
    if (options.json) {
        Json out;
        out["kind"] = kind;
        out["kind_name"] = json_text(rom_kind_name(kind));
        out["size"] = size;
        out["expanded"] = is_expanded_size(size);
        out["complete"] = complete;
        print_json(out);
        return kExitOk;
    }
    print_line("kind: " + std::to_string(kind) + " " + std::string(rom_kind_name(kind)));
    print_line("size: " + std::to_string(size));
    print_line(std::string("expanded: ") + (is_expanded_size(size) ? "yes" : "no"));
    if (!complete) print_line("note: the image is shorter than a complete one (0x300200 bytes)");
    return kExitOk;
}

// One row of the listing as JSON: the fields of a `list` line.
Json row_json(std::int32_t row, const TextEntry& entry, std::int32_t byte_count) {
    Json out;
    out["line"] = row + 1;
    out["address"] = hex_address(entry.snes_address);
    char location[16];
    std::snprintf(location, sizeof location, "%X", static_cast<unsigned>(entry.location));
    out["location"] = location;
    out["sprite"] = entry.sprite;
    out["movement"] = entry.movement;
    out["size"] = byte_count;
    return out;
}

int run_list(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_of(options.listing));
    RomDocument& document = session->document;
    Json rows = Json::array();
    const ByteSource& bytes = document.view();
    for (std::int32_t row = 0; row < document.table().entry_count; ++row) {
        // The size the editor's "Size:" field shows when the row is selected.
        const TextEntry& entry = document.table()[row];
        const std::int32_t byte_count =
            entry_byte_count(bytes, snes_to_file_offset(entry.snes_address), document.codec());
        const std::string& row_text = document.rows()[static_cast<std::size_t>(row)];
        if (options.json) {
            Json out = row_json(row, entry, byte_count);
            out["row_text"] = json_text(row_text);
            rows.push_back(std::move(out));
        } else {
            print_line(list_line(row + 1, entry, byte_count, row_text));
        }
    }
    if (options.json) print_json(rows);
    return kExitOk;
}

int run_show(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_of(options.listing));
    RomDocument& document = session->document;
    const std::int32_t row = session->row_of(options.entry);
    const TextEntry entry = document.table()[row];

    // As the editor shows the entry: a bracket decode gives the text and its size.
    RowDecode shown = document.decode_row(row, RowView::kBracket);
    std::string& text = shown.text;
    std::int32_t& byte_count = shown.byte_count;
    if (options.view == "codes") {
        shown = document.decode_row(row, RowView::kCodesOnly);
    } else if (options.view == "plain") {
        shown = document.decode_row(row, RowView::kPlain);
    } else if (options.view == "interpreter") {
        // As the Details window renders it; each "\r\n" becomes one line break.
        shown = document.decode_row(row, RowView::kInterpreter);
        const std::string rendering = std::move(shown.interpreter_text);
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
    if (options.json) {
        Json out = row_json(row, entry, byte_count);
        out["view"] = options.view;
        out["text"] = json_text(text);
        print_json(out);
        return kExitOk;
    }
    print_line(text);
    return kExitOk;
}

// What a writer to a stream produces, collected in memory.
template <typename Writer>
std::string collect_output(Writer&& write) {
    // In text mode: a listing is a text file, with the platform's line ends.
    platform::OutputCollector collector(true);
    std::FILE* out = collector.stream();
    if (out == nullptr) fail(kExitProblem, "out of memory: " + reason(errno));
    const bool written = write(out);
    std::string bytes;
    const bool closed = collector.finish(bytes);
    if (!written || !closed) fail(kExitProblem, "out of memory while preparing the output");
    return bytes;
}

int run_dump(const Options& options) {
    const Listing listing = listing_of(options.listing);
    // By default the editor's file name, in the current directory.
    const std::string name =
        options.output ? *options.output : std::string(listing_dump_file_name(static_cast<int>(listing)));
    refuse_output_over_image(name, options.rom);
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing);
    RomDocument& document = session->document;

    const std::string dump = collect_output([&](std::FILE* out) {
        return write_listing_dump(document.view(), document.table(), document.codec(), out);
    });
    write_output_file(name, dump);
    if (name == "-") return kExitOk;  // the dump is the output
    print_line(std::string(messages::kDumpedTextStart) + name +
               std::string(first_line(messages::kDumpedTextEnd)));
    return kExitOk;
}

int run_table(const Options& options) {
    const std::string name = options.output.value_or("-");
    refuse_output_over_image(name, options.rom);
    const auto session = open_session(options.rom, Access::kRead);
    session->document.load_dictionary();
    write_output_file(name, make_table_file(session->document.dictionary()));
    return kExitOk;
}

int run_search(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_of(options.listing));
    RomDocument& document = session->document;
    // Searching "after line N" is searching with row N - 1 selected; after line 0
    // nothing is selected and the search starts at line 1.
    const std::int32_t count = session->table().entry_count;
    std::int32_t start = -1;
    if (options.after_address) {
        start = session->row_of_address(entry_address_of(*options.after_address));
    } else if (options.after) {
        if (*options.after < 0 || *options.after > count) {
            fail(kExitProblem, "--after " + std::to_string(*options.after) +
                                   " is outside the listing: it takes 0 to " + std::to_string(count));
        }
        start = static_cast<std::int32_t>(*options.after - 1);
    }
    std::vector<std::int32_t> hits;
    const ByteSource& image = document.view();
    for (;;) {
        const std::int32_t hit = find_next_entry(image, document.table(), document.codec(), start, options.find);
        if (hit < 0) break;
        hits.push_back(hit);
        if (!options.all) break;
        start = hit;
    }
    if (hits.empty()) refuse(kExitRefused, messages::kStringNotFoundText);
    if (options.json) {
        Json found = Json::array();
        for (const std::int32_t row : hits) {
            Json out;
            out["line"] = row + 1;
            out["address"] = hex_address(session->table()[row].snes_address);
            found.push_back(std::move(out));
        }
        print_json(options.all ? found : found.front());
        return kExitOk;
    }
    for (const std::int32_t row : hits) print_line(std::to_string(row + 1));
    return kExitOk;
}

}  // namespace

void register_read_commands(CommandRegistry& registry) {
    {
        auto o = std::make_shared<Options>();
        CLI::App* info = registry.add("info", "Show the image's kind, size and whether it is expanded",
                                      [o] { return run_info(*o); });
        add_rom_option(info, o->rom);
        add_json_option(info, o->json);
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* list = registry.add("list", "List the entries: one line each, fields separated by tabs",
                                      [o] { return run_list(*o); });
        add_rom_option(list, o->rom);
        add_listing_option(list, o->listing);
        add_json_option(list, o->json);
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* show = registry.add("show", "Show one entry", [o] { return run_show(*o); });
        add_rom_option(show, o->rom);
        add_entry_options(show, o->entry);
        add_listing_option(show, o->listing);
        show->add_option("--view", o->view,
                         "text (bracket text, default), codes (all bytes), plain (characters only) or interpreter")
            ->check(CLI::IsMember({"text", "codes", "plain", "interpreter"}));
        add_json_option(show, o->json);
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* dump = registry.add("dump", "Write every entry of a listing to a text file",
                                      [o] { return run_dump(*o); });
        add_rom_option(dump, o->rom);
        add_listing_option(dump, o->listing);
        dump->add_option("--output", o->output,
                         "The file to write (default ptrlist.txt, rawlist.txt or explist.txt here; - for standard output)");
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* table = registry.add("table", "Write the image's table file: the text of every byte and dictionary reference",
                                       [o] { return run_table(*o); });
        add_rom_option(table, o->rom);
        table->add_option("--output", o->output, "The file to write (default: standard output)");
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* search = registry.add("search",
                                        "Find the next entry whose bracket text holds a string, ignoring case",
                                        [o] { return run_search(*o); });
        add_rom_option(search, o->rom);
        search->add_option("--find", o->find, "The string to look for")->required();
        CLI::Option* after = search->add_option("--after", o->after, "Start after this line (default 0: from line 1)")
                                 ->transform(decimal_number());
        CLI::Option* address = search->add_option("--address", o->after_address,
                                                  "Start after the entry at this SNES address, in hex");
        after->excludes(address);
        search->add_flag("--all", o->all, "Print every matching line, one per line");
        add_listing_option(search, o->listing);
        add_json_option(search, o->json);
    }
}

}  // namespace stonehaven::cli
