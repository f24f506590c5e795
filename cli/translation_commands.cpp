// The translation commands: export writes a listing as a gettext PO file for
// translators' tools, import reads one back and writes the translations that
// pass every check as one recorded write.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "exchange/po_file.h"
#include "platform/platform_file.h"

// libgettextpo keeps some of what it allocates until the process ends (the
// catalog's comment lists, the extracted comments it joins): the leak checker
// of sanitizer builds leaves what the library allocated alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgettextpo.so\n"; }

namespace stonehaven::cli {

namespace {

// ---------------------------------------------------------------------------
// export

struct ExportOptions {
    ImageArguments image;
    std::optional<std::string> output;
};

void declare_export(CLI::App& command, ExportOptions& o) {
    add_rom_option(command, o.image);
    add_listing_option(command, o.image);
    command.add_option("--output", o.output, "The PO file to write (default: standard output)");
}

void check_export(ExportOptions& o) { refuse_output_over_image(o.output.value_or("-"), o.image.rom); }

int run_export(const ExportOptions& o, RomSession& session) {
    const std::string name = o.output.value_or("-");
    const Listing listing = session.document.listing();
    const TranslationExportResult exported = session.document.export_translation();
    if (!exported.ok) fail(kExitProblem, "cannot export " + cli::quoted(o.image.rom) + ": " + exported.error);
    const PoFormatResult text = format_po(exported.catalog);
    if (!text.ok) fail(kExitProblem, "cannot make the PO file: " + text.error);
    write_output_file(name, text.text);
    if (name != "-") {
        print_line("Exported " + std::to_string(exported.catalog.messages.size()) + " messages of the " +
                   std::string(listing_description(listing)) + " to " + name + ".");
    }
    return kExitOk;
}

Json json_of(const ImportMessageResult& m) {
    Json out;
    out["line"] = m.line;
    out["context"] = m.context;
    out["address"] = m.address >= 0 ? Json(hex_address(m.address)) : Json(nullptr);
    out["outcome"] = std::string(import_outcome_name(m.outcome));
    if (m.outcome == ImportOutcome::kRelocated) out["new_address"] = hex_address(m.new_address);
    if (m.outcome == ImportOutcome::kRefused && m.column > 0) out["column"] = m.column;
    out["detail"] = m.detail;
    if (m.new_size > 0) out["size"] = m.new_size;
    if (m.address >= 0) out["room"] = m.room;
    return out;
}

// ---------------------------------------------------------------------------
// import

struct ImportCommandOptions {
    ImageArguments image;
    std::string po;
    bool relocate = false;
    bool compress = false;
    bool partial = false;
    bool check = false;
    bool json = false;
    PoReadResult read;  // the file, once read
};

void declare_import(CLI::App& command, ImportCommandOptions& o) {
    add_rom_option(command, o.image);
    command.add_option("FILE.po", o.po, "The translated PO file")->required();
    command.add_flag("--relocate", o.relocate, "Move longer pointer-table texts into the expanded area's free space");
    command.add_flag("--compress", o.compress, "Measure and write the texts with dictionary compression");
    CLI::Option* partial =
        command.add_flag("--partial", o.partial, "Write the messages that pass even when others are refused");
    CLI::Option* check = command.add_flag("--check", o.check, "Check and report only; write nothing");
    partial->excludes(check);
    add_json_option(command, o.json);
    add_no_journal_option(command, o.image);
}

// The file is read before the image is opened; --check only reads the image.
void check_import(ImportCommandOptions& o) {
    o.read = read_po_file(o.po);
    if (!o.read.ok) fail(kExitProblem, "cannot import " + cli::quoted(o.po) + ": " + o.read.error + "; nothing was written");
    o.image.read_only = o.check;
}

int run_import(const ImportCommandOptions& o, RomSession& session) {
    const PoReadResult& read = o.read;
    RomDocument& document = session.document;
    DocumentOptions settings = document.options();
    settings.relocate = o.relocate;
    settings.compress = o.compress;
    document.set_options(settings);
    ImportPlan plan = document.plan_import(read.catalog, platform::file_name_of(o.po), o.partial);
    // Outcomes read from an image that could not be read say nothing.
    if (!plan.read_error.empty()) {
        fail(kExitProblem, "cannot import " + cli::quoted(o.po) + ": " + plan.read_error + "; nothing was written");
    }

    bool done = false;
    ImportWriteResult written;
    if (!o.check && plan.writable) {
        written = document.import_translation(plan);
        if (!written.ok) {
            fail(kExitProblem, write_failure("the translations", o.image.rom, written.error, written.image_reason));
        }
        done = true;
    }
    std::string outcome;
    if (done) {
        outcome = written.group > 0 ? "written as write " + std::to_string(written.group) + "; one undo takes it back"
                                    : std::string("written without a write history");
    } else if (o.check) {
        outcome = "checked only: nothing was written";
    } else {
        outcome = "nothing was written: " + plan.blocked;
    }

    for (const std::string& warning : read.warnings) print_error_line("stonehaven-text: warning: " + warning);
    for (const std::string& warning : plan.warnings) print_error_line("stonehaven-text: warning: " + warning);
    if (o.json) {
        Json out;
        out["command"] = "import";
        out["file"] = o.po;
        out["written"] = done;
        out["check"] = o.check;
        out["partial"] = o.partial;
        if (done && written.group > 0) out["group"] = written.group;
        if (!done) out["reason"] = o.check ? std::string("checked only") : plan.blocked;
        Json warnings = Json::array();
        for (const std::string& w : plan.warnings) warnings.push_back(w);
        out["warnings"] = std::move(warnings);
        Json messages = Json::array();
        for (const ImportMessageResult& m : plan.messages) messages.push_back(json_of(m));
        out["messages"] = std::move(messages);
        out["totals"] = {{"taking_part", plan.totals.taking_part}, {"written", plan.totals.written},
                         {"relocated", plan.totals.relocated}, {"unchanged", plan.totals.unchanged},
                         {"stale", plan.totals.stale}, {"refused", plan.totals.refused}};
        print_json(out);
    } else {
        for (const ImportMessageResult& m : plan.messages) print_line(describe_import_message(m, done));
        print_line(describe_import_totals(plan.totals, done) + "; " + outcome + ".");
    }
    return plan.totals.refused > 0 ? kExitRefused : kExitOk;
}

constexpr Command<ExportOptions> kExport{"export", "Write a listing as a gettext PO file for translation",
                                         kReadsImage | kListing, declare_export, check_export, run_export};
constexpr Command<ImportCommandOptions> kImport{
    "import", "Write the translations of a PO file into the image, all as one write (or none)", kWritesImage,
    declare_import, check_import, run_import};

}  // namespace

void register_translation_commands(CommandRegistry& registry) {
    registry.add(kExport);
    registry.add(kImport);
}

}  // namespace stonehaven::cli
