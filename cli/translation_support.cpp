/*
 * Holds the steps by which a translation import goes from command-line options to a report. The PO
 * files are read into a PoFiles, an original image is loaded or rebuilt if one was asked for, and
 * both go into plan_po_import, which sets the document's options and gets an ImportPlan back. The
 * reporting functions then work from that plan, as warnings on standard error, lines of text or
 * JSON fields. hint_original edits the plan in place, so it must run before any report that should
 * show its hint. Errors leave through fail with an exit status, so later steps can rely on
 * complete input.
 */
#include "cli/translation_support.h"

#include "cli/cli_error.h"
#include "cli/output.h"
#include "exchange/image_patch.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

namespace {

// A message that passes: its text is (or can be) written.
bool passes(const ImportMessageResult& m) {
    return m.outcome == ImportOutcome::kWritten || m.outcome == ImportOutcome::kRelocated;
}

Json json_of(const ImportMessageResult& m) {
    Json out;
    if (!m.file.empty()) out["file"] = m.file;
    out["line"] = m.line;
    out["context"] = m.context;
    // A negative address means the message has none: the field stays, as null, while "room" below
    // is left out altogether.
    out["address"] = m.address >= 0 ? Json(hex_address(m.address)) : Json(nullptr);
    out["outcome"] = std::string(import_outcome_name(m.outcome));
    if (passes(m)) out["over_earlier"] = m.over_earlier;
    if (m.outcome == ImportOutcome::kRelocated) out["new_address"] = hex_address(m.new_address);
    // Column 0 stands for no known position, so it is not reported as if it were one.
    if (m.outcome == ImportOutcome::kRefused && m.column > 0) out["column"] = m.column;
    out["detail"] = m.detail;
    if (m.new_size > 0) out["size"] = m.new_size;
    if (m.address >= 0) out["room"] = m.room;
    if (!m.layout_faults.empty()) out["layout_faults"] = faults_json(m.layout_faults);
    return out;
}

}  // namespace

void add_original_options(CLI::App& command, OriginalArguments& original, const char* use) {
    CLI::Option* clean = command.add_option("--original", original.clean, use);
    // The exclusion makes the parser reject both options together; load_original would otherwise
    // let the clean image win without a word.
    command
        .add_flag("--from-history", original.from_history,
                  "The same with the original rebuilt from the image's write history (ROM.journal): the image as "
                  "it was before its first recorded write")
        ->excludes(clean);
}

Json original_json(const OriginalArguments& original) {
    if (original.clean) return json_file_name(*original.clean);
    return original.from_history ? Json("history") : Json(nullptr);
}

Bytes read_clean_image(const std::string& path) {
    RomSession clean;
    OpenRequest request;  // for reading: no lock, no recovery, nothing written
    open_session(clean, path, request);
    // Damage is checked before unfinished_write is asked, because its answer from a damaged
    // history could not be relied on. The bytes are read only once both checks have passed.
    const JournalContents& history = clean.document.history();
    if (!history.damage_reason.empty()) {
        fail(kExitProblem, "the write history of " + cli::quoted(path) + " is damaged (" + history.damage_reason +
                               "), so it cannot be told whether a write to the image is unfinished; open it in the "
                               "editor or run recover first");
    }
    const std::string unfinished = unfinished_write(history);
    if (!unfinished.empty()) {
        fail(kExitProblem, "the image " + cli::quoted(path) + " may hold an unfinished write: " + unfinished);
    }
    ImageRead read = clean.document.image_bytes();
    if (!read.ok) fail(kExitProblem, "cannot read " + cli::quoted(path) + ": " + read.error);
    // The move is needed: a returned member is not moved implicitly, so without it the whole image
    // would be copied.
    return std::move(read.bytes);
}

std::optional<Bytes> load_original(const OriginalArguments& original, RomSession& session) {
    if (original.clean) return read_clean_image(*original.clean);
    // An empty result means only that no original was asked for; one that was asked for and cannot
    // be had ends in fail.
    if (!original.from_history) return std::nullopt;
    OriginalResult rebuilt = session.document.original_from_history();
    if (!rebuilt.ok) {
        fail(kExitRefused,
             "cannot rebuild the original of " + cli::quoted(session.document.path()) + ": " + rebuilt.error);
    }
    return std::move(rebuilt.original);
}

CLI::Option* add_import_options(CLI::App& command, ImportArguments& import, const char* relocate, const char* partial) {
    command.add_flag("--relocate", import.relocate, relocate);
    command.add_flag("--compress", import.compress, "Measure and write the texts with dictionary compression");
    CLI::Option* option = command.add_flag("--partial", import.partial, partial);
    add_fit_options(command, import.fit);
    command.add_flag("--quiet", import.quiet, "Print only the stale and refused messages, and the totals");
    add_json_option(command, import.json);
    return option;
}

ImportPlan plan_po_import(RomDocument& document, const ImportArguments& import, const PoFiles& po,
                          const Bytes* original, const std::string& what) {
    // Works on a copy of the current options, so settings not named here keep their values. The
    // layout is applied after set_options, so that this earlier copy cannot put an old layout
    // back.
    DocumentOptions settings = document.options();
    settings.relocate = import.relocate;
    settings.compress = import.compress;
    document.set_options(settings);
    use_layout(document, import.fit.layout);
    DocumentImport how{import.partial, {import.fit.wrap, import.fit.strict_layout}, std::nullopt};
    // The caller's bytes must stay alive until plan_import returns; a null pointer leaves the plan
    // without an original.
    if (original != nullptr) how.original = ByteView(*original);
    ImportPlan plan = document.plan_import(po.files, how);
    // Outcomes read from an image that could not be read say nothing.
    if (!plan.read_error.empty()) fail(kExitProblem, what + ": " + plan.read_error + "; nothing was written");
    return plan;
}

// Can be called again on the same PoFiles, as both result lists are emptied first. Afterwards
// paths, read and files match index by index, which warn_import relies on.
void read_po_files(PoFiles& po, std::string_view command) {
    po.read.clear();
    po.files.clear();
    for (const std::string& path : po.paths) {
        po.read.push_back(read_po_file(path));
        if (!po.read.back().ok) {
            fail(kExitProblem, "cannot " + std::string(command) + " " + cli::quoted(path) + ": " +
                                   po.read.back().error + "; nothing was written");
        }
    }
    // Needs its own loop: each entry points at a catalog inside po.read, and a push_back there may
    // move the elements and leave earlier pointers dangling. For the same reason po.read must not
    // grow afterwards, and a copied PoFiles would still point into the one it was copied from.
    for (std::size_t i = 0; i < po.paths.size(); ++i)
        po.files.push_back({&po.read[i].catalog, platform::file_name_of(po.paths[i])});
}

void hint_original(ImportPlan& plan) {
    for (ImportMessageResult& m : plan.messages) {
        if (m.outcome == ImportOutcome::kStale && m.text_changed) {
            // Appends to the detail, so a second call on the same plan would repeat the hint.
            m.detail +=
                " (if the file was made from another image, --original CLEAN or --from-history matches it "
                "against that image's text)";
        }
    }
}

void warn_import(const PoFiles& po, const ImportPlan& plan, bool wrote, const TextLayout& layout) {
    for (std::size_t i = 0; i < po.read.size(); ++i) {
        for (const std::string& warning : po.read[i].warnings) {
            // The file name is put in front only when several files were read; with one file the
            // warning stands alone.
            const std::string which = po.read.size() > 1 ? po.files[i].name + ": " : std::string();
            print_error_line("stonehaven-text: warning: " + which + warning);
        }
    }
    for (const std::string& warning : plan.warnings) print_error_line("stonehaven-text: warning: " + warning);
    // Without a write only the file and plan warnings are given, since no text has reached the
    // image that could misfit.
    if (!wrote) return;
    for (const ImportMessageResult& m : plan.messages) {
        if (!passes(m)) continue;
        const std::string file = m.file.empty() ? std::string() : " of " + m.file;
        warn_layout_faults("the translation of line " + std::to_string(m.line) + file + " (" + m.context + ")",
                           m.layout_faults, layout);
    }
}

void print_import_report(const ImportPlan& plan, bool done, const std::string& outcome, const ReportStyle& style,
                         const TextLayout& layout) {
    for (const ImportMessageResult& m : plan.messages) {
        // With quiet, a relocated message is skipped and a stale one still printed; the totals
        // line follows in either case.
        const bool failed = m.outcome == ImportOutcome::kStale || m.outcome == ImportOutcome::kRefused;
        if (!failed && style.quiet) continue;
        std::string line = describe_import_message(m, done);
        // The misfit is added only to texts that pass, so a refused message with layout faults
        // shows just its own description.
        if (style.check && passes(m) && !m.layout_faults.empty())
            line += "; " + describe_misfit(m.layout_faults, layout);
        print_line(line);
    }
    print_line(describe_import_totals(plan.totals, done) + "; " + outcome + ".");
}

void add_import_json(Json& out, const ImportPlan& plan) {
    // Starting from an explicit array makes an empty list come out as [] rather than null. The
    // messages are listed in full, since quiet has no effect here.
    Json warnings = Json::array();
    for (const std::string& w : plan.warnings) warnings.push_back(w);
    out["warnings"] = std::move(warnings);
    Json messages = Json::array();
    for (const ImportMessageResult& m : plan.messages) messages.push_back(json_of(m));
    out["messages"] = std::move(messages);
    const ImportTotals& t = plan.totals;
    out["totals"] = {{"in_file", t.in_file},     {"taking_part", t.taking_part},   {"written", t.written},
                     {"relocated", t.relocated}, {"over_earlier", t.over_earlier}, {"unchanged", t.unchanged},
                     {"stale", t.stale},         {"refused", t.refused},           {"fuzzy", t.fuzzy},
                     {"obsolete", t.obsolete},   {"untranslated", t.untranslated}};
}

}  // namespace stonehaven::cli
