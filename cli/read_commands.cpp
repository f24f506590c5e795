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
    const ImageView& view = rom->view();
    const int kind = identify_rom(view);
    if (view.failed_reads() != 0) fail(kExitProblem, "cannot read " + cli::quoted(options.rom) + ": " + view.last_read_error());
    const ImageSize image_size = rom->size();
    if (!image_size.ok) fail(kExitProblem, "cannot learn the size of " + cli::quoted(options.rom) + ": " + image_size.error);
    const std::int64_t size = image_size.bytes;
    const bool complete = size >= kCompleteImageSize;
    if (options.json) {
        Json out;
        out["kind"] = kind;
        out["kind_name"] = json_text(rom_kind_name(kind));
        out["size"] = size;
        out["expanded"] = size >= expanded_rom_size;
        out["complete"] = complete;
        print_json(out);
        return kExitOk;
    }
    print_line("kind: " + std::to_string(kind) + " " + std::string(rom_kind_name(kind)));
    print_line("size: " + std::to_string(size));
    print_line(std::string("expanded: ") + (size >= expanded_rom_size ? "yes" : "no"));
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
    build_listing(*session, listing_mode_of(options.listing));
    Json rows = Json::array();
    const ByteSource& bytes = session->document.image()->view();
    for (std::int32_t row = 0; row < session->table().entry_count; ++row) {
        // The size the editor's "Size:" field shows when the row is selected.
        const TextEntry& entry = session->table()[row];
        const std::int32_t byte_count =
            entry_byte_count(bytes, snes_to_file_offset(entry.snes_address), session->codec());
        const std::string& row_text = session->rows[static_cast<std::size_t>(row)];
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
    build_listing(*session, listing_mode_of(options.listing));
    const std::int32_t row = session->row_of(options.entry);
    const TextEntry entry = session->table()[row];
    const std::int32_t offset = snes_to_file_offset(entry.snes_address);

    // As the editor shows the entry: a bracket decode gives the text and its size.
    const ImageView& view = session->view();
    DecodedText shown = decode(view, offset, {}, session->codec());
    std::string text = std::move(shown.text);
    std::int32_t byte_count = shown.byte_count;
    if (options.view == "codes") {
        text = render_codes_only(view, offset, byte_count);
    } else if (options.view == "plain") {
        shown = decode(view, offset, {.codes = CodeRendering::kOmitted}, session->codec());
        text = std::move(shown.text);
        byte_count = shown.byte_count;
    } else if (options.view == "interpreter") {
        // As the Details window renders it; each "\r\n" becomes one line break.
        shown = decode(view, offset, {.codes = CodeRendering::kOmitted, .interpret = true}, session->codec());
        byte_count = shown.byte_count;
        const std::string& rendering = shown.interpreter_text;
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

int run_dump(const Options& options) {
    const int mode = listing_mode_of(options.listing);
    // By default the editor's file name, in the current directory.
    const std::string name = options.output ? *options.output : std::string(listing_dump_file_name(mode));
    refuse_output_over_image(name, options.rom);
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, mode);

    // A listing is a text file, with the platform's line ends.
    const std::string dump =
        platform::text_file_bytes(listing_dump_text(session->view(), session->table(), session->codec()));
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
    load_text_dictionary(session->view(), session->codec().dictionary);
    write_output_file(name, make_table_file(session->codec().dictionary));
    return kExitOk;
}

int run_search(const Options& options) {
    const auto session = open_session(options.rom, Access::kRead);
    build_listing(*session, listing_mode_of(options.listing));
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
    const ByteSource& image = session->document.image()->view();
    for (;;) {
        const std::int32_t hit = find_next_entry(image, session->table(), session->codec(), start, options.find);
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
