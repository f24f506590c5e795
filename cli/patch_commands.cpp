// The patch commands: patch create makes an IPS or BPS patch from an original
// and an edited image (or from the edited image's write history), patch apply
// applies one to a new file or, as one recorded write, to the image in place.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "platform/crc32.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

namespace {

// The options of patch create, passed along three steps: declare_create binds the fields to the
// command line, check_create sorts the positional arguments into images, and run_create only reads
// the result. first and second keep the arguments in the order typed, so which of them is EDITED
// is not settled until check_create has run. run_create depends on that step, because it takes
// front() and back() of images without checking that there is anything in it.
struct CreateOptions {
    std::string first;
    std::optional<std::string> second;
    std::vector<std::string> images;  // ORIGINAL EDITED, or EDITED with --from-history
    std::optional<std::string> output;
    std::optional<std::string> format;
    bool from_history = false;
    bool headerless = false;
    bool json = false;
};

// CLI11 stores references to these fields and fills them while it parses, so o has to stay alive
// and in place until parsing is over.
void declare_create(CLI::App& command, CreateOptions& o) {
    // With --from-history the one image given is EDITED: the two are sorted out by check_create.
    command.add_option("ORIGINAL", o.first, "The image as the patch's users have it (left out with --from-history)")
        ->required();
    // Not required here, because with --from-history the only image given lands in ORIGINAL.
    // check_create refuses a wrong number of images.
    command.add_option("EDITED", o.second, "The edited image: what the patch makes of ORIGINAL");
    command.add_option("--output", o.output, "The patch file to write (.ips or .bps)")->required();
    // Left unset when not given, so that run_create can fall back to the output's name. The check
    // lets only the two spellings through, which is why run_create may take anything but "ips" to
    // be BPS.
    command.add_option("--format", o.format, "ips or bps (by default from the output's extension)")
        ->check(CLI::IsMember({"ips", "bps"}));
    command.add_flag("--from-history", o.from_history,
                     "Rebuild the original from the edited image's write history (EDITED.journal)");
    command.add_flag("--headerless", o.headerless, "Make the patch for copies without the 512-byte copier header");
    command.add_flag("--json", o.json, "Print the result as JSON");
}

// Eight upper-case hex digits with leading zeros: 0x1A2B gives "00001A2B". The buffer has room for
// the digits and the terminating zero.
std::string crc_text(std::uint32_t crc) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

std::string file_name_of(const std::string& path) { return platform::file_name_of(path); }

// An image of any kind, opened for reading as the table opens one.
void open_any(RomSession& session, const std::string& path) {
    OpenRequest request;
    request.kinds = ImageKinds::kAny;
    open_session(session, path, request);
}

// The whole image; fails with exit status 2 when it cannot be read.
Bytes whole_image(const RomSession& session) {
    ImageRead read = session.document.image_bytes();
    // fail does not return, so after this line the read succeeded and its bytes can be moved out.
    if (!read.ok) fail(kExitProblem, "cannot read " + cli::quoted(session.document.path()) + ": " + read.error);
    return std::move(read.bytes);
}

// The session lasts only for this call, and the caller gets nothing but the bytes. run_create uses
// this for both images when no history is needed.
Bytes read_image(const std::string& path) {
    RomSession session;
    open_any(session, path);
    return whole_image(session);
}

// Builds images anew from the positional arguments and compares their number with what the mode
// needs: one with --from-history, two without. A single image without the flag, or two with it,
// ends here before anything is opened.
void check_create(CreateOptions& o) {
    o.images = {o.first};
    if (o.second) o.images.push_back(*o.second);
    const std::size_t wanted = o.from_history ? 1 : 2;
    if (o.images.size() != wanted) {
        fail(kExitProblem, o.from_history
                               ? "patch create --from-history takes one image: EDITED"
                               : "patch create takes two images: ORIGINAL EDITED (or EDITED --from-history)");
    }
}

// The two images are the command's own to open: neither is the table's image.
int run_create(const CreateOptions& o, RomSession&) {
    // The option is required, so the parser has already made sure that there is a value.
    const std::string& output = *o.output;
    std::optional<PatchFormat> format;
    if (o.format) {
        format = *o.format == "ips" ? PatchFormat::kIps : PatchFormat::kBps;
    } else {
        // Only without --format does the name decide. An explicit format wins over the extension,
        // so --format bps with an output called x.ips makes a BPS patch.
        format = patch_format_of_name(output);
        if (!format) {
            fail(kExitProblem, "cannot tell the patch format from " + cli::quoted(output) +
                                   ": name it .ips or .bps, or give --format ips|bps");
        }
    }
    // Has to come before the write below, and comes before the images are read, so that a clash of
    // names ends the command early.
    refuse_output_over(output, o.images);

    // The last image is EDITED in both modes: the only one with --from-history, the second of two
    // otherwise.
    const std::string& edited_path = o.images.back();
    Bytes original;
    Bytes edited;
    std::int64_t taken_back = 0;
    if (o.from_history) {
        // The bytes and the history come from the same open session, so the history is played back
        // against the image it belongs to.
        RomSession session;
        open_any(session, edited_path);
        edited = whole_image(session);
        OriginalResult rebuilt = original_from_history(session.document.history(), edited);
        // The image could be read but its history does not lead back to an original, hence the
        // refusal status and not the one for a read problem.
        if (!rebuilt.ok)
            fail(kExitRefused, "cannot rebuild the original of " + cli::quoted(edited_path) + ": " + rebuilt.error);
        original = std::move(rebuilt.original);
        taken_back = rebuilt.groups;
    } else {
        original = read_image(o.images.front());
        edited = read_image(edited_path);
    }

    // format holds a value by now: it was set from --format or from the name, or the command has
    // failed.
    const ImagePatchMade made = make_image_patch(*format, original, edited, o.headerless);
    if (!made.ok) fail(kExitRefused, made.error);
    // The patch is complete in memory before the output is touched, so a patch that cannot be made
    // leaves no file behind.
    write_output_file(output, made.patch);
    // Standard output already carries the patch bytes. Any report after them, --json included,
    // would become part of the patch.
    if (output == "-") return kExitOk;  // the patch is the output

    const std::string name(patch_format_name(*format));
    if (o.json) {
        Json out = {
            {"command", "patch create"},
            {"output", json_file_name(output)},
            {"format", *format == PatchFormat::kIps ? "ips" : "bps"},
            {"size", made.patch.size()},
            {"headerless", o.headerless},
            {"from_history", o.from_history},
        };
        // This key is present only with --from-history, whereas from_history itself is in every
        // result.
        if (o.from_history) out["writes_taken_back"] = taken_back;
        // The checksums and sizes exist only for BPS, so an IPS result leaves these keys out and
        // does not fill them with zeros.
        if (made.bps) {
            out["source_crc"] = crc_text(made.bps->source_crc);
            out["target_crc"] = crc_text(made.bps->target_crc);
            out["patch_crc"] = crc_text(made.bps->patch_crc);
            out["source_size"] = made.bps->source_size;
            out["target_size"] = made.bps->target_size;
        }
        print_json(out);
        return kExitOk;
    }
    print_line("Wrote " + cli::quoted(output) + ": " + (*format == PatchFormat::kIps ? "an " : "a ") + name +
               " patch of " + std::to_string(made.patch.size()) + " bytes" +
               (o.headerless ? ", for copies without the copier header." : "."));
    if (made.bps) {
        print_line("source CRC-32: " + crc_text(made.bps->source_crc));
        print_line("target CRC-32: " + crc_text(made.bps->target_crc));
        print_line("patch CRC-32: " + crc_text(made.bps->patch_crc));
    }
    return kExitOk;
}

Bytes read_patch(const std::string& path) {
    FileBytes file = read_regular_file(path, kPatchFileLimit);
    if (!file.ok) fail(kExitProblem, "cannot read the patch " + cli::quoted(path) + ": " + file.message);
    return std::move(file.bytes);
}

// Used twice: check_apply gives it early for --no-journal, and run_apply gives it when the
// document itself reports that it has no history to write to.
constexpr std::string_view kNeedsHistory = "applying a patch in place needs the write history; use --output";

// Ends the command, so callers need no return after it. The message says that nothing was written,
// so it may be called only while that is still true. When both hints could apply, the one about
// the header wins.
[[noreturn]] void refuse_patch(const ImagePatchApplied& applied) {
    std::string hint;
    if (applied.for_headerless) {
        hint =
            " If it was made for copies without the header, give --headerless to apply it to the image less its "
            "first 512 bytes.";
    } else if (applied.refusal == PatchRefusal::kNotGameImage) {
        hint = " Give --force to write it all the same.";
    }
    fail(kExitRefused, applied.error + " Nothing was written." + hint);
}

// Goes out as an error line, apart from the JSON or the image on standard output. It does nothing
// for a BPS patch.
void note_ips(const ImagePatchApplied& applied) {
    if (applied.format == PatchFormat::kIps)
        print_error_line("stonehaven-text: note: " + std::string(kIpsNoChecksumNote));
}

ImagePatchApplied applied_or_refused(ByteView image, ByteView patch, const PatchApplyOptions& options) {
    ImagePatchApplied applied = apply_image_patch(image, patch, options.headerless);
    // The game image check looks only at a patch that applied, and --force skips it. The test of
    // ok comes after it, so that a failed patch and an unwanted result both end in refuse_patch.
    if (applied.ok && !options.force) refuse_unless_game_image(applied);
    if (!applied.ok) refuse_patch(applied);
    note_ips(applied);
    return applied;
}

struct ApplyPatchOptions {
    ImageArguments image;
    std::string patch;
    std::optional<std::string> output;
    PatchApplyOptions options;
    bool json = false;
    // Filled once by check_apply and reused by run_apply, since a patch from standard input cannot
    // be read a second time.
    Bytes patch_bytes;  // the patch, once read
};

void declare_apply(CLI::App& command, ApplyPatchOptions& o) {
    command.add_option("ROM", o.image.rom, "The image to patch")->required();
    command.add_option("FILE", o.patch, "The IPS or BPS patch (- for standard input)")->required();
    command.add_option("--output", o.output, "Write the patched image to this new file; ROM stays as it is");
    command.add_flag("--headerless", o.options.headerless,
                     "The patch is for copies without the 512-byte copier header: apply it under the image's header");
    command.add_flag("--force", o.options.force, "Write the result even when it is not a StoneHaven image");
    add_no_journal_option(command, o.image);
    command.add_flag("--json", o.json, "Print the result as JSON");
}

// The patch is read first; with --output the image is only read, and in place
// the write needs its history.
void check_apply(ApplyPatchOptions& o) {
    o.patch_bytes = read_patch(o.patch);
    if (o.output) {
        // Neither the image nor the patch may be the output. The patch has been read by now, but
        // writing over it would still destroy the user's file.
        refuse_output_over(*o.output, {o.image.rom}, {{o.patch, "the patch"}});
        // The command is declared as one that writes its image, so this has to be set here, before
        // the session reaches run_apply.
        o.image.read_only = true;
    } else if (o.image.no_journal) {
        // --no-journal is refused only for a patch in place. With --output this branch is not
        // reached, as the image gets no write to record.
        fail(kExitProblem, kNeedsHistory);
    }
}

// With --output the patch is applied here and the result goes to a new file. In place, the
// document applies, writes and reads back, and this function only turns its outcome into messages
// and an exit status.
int run_apply(const ApplyPatchOptions& o, RomSession& session) {
    const Bytes& patch = o.patch_bytes;
    const std::string& rom = o.image.rom;
    Json out = {{"command", "patch apply"}, {"rom", json_file_name(rom)}, {"patch", json_file_name(o.patch)}};
    if (o.output) {
        const Bytes image = whole_image(session);
        const ImagePatchApplied applied = applied_or_refused(image, patch, o.options);
        write_output_file(*o.output, applied.target);
        if (*o.output == "-") return kExitOk;  // the image is the output
        if (o.json) {
            out.update({{"format", applied.format == PatchFormat::kIps ? "ips" : "bps"},
                        {"output", json_file_name(*o.output)},
                        {"in_place", false},
                        {"headerless", o.options.headerless},
                        {"size", applied.target.size()},
                        {"crc", crc_text(crc32_of(applied.target))}});
            print_json(out);
        } else {
            print_line("Wrote " + cli::quoted(*o.output) + ": " + cli::quoted(rom) + " with " + cli::quoted(o.patch) +
                       " applied, " + std::to_string(applied.target.size()) + " bytes.");
        }
        return kExitOk;
    }
    const InPlaceOutcome outcome =
        session.document.apply_patch(patch, "apply patch " + file_name_of(o.patch), o.options);
    // fail and refuse_patch do not return, so the cases without a break do not run on into the
    // next one.
    switch (outcome.status) {
    case InPlaceStatus::kNeedsHistory: fail(kExitProblem, kNeedsHistory);
    case InPlaceStatus::kRefused: refuse_patch(outcome.applied);
    case InPlaceStatus::kWriteFailed: note_ips(outcome.applied); fail(kExitProblem, outcome.written.error);
    // The bytes were written but differ when read again. The message tells whether the undo
    // succeeded, as that decides which state the image is in.
    case InPlaceStatus::kReadBackFailed:
        note_ips(outcome.applied);
        fail(kExitProblem, "the patched image does not read back as the patch made it; " +
                               (outcome.undo_worked() ? std::string("the write was taken back")
                                                      : "it could not be taken back: " + outcome.undone.message));
    case InPlaceStatus::kAlreadyHeld:
    case InPlaceStatus::kApplied: note_ips(outcome.applied); break;
    }
    const std::size_t new_size = outcome.applied.target.size();
    // The fields shared by both successful outcomes. group and bytes_written are added further
    // down, with zeros when nothing was written, so readers of the JSON find the same keys either
    // way.
    out.update({{"format", outcome.applied.format == PatchFormat::kIps ? "ips" : "bps"},
                {"in_place", true},
                {"headerless", o.options.headerless},
                {"old_size", outcome.old_size},
                {"size", new_size},
                {"ranges", outcome.ranges}});
    if (outcome.status == InPlaceStatus::kAlreadyHeld) {
        if (o.json) {
            out.update({{"group", 0}, {"bytes_written", 0}});
            print_json(out);
        } else {
            print_line("The image already holds what the patch makes; nothing was written.");
        }
        return kExitOk;
    }
    const WriteOutcome& written = outcome.written;
    if (o.json) {
        out.update({{"group", written.group}, {"bytes_written", written.written}});
        print_json(out);
        return kExitOk;
    }
    const std::size_t count = outcome.ranges;
    std::string what = std::to_string(written.written) + (written.written == 1 ? " byte" : " bytes") + " in " +
                       std::to_string(count) + (count == 1 ? " range" : " ranges");
    // The size is mentioned only when the patch changed it. The cast keeps the signed old size
    // from being compared with an unsigned number.
    if (outcome.old_size != static_cast<std::int64_t>(new_size))
        what += ", the size from " + std::to_string(outcome.old_size) + " to " + std::to_string(new_size) + " bytes";
    print_line("Applied " + cli::quoted(o.patch) + " to " + cli::quoted(rom) + " as write " +
               std::to_string(written.group) + " (" + what + "); undo takes it back.");
    return kExitOk;
}

constexpr Command<CreateOptions> kCreate{
    "create",      "Make a patch that turns the original image into the edited one",
    kNeedsNothing, declare_create,
    check_create,  run_create};
// kAnyImage lets images of every kind be patched, so whether the result is a game image is judged
// after applying, not when opening.
constexpr Command<ApplyPatchOptions> kApplyPatch{
    "apply",
    "Apply a patch to an image, in place (one undoable write) or to --output",
    kWritesImage | kAnyImage,
    declare_apply,
    check_apply,
    run_apply};

}  // namespace

// The group is made first because both commands are added beneath it: they are typed as patch
// create and patch apply.
void register_patch_commands(CommandRegistry& registry) {
    CLI::App* patch = registry.add_group("patch", "Make an IPS or BPS patch, or apply one");
    registry.add(kCreate, patch);
    registry.add(kApplyPatch, patch);
}

}  // namespace stonehaven::cli
