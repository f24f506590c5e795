// The commands that only read the image: info, list, show, dump, table, search
// and check.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/layout_options.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "codec/text_decoder.h"
#include "document/layout_view.h"
#include "exchange/table_file.h"
#include "platform/platform_file.h"
#include "rom/listing_dump.h"
#include "rom/messages.h"

namespace stonehaven::cli {

namespace {

// The size of a complete (unexpanded) image.
constexpr std::int32_t kCompleteImageSize = 0x300200;

// ---------------------------------------------------------------------------
// info

// Every kind is reported, also the ones the editor refuses to open.
int run_info(const ImageJsonOptions& options, RomSession& session) {
    const int kind = session.kind;
    const ImageSize image_size = session.document.image_size();
    // Without a size neither the report nor the completeness test below has any meaning, so this
    // ends the command with the status for a read problem.
    if (!image_size.ok) {
        fail(kExitProblem, "cannot learn the size of " + cli::quoted(options.image.rom) + ": " + image_size.error);
    }
    const std::int64_t size = image_size.bytes;
    // Longer images count as complete too. One of exactly 0x300000 bytes is 0x200 short of the
    // limit and gets the note.
    const bool complete = size >= kCompleteImageSize;
    const bool expanded = session.document.expanded();
    // The JSON carries complete in every case, while the text form mentions it only when the image
    // is too short.
    if (options.json) {
        Json out;
        out["kind"] = kind;
        out["kind_name"] = json_text(rom_kind_name(kind));
        out["size"] = size;
        out["expanded"] = expanded;
        out["complete"] = complete;
        print_json(out);
        return kExitOk;
    }
    print_line("kind: " + std::string(rom_kind_name(kind)));
    print_line("size: " + std::to_string(size));
    print_line(std::string("expanded: ") + (expanded ? "yes" : "no"));
    if (!complete) print_line("note: the image is shorter than a complete one (0x300200 bytes)");
    return kExitOk;
}

// kAnyImage is what lets info report kinds that are otherwise refused. No listing is asked for, as
// only the size, the kind and the expanded state are used.
constexpr Command<ImageJsonOptions> kInfo{"info",
                                          "Show the image's kind, size and whether it is expanded",
                                          kReadsImage | kAnyImage,
                                          declare_image_json,
                                          nullptr,
                                          run_info};

// ---------------------------------------------------------------------------
// list

// One row of the listing as JSON: the fields of a `list` line.
Json row_json(std::int32_t row, const TextEntry& entry, std::int32_t byte_count) {
    Json out;
    out["line"] = row + 1;
    out["address"] = hex_address(entry.snes_address);
    char location[16];
    // Unpadded hex, kept as a string in the JSON: 0x1F becomes "1F". Sixteen characters leave room
    // for the eight digits of a 32-bit value and the terminating zero.
    std::snprintf(location, sizeof location, "%X", static_cast<unsigned>(entry.location));
    out["location"] = location;
    out["sprite"] = entry.sprite;
    out["movement"] = entry.movement;
    out["size"] = byte_count;
    return out;
}

// Text lines are printed as they are made, but JSON rows are collected and printed once at the
// end, because the output has to be a single array. An empty listing therefore prints an empty
// array with --json and nothing without it.
int run_list(const ImageJsonOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    Json rows = Json::array();
    const ByteSource& bytes = document.view();
    const CharacterTable& characters = document.character_table();
    for (std::int32_t row = 0; row < document.table().entry_count; ++row) {
        // The size the editor's "Size:" field shows when the row is selected.
        const TextEntry& entry = document.table()[row];
        // The size is measured in the image from the entry's start. The entry holds an SNES
        // address, which has to be turned into a file offset first.
        const std::int32_t byte_count =
            entry_byte_count(bytes, snes_to_file_offset(entry.snes_address), document.codec());
        // rows() runs parallel to the table: the same index gives an entry and its text. The text
        // is in the game's characters until it is converted here.
        const std::string row_text = game_text_to_utf8(document.rows()[static_cast<std::size_t>(row)], characters);
        if (options.json) {
            Json out = row_json(row, entry, byte_count);
            out["row_text"] = row_text;
            rows.push_back(std::move(out));
        } else {
            print_line(list_line(row + 1, entry, byte_count, row_text));
        }
    }
    if (options.json) print_json(rows);
    return kExitOk;
}

constexpr Command<ImageJsonOptions> kList{"list",
                                          "List the entries: one line each, fields separated by tabs",
                                          kReadsImage | kListing | kText,
                                          declare_listing_json,
                                          nullptr,
                                          run_list};

// ---------------------------------------------------------------------------
// show

struct ShowOptions {
    ImageArguments image;
    EntryChoice entry;
    // Compared by name in run_show. The bracket text is what remains when no other view matches,
    // so a new view needs both an entry in the check below and a branch there.
    std::string view = "text";
    LayoutArguments layout;
    bool json = false;
};

void declare_show(CLI::App& command, ShowOptions& o) {
    add_rom_option(command, o.image);
    add_entry_options(command, o.entry);
    add_listing_option(command, o.image);
    command
        .add_option("--view", o.view,
                    "text (bracket text, default), codes (all bytes), plain (characters only), interpreter, "
                    "or layout (as the game's window shows it)")
        ->check(CLI::IsMember({"text", "codes", "plain", "interpreter", "layout"}));
    // Accepted with every view, but only the layout view reads them.
    add_layout_options(command, o.layout);
    add_json_option(command, o.json);
}

// The entry's layout: its rows one a line; with --json its windows and faults too.
int show_layout(const ShowOptions& options, RomSession& session, std::int32_t row) {
    RomDocument& document = session.document;
    // Has to come before lay_out_row, which works with the layout held in the document's options.
    // The reference taken next reads the settings from the same place, so the JSON reports the
    // layout that was really used.
    use_layout(document, options.layout);
    const TextLayout& layout = document.options().layout;
    const EntryLayout laid = document.lay_out_row(row);
    // With the game's own table standard output has the lines as the game's
    // bytes and the placeholders in Latin-1, as it always had; with a table
    // file, UTF-8 like every other output.
    const bool latin1 = document.character_table().is_game() && !options.json;
    std::string text;
    for (const LayoutViewRow& shown : layout_view(laid, layout)) {
        if (!text.empty()) text += '\n';
        text += latin1 ? layout_view_line(shown) : layout_view_line_utf8(shown);
    }
    if (!options.json) {
        print_line(text);
        return kExitOk;
    }
    const TextEntry& entry = document.table()[row];
    // The layout carries no byte count, so the entry is decoded once more as bracket text just to
    // get its size.
    Json out = row_json(row, entry, document.decode_row(row, RowView::kBracket).byte_count);
    out["view"] = options.view;
    out["text"] = text;
    out["layout"] = layout_json(layout);
    // One array for each window, holding one object for each line: windows of three lines and one
    // line give an outer array of two, with three objects in the first and one in the second.
    Json windows = Json::array();
    for (const LayoutWindow& window : laid.windows) {
        Json lines = Json::array();
        for (const LayoutLine& line : window.lines) {
            lines.push_back({{"text", line.shown}, {"width", line.width}});
        }
        windows.push_back(std::move(lines));
    }
    out["windows"] = std::move(windows);
    out["faults"] = faults_json(laid.faults);
    out["has_jumps"] = laid.has_jumps;
    print_json(out);
    // Faults do not change the exit status here. They are only reported, unlike in run_check.
    return kExitOk;
}

// Finds the row, hands the layout view to show_layout, and renders the other views itself. Those
// all end in the same two variables, shown for the size and text for the output, so the printing
// at the end need not know which view was chosen.
int run_show(const ShowOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    const std::int32_t row = session.row_of(options.entry);
    if (options.view == "layout") return show_layout(options, session, row);
    // A copy, so the JSON at the end does not depend on the table staying untouched during the
    // decodes.
    const TextEntry entry = document.table()[row];

    // As the editor shows the entry: a bracket decode gives the text and its
    // size. Each view in UTF-8, its characters through the table in use.
    const CharacterTable& characters = document.character_table();
    // Serves as the text view and as the starting point for the rest. Each other branch replaces
    // both shown and text, so the size printed belongs to the view that is printed.
    RowDecode shown = document.decode_row(row, RowView::kBracket);
    std::string text = bracket_text_to_utf8(shown.text, characters);
    if (options.view == "codes") {
        shown = document.decode_row(row, RowView::kCodesOnly);
        text = shown.text;  // hex digits only
    } else if (options.view == "plain") {
        shown = document.decode_row(row, RowView::kPlain);
        text = game_text_to_utf8(shown.text, characters);
    } else if (options.view == "interpreter") {
        // As the Details window renders it (already UTF-8); each "\r\n"
        // becomes one line break.
        shown = document.decode_row(row, RowView::kInterpreter);
        // Only the string is moved out of shown. Its byte_count stays valid and is still used for
        // the JSON below.
        const std::string rendering = std::move(shown.interpreter_text);
        text.clear();
        for (std::size_t i = 0; i < rendering.size(); ++i) {
            // At the last character compare sees just the one that is left, so it cannot match and
            // does not read past the end. For "A\r\nB" the loop adds A, one line break and B, the
            // extra step passing over the "\n". A lone "\r" or "\n" is copied as it is.
            if (rendering.compare(i, 2, "\r\n") == 0) {
                text += '\n';
                ++i;
            } else {
                text += rendering[i];
            }
        }
    }
    if (options.json) {
        Json out = row_json(row, entry, shown.byte_count);
        out["view"] = options.view;
        out["text"] = text;
        print_json(out);
        return kExitOk;
    }
    print_line(text);
    return kExitOk;
}

constexpr Command<ShowOptions> kShow{"show",       "Show one entry", kReadsImage | kListing | kText,
                                     declare_show, nullptr,          run_show};

// ---------------------------------------------------------------------------
// dump and table

struct DumpOptions {
    ImageArguments image;
    std::optional<std::string> output;
    std::string name;  // the file written: --output, or the editor's name here
};

void declare_dump(CLI::App& command, DumpOptions& o) {
    add_rom_option(command, o.image);
    add_listing_option(command, o.image);
    command.add_option(
        "--output", o.output,
        "The file to write (default ptrlist.txt, rawlist.txt or explist.txt here; - for standard output)");
}

// Settles the name once, so that run_dump writes to exactly the name that was checked here.
void check_dump(DumpOptions& o) {
    // By default the editor's file name, in the current directory.
    o.name = o.output ? *o.output : std::string(listing_dump_file_name(static_cast<int>(listing_of(o.image.listing))));
    // The default name is checked as well, since the image itself could carry that name in the
    // current directory.
    refuse_output_over_image(o.name, o.image.rom);
}

int run_dump(const DumpOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    // A listing is a text file, with the platform's line ends.
    const std::string dump = platform::text_file_bytes(document.listing_dump());
    write_output_file(options.name, dump);
    if (options.name == "-") return kExitOk;  // the dump is the output
    // The closing text is cut to its first line, so whatever follows in the message is not
    // printed.
    print_line(std::string(messages::kDumpedTextStart) + options.name +
               std::string(first_line(messages::kDumpedTextEnd)));
    return kExitOk;
}

constexpr Command<DumpOptions> kDump{"dump",
                                     "Write every entry of a listing to a text file (UTF-8)",
                                     kReadsImage | kListing | kText,
                                     declare_dump,
                                     check_dump,
                                     run_dump};

struct TableOptions {
    ImageArguments image;
    std::optional<std::string> output;
    bool json = false;
};

void declare_table(CLI::App& command, TableOptions& o) {
    add_rom_option(command, o.image);
    command.add_option("--output", o.output, "The file to write (default: standard output)");
    command.add_flag("--json", o.json, "With --output: print what was written as JSON");
}

void check_table(TableOptions& o) {
    // run_table works out the same default again. The two have to stay alike, or the name checked
    // here would not be the one written there.
    const std::string name = o.output.value_or("-");
    // The report and the table would otherwise share standard output, and the result would be
    // neither a table file nor JSON.
    if (o.json && name == "-") fail(kExitProblem, "table --json reports a table written to a file: give --output FILE");
    refuse_output_over_image(name, o.image.rom);
}

int run_table(const TableOptions& options, RomSession& session) {
    const std::string name = options.output.value_or("-");
    const std::string table = make_table_file(session.document.dictionary(), session.document.character_table());
    write_output_file(name, table);
    // Without --json the command prints no report at all, which is also why a table sent to
    // standard output needs no early return as in run_dump.
    if (options.json) {
        std::size_t lines = 0;
        // Counts line breaks, so "a\nb\n" gives 2.
        for (const char c : table) lines += c == '\n' ? 1 : 0;
        print_json({{"command", "table"},
                    {"rom", json_file_name(options.image.rom)},
                    {"output", json_file_name(name)},
                    {"lines", lines},
                    {"size", table.size()}});
    }
    return kExitOk;
}

// Works from the dictionary and not from a listing, so there is no --listing choice among its
// options.
constexpr Command<TableOptions> kTable{"table",
                                       "Write the image's table file: the text of every byte and dictionary reference",
                                       kReadsImage | kDictionary | kText,
                                       declare_table,
                                       check_table,
                                       run_table};

// ---------------------------------------------------------------------------
// search

struct SearchOptions {
    ImageArguments image;
    // Holds the UTF-8 text as typed until check_search replaces it with the game's characters.
    std::string find;
    std::optional<std::int64_t> after;
    std::optional<std::string> after_address;
    bool all = false;
    bool json = false;
};

void declare_search(CLI::App& command, SearchOptions& o) {
    add_rom_option(command, o.image);
    command.add_option("--find", o.find, "The string to look for")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& value) {
                // CLI11 takes an empty result as approval and any other string as the error
                // message, so the two strings here are the refusal and the go-ahead, in that
                // order.
                return value.empty() ? std::string("an empty string is found in every entry: give the text to look for")
                                     : std::string();
            },
            "TEXT"));
    CLI::Option* after = command.add_option("--after", o.after, "Start after this line (default 0: from line 1)")
                             ->transform(decimal_number());
    CLI::Option* address =
        command.add_option("--address", o.after_address, "Start after the entry at this SNES address, in hex");
    // The parser refuses both options together, so the order in which run_search tests them makes
    // no difference.
    after->excludes(address);
    command.add_flag("--all", o.all, "Print every matching line, one per line");
    add_listing_option(command, o.image);
    add_json_option(command, o.json);
}

// Converts the search string in place through the table chosen for the image, because run_search
// compares it with text in the game's characters and not with UTF-8.
void check_search(SearchOptions& o) { o.find = text_from_utf8(o.find, "--find", o.image.table.table()); }

int run_search(const SearchOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    // Searching "after line N" is searching with row N - 1 selected; after line 0
    // nothing is selected and the search starts at line 1.
    const std::int32_t count = document.table().entry_count;
    // Stands for no row selected, the same start that --after 0 leads to.
    std::int32_t start = -1;
    if (options.after_address) {
        start = session.row_of_address(entry_address_of(*options.after_address));
    } else if (options.after) {
        // Checked here and not in check_search, because the limit is the number of entries and
        // that needs the open listing. The count itself is allowed: the search then starts behind
        // the last line and finds nothing.
        if (*options.after < 0 || *options.after > count) {
            fail(kExitProblem, "--after " + std::to_string(*options.after) + " is outside the listing: it takes 0 to " +
                                   std::to_string(count));
        }
        start = static_cast<std::int32_t>(*options.after - 1);
    }
    std::vector<std::int32_t> hits;
    const ByteSource& image = document.view();
    // Each hit becomes the start of the next search. With matches in rows 2 and 7, start goes from
    // -1 to 2 to 7, and the next call returns a negative row and ends the loop. This relies on
    // find_next_entry looking only behind start: if it could return start again, --all would not
    // end.
    for (;;) {
        const std::int32_t hit = find_next_entry(image, document.table(), document.codec(), start, options.find);
        if (hit < 0) break;
        hits.push_back(hit);
        if (!options.all) break;
        start = hit;
    }
    // Finding nothing is a refusal with its own exit status, not an empty result. found.front()
    // below relies on there being at least one hit.
    if (hits.empty()) refuse(kExitRefused, messages::kStringNotFoundText);
    if (options.json) {
        Json found = Json::array();
        for (const std::int32_t row : hits) {
            Json out;
            out["line"] = row + 1;
            out["address"] = hex_address(document.table()[row].snes_address);
            found.push_back(std::move(out));
        }
        // With --all the result is an array even for a single hit. Without it, it is the bare
        // object.
        print_json(options.all ? found : found.front());
        return kExitOk;
    }
    for (const std::int32_t row : hits) print_line(std::to_string(row + 1));
    return kExitOk;
}

constexpr Command<SearchOptions> kSearch{"search",
                                         "Find the next entry whose bracket text holds a string, ignoring case",
                                         kReadsImage | kListing | kText,
                                         declare_search,
                                         check_search,
                                         run_search};

// ---------------------------------------------------------------------------
// check

struct CheckOptions {
    ImageArguments image;
    LayoutArguments layout;
    bool json = false;
};

void declare_check(CLI::App& command, CheckOptions& o) {
    add_rom_option(command, o.image);
    add_listing_option(command, o.image);
    add_layout_options(command, o.layout);
    add_json_option(command, o.json);
}

// Every entry of the listing whose layout has a fault, one line for each
// fault; exit status 1 when there is any.
int run_check(const CheckOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    // Set once before the loop, since every lay_out_row call below takes its window size from the
    // document's options.
    use_layout(document, options.layout);
    const TextLayout& layout = document.options().layout;
    const std::int32_t count = document.table().entry_count;
    Json entries = Json::array();
    std::int32_t misfits = 0;
    for (std::int32_t row = 0; row < count; ++row) {
        const EntryLayout laid = document.lay_out_row(row);
        if (laid.faults.empty()) continue;
        // Counts entries, not faults: an entry with three faults prints three lines but adds one
        // here.
        ++misfits;
        const std::string address = hex_address(document.table()[row].snes_address);
        if (options.json) {
            entries.push_back({{"line", row + 1},
                               {"address", address},
                               {"has_jumps", laid.has_jumps},
                               {"faults", faults_json(laid.faults)}});
            continue;
        }
        for (const LayoutFault& fault : laid.faults) {
            print_line("line " + std::to_string(row + 1) + " ($" + address + "): " + describe_layout_fault(fault));
        }
    }
    // The JSON is printed even when everything fits, with not_fitting 0 and an empty entries
    // array, so a reader need not treat that case apart.
    if (options.json) {
        Json out;
        out["listing"] = std::string(listing_description(document.listing()));
        out["layout"] = layout_json(layout);
        out["checked"] = count;
        out["not_fitting"] = misfits;
        out["entries"] = std::move(entries);
        print_json(out);
    } else if (misfits == 0) {
        print_line("all " + std::to_string(count) + " entries of the " +
                   std::string(listing_description(document.listing())) + " fit " + describe_window_size(layout));
    } else {
        // The verb follows the number that do not fit, not the total: "1 of 40 entries ... does
        // not fit", but "2 of 40 entries ... do not fit".
        print_line(std::to_string(misfits) + " of " + std::to_string(count) + " entries of the " +
                   std::string(listing_description(document.listing())) + (misfits == 1 ? " does" : " do") +
                   " not fit " + describe_window_size(layout));
    }
    // The status is the same with and without --json, so a script can go by it alone. An empty
    // listing has no misfits and counts as fitting.
    return misfits > 0 ? kExitRefused : kExitOk;
}

constexpr Command<CheckOptions> kCheck{"check",
                                       "List every entry whose text does not fit the game's window",
                                       kReadsImage | kListing,
                                       declare_check,
                                       nullptr,
                                       run_check};

}  // namespace

// Added without a parent, so these are typed directly after the program's name, unlike the patch
// commands, which sit in a group.
void register_read_commands(CommandRegistry& registry) {
    registry.add(kInfo);
    registry.add(kList);
    registry.add(kShow);
    registry.add(kDump);
    registry.add(kTable);
    registry.add(kSearch);
    registry.add(kCheck);
}

}  // namespace stonehaven::cli
