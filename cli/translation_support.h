// What the translation commands (export, import, build) share: the image a
// translation was made from (--original CLEAN or --from-history), and the
// report of an import, in words and as JSON.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/layout_options.h"
#include "exchange/po_file.h"
#include "exchange/translation_import.h"

namespace stonehaven::cli {

// --original CLEAN and --from-history, one of them or neither.
struct OriginalArguments {
    std::optional<std::string> clean;
    bool from_history = false;
    bool given() const { return clean.has_value() || from_history; }
};
void add_original_options(CLI::App& command, OriginalArguments& original, const char* use);

// The original as --json names it: the clean image's path, "history", or null.
Json original_json(const OriginalArguments& original);

// A clean image's bytes: the file opened for reading only (never recovered,
// never written, nor its write history), recognised as an image the editor
// opens, and refused (exit status 2) when its write history is damaged or
// holds a write that is not settled, whose bytes may be half in the image.
Bytes read_clean_image(const std::string& path);

// The original the options name, none when neither was given: CLEAN read as
// read_clean_image reads it, or the image of `session` as it was before its
// first recorded write (exit status 1 when the history cannot rebuild it).
std::optional<Bytes> load_original(const OriginalArguments& original, RomSession& session);

// The PO files an import or a build reads, each read once before any image is
// opened; a file that cannot be read fails with exit status 2, naming it.
struct PoFiles {
    std::vector<std::string> paths;
    std::vector<PoReadResult> read;
    std::vector<ImportFile> files;  // over `read`, named by their file names
};
void read_po_files(PoFiles& po, std::string_view command);

// What import and build both take: how the texts are measured, fitted and
// written, and how the outcome is reported.
struct ImportArguments {
    bool relocate = false;
    bool compress = false;
    bool partial = false;
    bool quiet = false;
    bool json = false;
    FitArguments fit;
};
// --relocate, --compress, --partial (each command says what the first and the
// last mean for it), the layout options, --quiet and --json; gives --partial.
CLI::Option* add_import_options(CLI::App& command, ImportArguments& import, const char* relocate, const char* partial);

// The plan of importing `po`'s files into the document, against `original`
// when there is one, with the document's options set as `import` asks: the
// one way import and build plan theirs. Fails (exit status 2) when the image
// could not be read while planning.
ImportPlan plan_po_import(RomDocument& document, const ImportArguments& import, const PoFiles& po,
                          const Bytes* original, const std::string& what);

// How an import's report is printed.
struct ReportStyle {
    bool quiet = false;  // only the stale and refused messages, and the totals
    bool check = false;  // --check: each message's misfit with its outcome
};

// Every message that is stale because its entry holds another text learns
// that an original would match it against the image the file was made from.
void hint_original(ImportPlan& plan);

// The warnings of the files and of the plan on standard error; for a write,
// a warning for each written text that does not fit the window.
void warn_import(const PoFiles& po, const ImportPlan& plan, bool wrote, const TextLayout& layout);

// One line per message (ReportStyle), then the totals and `outcome`.
void print_import_report(const ImportPlan& plan, bool done, const std::string& outcome, const ReportStyle& style,
                         const TextLayout& layout);

// The plan's warnings, messages and totals, as JSON fields of `out`.
void add_import_json(Json& out, const ImportPlan& plan);

// Registered by the translation commands: build (cli/translation_build.cpp).
void register_build_command(CommandRegistry& registry);

}  // namespace stonehaven::cli
