// The translation commands: export writes a listing as a gettext PO file for
// translators' tools, import reads one back and writes the translations that
// pass every check as one recorded write. Both may work against the image the
// translation was made from (cli/translation_support.h); build is in
// cli/translation_build.cpp.
#include <algorithm>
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
#include "cli/translation_support.h"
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
    OriginalArguments original;
    bool json = false;
    std::int64_t time = 0;  // of the header's dates, once known
};

// The time of the header's dates: SOURCE_DATE_EPOCH when it is set, so that a
// build gives the same file every time, else now.
std::int64_t export_time() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // Unset means now, but a variable that is set and empty goes on to the test below and is
    // refused.
    if (epoch == nullptr) return static_cast<std::int64_t>(std::time(nullptr));
    const std::string text(epoch);
    // Eighteen digits give at most 999999999999999999, which fits a signed 64-bit integer, so
    // stoll below cannot overflow. A sign or a space is refused too, as neither is a digit.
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
    // Kept so that --language can exclude it below: a template has empty translations, so it
    // cannot also be a translation into a language.
    CLI::Option* pot =
        command.add_flag("--template", o.template_file,
                         "Write a template (POT) for translators' tools: empty msgstrs, its creation date");
    command
        .add_option("--language", o.language,
                    "Write a translation into this language (fr, pt_BR): a header msgfmt --check accepts")
        ->excludes(pot);
    add_original_options(command, o.original,
                         "Export against this clean image: msgids are its texts, and each msgstr the image's text "
                         "where it differs");
    command.add_flag("--json", o.json, "With --output: print what was written as JSON");
}

// Runs before run_export and settles what that relies on: a well-formed language code, the
// header's time, and an output that suits --json.
void check_export(ExportOptions& o) {
    if (o.language && !is_language_code(*o.language)) {
        fail(kExitProblem, "--language " + cli::quoted(*o.language) +
                               " is not a language code: two or three lower-case letters, optionally _ and a "
                               "country (fr, pt_BR)");
    }
    // The time is looked up only when the header will be marked with it, so a bad
    // SOURCE_DATE_EPOCH does not stop a plain export.
    if (o.template_file || o.language) o.time = export_time();
    const std::string name = o.output.value_or("-");
    // Both the PO text and the JSON report would go to standard output and run into each other, so
    // --json needs a named file.
    if (o.json && name == "-")
        fail(kExitProblem, "export --json reports a PO file written to a file: give --output FILE");
    // The clean image counts as an input as well, so the output is checked against both images and
    // not just the one being exported.
    std::vector<std::string> images{o.image.rom};
    if (o.original.clean) images.push_back(*o.original.clean);
    refuse_output_over(name, images);
}

// Exports the listing to a catalog, adjusts it for a template or a language, formats it, writes
// it, and then reports. The catalog is changed in place, so the figures in the report describe the
// file as written.
int run_export(const ExportOptions& o, RomSession& session) {
    const std::string name = o.output.value_or("-");
    const Listing listing = session.document.listing();
    // Empty when there is no original to compare with; the choice of export below and the wording
    // of the report both follow from it.
    const std::optional<Bytes> original = load_original(o.original, session);
    TranslationExportResult exported =
        original ? session.document.export_translation(*original) : session.document.export_translation();
    if (!exported.ok) fail(kExitProblem, "cannot export " + cli::quoted(o.image.rom) + ": " + exported.error);
    if (o.template_file) {
        // Cleared before the count below, so a template reports 0 translated messages even when it
        // was made against an original.
        for (PoMessage& message : exported.catalog.messages) message.msgstr.clear();
    }
    if (o.template_file || o.language) {
        // A plain export, with neither option, keeps the header that export_translation gave it.
        mark_translation_header(exported.catalog, {o.template_file, o.language.value_or(""), o.time});
    }
    // The whole text is made in memory first, so a catalog that cannot be formatted fails before
    // the output is touched.
    const PoFormatResult text = format_po(exported.catalog);
    if (!text.ok) fail(kExitProblem, "cannot make the PO file: " + text.error);
    write_output_file(name, text.text);
    // A message counts as translated when its msgstr is not empty.
    const auto translated =
        static_cast<std::size_t>(std::count_if(exported.catalog.messages.begin(), exported.catalog.messages.end(),
                                               [](const PoMessage& m) { return !m.msgstr.empty(); }));
    if (o.json) {
        print_json({{"command", "export"},
                    {"rom", json_file_name(o.image.rom)},
                    {"output", json_file_name(name)},
                    {"listing", o.image.listing},
                    {"messages", exported.catalog.messages.size()},
                    {"translated", translated},
                    {"original", original_json(o.original)},
                    {"size", text.text.size()}});
    } else if (name != "-") {
        // Printed only when the PO file went to a named file, since on standard output this line
        // would end up inside the PO text. With 120 messages, 30 of them translated against an
        // original, the ending reads: against the original, 30 of them translated, to fr.po.
        std::string line = "Exported " + std::to_string(exported.catalog.messages.size()) + " messages of the " +
                           std::string(listing_description(listing));
        if (original) line += " against the original, " + std::to_string(translated) + " of them translated,";
        print_line(line + " to " + name + ".");
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// import

struct ImportCommandOptions {
    ImageArguments image;
    ImportArguments import;
    bool check = false;
    OriginalArguments original;
    std::string po_path;
    PoFiles po;  // the one file, read before the image is opened
};

void declare_import(CLI::App& command, ImportCommandOptions& o) {
    add_rom_option(command, o.image);
    command.add_option("FILE.po", o.po_path, "The translated PO file")->required();
    // Kept so that --check can exclude it: --partial is about what to write, and a check writes
    // nothing.
    CLI::Option* partial =
        add_import_options(command, o.import, "Move longer pointer-table texts into the expanded area's free space",
                           "Write the messages that pass even when others are refused");
    command.add_flag("--check", o.check, "Check and report only; write nothing")->excludes(partial);
    add_original_options(command, o.original,
                         "The clean image the file was made from: a message is current where its entry there holds "
                         "the msgid, whatever the image holds now");
    add_no_journal_option(command, o.image);
}

// The file is read before the image is opened; --check only reads the image.
void check_import(ImportCommandOptions& o) {
    // Import takes a single file but shares its reading and planning with build, which takes
    // several, so the path goes into a list of one.
    o.po.paths = {o.po_path};
    read_po_files(o.po, "import");
    // Set before the image is opened, so that a check needs no write access to it.
    o.image.read_only = o.check;
}

// Plans first and writes afterwards: plan_po_import decides the outcome of the messages, and
// import_translation then applies the plan in one call. The report and the exit status come from
// the same plan, whether or not anything was written.
int run_import(const ImportCommandOptions& o, RomSession& session) {
    const std::string& po = o.po.paths.front();
    RomDocument& document = session.document;
    const std::optional<Bytes> original = load_original(o.original, session);
    // The plan gets a pointer into original, or null without one. original is a local of this
    // function, so the pointer stays valid until the report is done.
    ImportPlan plan =
        plan_po_import(document, o.import, o.po, original ? &*original : nullptr, "cannot import " + cli::quoted(po));
    const TextLayout& layout = document.options().layout;
    if (!original) hint_original(plan);

    bool done = false;
    ImportWriteResult written;
    // Two things keep the image unwritten: --check, and a plan that is not writable, whose reason
    // is in plan.blocked. Neither stops the function, so the report is still printed.
    if (!o.check && plan.writable) {
        written = document.import_translation(plan);
        if (!written.ok) {
            fail(kExitProblem, write_failure("the translations", o.image.rom, written.error, written.image_reason));
        }
        done = true;
    }
    std::string outcome;
    if (done) {
        // A group above 0 is the number of the write in the history, which undo can take back;
        // otherwise no history was kept and the message promises no undo.
        outcome = written.group > 0 ? "written as write " + std::to_string(written.group) + "; one undo takes it back"
                                    : std::string("written without a write history");
    } else if (o.check) {
        outcome = "checked only: nothing was written";
    } else {
        outcome = "nothing was written: " + plan.blocked;
    }

    // A check reports what does not fit with each message's outcome; a write
    // warns of it.
    warn_import(o.po, plan, !o.check, layout);
    if (o.import.json) {
        Json out;
        out["command"] = "import";
        out["file"] = json_file_name(po);
        out["written"] = done;
        out["check"] = o.check;
        out["partial"] = o.import.partial;
        out["original"] = original_json(o.original);
        // The keys depend on the outcome: group appears only for a write that was recorded, and
        // reason only when nothing was written. A reader should test written first.
        if (done && written.group > 0) out["group"] = written.group;
        if (!done) out["reason"] = o.check ? std::string("checked only") : plan.blocked;
        add_import_json(out, plan);
        print_json(out);
    } else {
        print_import_report(plan, done, outcome, {o.import.quiet, o.check}, layout);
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
// Unlike export, this asks for no listing option: declare_import does not add one.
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
    // The build command's description is private to its own source file, so it is registered
    // through this function instead of being added here by name.
    register_build_command(registry);
}

}  // namespace stonehaven::cli
