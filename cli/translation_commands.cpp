// The translation commands: export writes a listing as a gettext PO file for
// translators' tools, import reads one back and writes the translations that
// pass every check as one recorded write.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/layout_options.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "exchange/po_file.h"
#include "exchange/translation_export.h"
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
    bool template_file = false;
    std::optional<std::string> language;
    bool json = false;
    std::int64_t time = 0;  // of the header's dates, once known
};

// The time of the header's dates: SOURCE_DATE_EPOCH when it is set, so that a
// build gives the same file every time, else now.
std::int64_t export_time() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr) return static_cast<std::int64_t>(std::time(nullptr));
    const std::string text(epoch);
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        fail(kExitProblem, "SOURCE_DATE_EPOCH is " + cli::quoted(text) +
                               ": it must be a count of seconds since 1970, in decimal digits");
    }
    return std::stoll(text);
}

void declare_export(CLI::App& command, ExportOptions& o) {
    add_rom_option(command, o.image);
    add_listing_option(command, o.image);
    command.add_option("--output", o.output, "The PO file to write (default: standard output)");
    CLI::Option* pot =
        command.add_flag("--template", o.template_file,
                         "Write a template (POT) for translators' tools: empty msgstrs, its creation date");
    command
        .add_option("--language", o.language,
                    "Write a translation into this language (fr, pt_BR): a header msgfmt --check accepts")
        ->excludes(pot);
    command.add_flag("--json", o.json, "With --output: print what was written as JSON");
}

void check_export(ExportOptions& o) {
    if (o.language && !is_language_code(*o.language)) {
        fail(kExitProblem, "--language " + cli::quoted(*o.language) +
                               " is not a language code: two or three lower-case letters, optionally _ and a "
                               "country (fr, pt_BR)");
    }
    if (o.template_file || o.language) o.time = export_time();
    const std::string name = o.output.value_or("-");
    if (o.json && name == "-")
        fail(kExitProblem, "export --json reports a PO file written to a file: give --output FILE");
    refuse_output_over_image(name, o.image.rom);
}

int run_export(const ExportOptions& o, RomSession& session) {
    const std::string name = o.output.value_or("-");
    const Listing listing = session.document.listing();
    TranslationExportResult exported = session.document.export_translation();
    if (!exported.ok) fail(kExitProblem, "cannot export " + cli::quoted(o.image.rom) + ": " + exported.error);
    if (o.template_file || o.language) {
        mark_translation_header(exported.catalog, {o.template_file, o.language.value_or(""), o.time});
    }
    const PoFormatResult text = format_po(exported.catalog);
    if (!text.ok) fail(kExitProblem, "cannot make the PO file: " + text.error);
    write_output_file(name, text.text);
    if (o.json) {
        print_json({{"command", "export"},
                    {"rom", json_text(o.image.rom)},
                    {"output", json_text(name)},
                    {"listing", o.image.listing},
                    {"messages", exported.catalog.messages.size()},
                    {"size", text.text.size()}});
    } else if (name != "-") {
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
    if (!m.layout_faults.empty()) out["layout_faults"] = faults_json(m.layout_faults);
    return out;
}

// A message whose text is (or can be) written.
bool passes(const ImportMessageResult& m) {
    return m.outcome == ImportOutcome::kWritten || m.outcome == ImportOutcome::kRelocated;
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
    bool quiet = false;
    bool json = false;
    FitArguments fit;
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
    add_fit_options(command, o.fit);
    command.add_flag("--quiet", o.quiet, "Print only the stale and refused messages, and the totals");
    add_json_option(command, o.json);
    add_no_journal_option(command, o.image);
}

// The file is read before the image is opened; --check only reads the image.
void check_import(ImportCommandOptions& o) {
    o.read = read_po_file(o.po);
    if (!o.read.ok)
        fail(kExitProblem, "cannot import " + cli::quoted(o.po) + ": " + o.read.error + "; nothing was written");
    o.image.read_only = o.check;
}

int run_import(const ImportCommandOptions& o, RomSession& session) {
    const PoReadResult& read = o.read;
    RomDocument& document = session.document;
    DocumentOptions settings = document.options();
    settings.relocate = o.relocate;
    settings.compress = o.compress;
    document.set_options(settings);
    use_layout(document, o.fit.layout);
    const TextLayout& layout = document.options().layout;
    ImportPlan plan =
        document.plan_import(read.catalog, platform::file_name_of(o.po), o.partial, {o.fit.wrap, o.fit.strict_layout});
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
    // A check reports what does not fit with each message's outcome; a write
    // warns of it.
    if (!o.check) {
        for (const ImportMessageResult& m : plan.messages) {
            if (!passes(m)) continue;
            warn_layout_faults("the translation of line " + std::to_string(m.line) + " (" + m.context + ")",
                               m.layout_faults, layout);
        }
    }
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
        const ImportTotals& t = plan.totals;
        out["totals"] = {{"in_file", t.in_file},     {"taking_part", t.taking_part},
                         {"written", t.written},     {"relocated", t.relocated},
                         {"unchanged", t.unchanged}, {"stale", t.stale},
                         {"refused", t.refused},     {"fuzzy", t.fuzzy},
                         {"obsolete", t.obsolete},   {"untranslated", t.untranslated}};
        print_json(out);
    } else {
        for (const ImportMessageResult& m : plan.messages) {
            const bool failed = m.outcome == ImportOutcome::kStale || m.outcome == ImportOutcome::kRefused;
            if (!failed && o.quiet) continue;
            std::string line = describe_import_message(m, done);
            if (o.check && passes(m) && !m.layout_faults.empty())
                line += "; " + describe_misfit(m.layout_faults, layout);
            print_line(line);
        }
        print_line(describe_import_totals(plan.totals, done) + "; " + outcome + ".");
    }
    // A stale or refused message fails the import, partial or not; --check
    // exits as the import would.
    return import_complete(plan.totals) ? kExitOk : kExitRefused;
}

constexpr Command<ExportOptions> kExport{"export",
                                         "Write a listing as a gettext PO file for translation",
                                         kReadsImage | kListing | kText,
                                         declare_export,
                                         check_export,
                                         run_export};
constexpr Command<ImportCommandOptions> kImport{
    "import",
    "Write the translations of a PO file into the image, all as one write (or none)",
    kWritesImage | kText,
    declare_import,
    check_import,
    run_import};

}  // namespace

void register_translation_commands(CommandRegistry& registry) {
    registry.add(kExport);
    registry.add(kImport);
}

}  // namespace stonehaven::cli
