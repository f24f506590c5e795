// stonehaven-text build: a translation project's release image, made from its
// clean image and its PO files in one step, as a Makefile or a CI job runs it.
// The clean image is only read. Its copy is made in a work file beside the
// output and written there without a write history (expanded first with
// --relocate, so that the result never depends on the texts); every file is
// imported as one plan, with the clean image as the original; the output and
// the patch are written only when all of it worked. The same inputs give the
// same bytes on every run.
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/layout_options.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "cli/table_option.h"
#include "cli/translation_support.h"
#include "exchange/image_patch.h"
#include "image/write_journal.h"
#include "platform/crc32.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

namespace {

struct BuildOptions {
    std::string clean;
    std::string output;
    std::optional<std::string> patch;
    ImportArguments import;
    PoFiles po;
    PatchFormat patch_format = PatchFormat::kBps;
    TableArguments table;
};

void declare_build(CLI::App& command, BuildOptions& o) {
    command.add_option("CLEAN", o.clean, "The clean image: only read, never written (nor its write history)")
        ->required();
    command.add_option("FILE.po", o.po.paths, "The translated PO files; a key may be named in one of them only")
        ->required();
    command
        .add_option("--output", o.output,
                    "The image to build: made beside it, and put in its place only when all of the build worked")
        ->required();
    command.add_option("--patch", o.patch, "Also write the patch from CLEAN to the output (.bps or .ips)");
    add_import_options(command, o.import,
                       "Expand the copy first (unless CLEAN is expanded), and move longer pointer-table texts into "
                       "its free space",
                       "Build even when messages are stale or refused, with the ones that pass (exit status 1)");
    add_table_option(command, o.table);
}

// The PO files are read, and the outputs checked against every input, before
// any image is opened.
void check_build(BuildOptions& o) {
    read_table_option(o.table);
    if (o.output == "-") fail(kExitProblem, "build writes an image file: give --output FILE");
    std::vector<InputFile> inputs;
    for (const std::string& path : o.po.paths) inputs.push_back({path, "the PO file"});
    if (o.patch) {
        const std::optional<PatchFormat> format = patch_format_of_name(*o.patch);
        if (!format) {
            fail(kExitProblem, "cannot tell the patch format from " + cli::quoted(*o.patch) + ": name it .ips or .bps");
        }
        o.patch_format = *format;
        refuse_output_over(*o.patch, {o.clean, o.output}, inputs);
        inputs.push_back({*o.patch, "the patch"});
    }
    refuse_output_over(o.output, {o.clean}, inputs);
    // A history beside the output records edits made to it since an earlier
    // build: the new image would leave them behind.
    const std::string journal = journal_path_of(o.output);
    if (platform::path_exists(journal)) {
        fail(kExitProblem, cli::quoted(o.output) + " has a write history (" + cli::quoted(journal) +
                               "): it was edited since it was built, and the build would replace it; keep the "
                               "edits elsewhere and remove the history, or give another --output");
    }
    read_po_files(o.po, "build from");
}

// The work file beside the output: made with the clean image's bytes, and
// removed whatever becomes of the build.
class WorkFile {
public:
    WorkFile(const std::string& output, const Bytes& bytes) : path_(output + ".XXXXXX") {
        const int fd = platform::make_temp_file(path_);
        if (fd < 0)
            fail(kExitProblem, "cannot create a work file beside " + cli::quoted(output) + ": " + reason(errno));
        made_ = true;
        const bool written = platform::write_all(fd, bytes.data(), bytes.size());
        int error = errno;
        const bool closed = platform::close_file(fd) == 0;
        if (written && !closed) error = errno;
        if (!written || !closed)
            fail(kExitProblem, "could not write the work file " + cli::quoted(path_) + ": " + reason(error));
    }
    ~WorkFile() {
        if (made_) platform::remove_file(path_);
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

std::string crc_text(std::uint32_t crc) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

// The image and the patch are its own to open and write: the table opens none.
int run_build(const BuildOptions& o, RomSession&) {
    const Bytes clean = read_clean_image(o.clean);
    const WorkFile work(o.output, clean);
    RomSession session;
    OpenRequest request;
    request.access = Access::kWrite;
    request.journal = false;
    session.document.set_character_table(o.table.table());
    open_session(session, work.path(), request);
    RomDocument& document = session.document;
    if (o.table.file) {
        document.load_dictionary();
        warn_table_dictionary(o.table, document.dictionary());
    }

    const bool expand = o.import.relocate && !document.expanded();
    if (expand) {
        const WriteOutcome grown = document.expand();
        if (!grown.ok) fail(kExitProblem, write_failure("the expansion", work.path(), grown.error, grown.image_reason));
    }
    ImportPlan plan = plan_po_import(document, o.import, o.po, &clean, "cannot build " + cli::quoted(o.output));
    const TextLayout& layout = document.options().layout;

    // Nothing is built while a message fails, unless the build is partial.
    const bool complete = import_complete(plan.totals);
    const bool build = complete || o.import.partial;
    if (build && plan.writable) {
        const ImportWriteResult written = document.import_translation(plan);
        if (!written.ok)
            fail(kExitProblem, write_failure("the translations", work.path(), written.error, written.image_reason));
    }
    std::optional<ImagePatchMade> patch;
    ImageRead result;
    if (build) {
        result = document.image_bytes();
        if (!result.ok)
            fail(kExitProblem, "cannot read back the work file " + cli::quoted(work.path()) + ": " + result.error);
        if (o.patch) {
            patch = make_image_patch(o.patch_format, clean, result.bytes, false);
            if (!patch->ok) fail(kExitRefused, patch->error);
        }
    }
    document.close();
    if (build) {
        // The patch first, so that the output is in place only when all of it is.
        if (patch) write_output_file(*o.patch, patch->patch);
        write_output_file(o.output, result.bytes);
    }

    std::string outcome;
    if (build) {
        outcome = "built " + cli::quoted(o.output) + " (" + std::to_string(result.bytes.size()) + " bytes, CRC-32 " +
                  crc_text(crc32_of(result.bytes)) + ")";
        if (patch) {
            outcome += " and the " + std::string(patch_format_name(o.patch_format)) + " patch " +
                       cli::quoted(*o.patch) + " (" + std::to_string(patch->patch.size()) + " bytes)";
        }
    } else {
        outcome = "nothing was built: " + std::to_string(plan.totals.stale + plan.totals.refused) +
                  (plan.totals.stale + plan.totals.refused == 1 ? " message was" : " messages were") +
                  " stale or refused (a partial build writes the rest)";
    }
    warn_import(o.po, plan, build, layout);
    if (o.import.json) {
        Json files = Json::array();
        for (const std::string& path : o.po.paths) files.push_back(json_file_name(path));
        Json out = {{"command", "build"}, {"clean", json_file_name(o.clean)},
                    {"files", files},     {"output", json_file_name(o.output)},
                    {"built", build},     {"partial", o.import.partial},
                    {"expanded", expand}};
        if (build) {
            out["size"] = result.bytes.size();
            out["crc"] = crc_text(crc32_of(result.bytes));
        } else {
            out["reason"] = outcome.substr(std::string("nothing was built: ").size());
        }
        out["patch"] = nullptr;
        if (patch) {
            out["patch"] = {{"path", json_file_name(*o.patch)},
                            {"format", o.patch_format == PatchFormat::kIps ? "ips" : "bps"},
                            {"size", patch->patch.size()}};
        }
        add_import_json(out, plan);
        print_json(out);
    } else {
        print_import_report(plan, build, outcome, {o.import.quiet, false}, layout);
    }
    return complete ? kExitOk : kExitRefused;
}

constexpr Command<BuildOptions> kBuild{
    "build",       "Build the translated image from a clean image and PO files, and its patch, in one step",
    kNeedsNothing, declare_build,
    check_build,   run_build};

}  // namespace

void register_build_command(CommandRegistry& registry) { registry.add(kBuild); }

}  // namespace stonehaven::cli
