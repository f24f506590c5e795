// The commands that need no image: encode (which reads one only for the
// dictionary it packs with) and sample.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "codec/text_check.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "platform/platform_file.h"
#include "rom/messages.h"
#include "sample/sample_image.h"

namespace stonehaven::cli {

namespace {

// ---------------------------------------------------------------------------
// encode

struct EncodeOptions {
    ImageArguments image;  // the image whose dictionary packs, when --compress-with names one
    std::optional<std::string> text;
    std::optional<std::string> compress_with;
};

void declare_encode(CLI::App& command, EncodeOptions& o) {
    command.add_option("TEXT", o.text, "The text, in bracket notation")->required();
    command.add_option("--compress-with", o.compress_with, "Pack the text with the dictionary of this ROM image");
}

// Turns the typed UTF-8 into the table's bytes and stores them back in o.text, so run_encode gets
// text that is already converted and measured. It must run once: a second pass would take those
// bytes for UTF-8.
void check_encode(EncodeOptions& o) {
    const CharacterTable& characters = o.image.table.table();
    const Utf8Decoded typed = typed_text_from_utf8(*o.text, "the text", characters);
    // No byte to show for a character the table does not have.
    if (!typed.foreign.empty()) {
        fail(kExitRefused, "the text cannot be encoded: " + format_foreign_characters(typed, characters));
    }
    o.text = typed.bytes;
    const std::string& text = *o.text;
    // The size is taken after the conversion, so it counts the table's bytes and not the UTF-8
    // bytes that were typed.
    if (text.size() > kEditTextCapacity) {
        fail(kExitRefused, "the text has " + std::to_string(text.size()) +
                               " characters; the editor's edit box holds at most " + std::to_string(kEditTextCapacity));
    }
    // A result of -1 marks text whose bracket notation cannot be read, so the run does not get as
    // far as encoding it.
    if (measure_text(text) == -1) refuse(kExitRefused, messages::kBracketErrorText);
    // The image is settled here, before the run: with --compress-with, rom names that file and
    // none is false; without it, rom is empty and none is true.
    o.image.rom = o.compress_with.value_or(std::string());
    o.image.none = !o.compress_with;
}

int run_encode(const EncodeOptions& options, RomSession& session) {
    const std::string& text = *options.text;
    // The session's dictionary is used only when --compress-with was given; otherwise the text is
    // encoded unpacked with the character table alone.
    const std::vector<std::uint8_t> bytes =
        options.compress_with ? pack_text(text, session.document.dictionary(), session.document.character_table()).bytes
                              : encode_text(text, session.document.character_table());
    std::string line;
    // Room for two hex digits and the terminator, which is enough for a byte.
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        // The space goes before every byte but the first, so 0x0A and 0xFF print as 0A FF with no
        // blank at the end.
        if (!line.empty()) line += ' ';
        line += hex;
    }
    print_line(line);
    // The encoder takes more than the tool writes: say so, without failing.
    const TextCheck check = check_text_strict(text, EndCodeRule::kRequired, session.document.character_table());
    // The bytes are already printed by now, and the note goes to standard error, so a script
    // reading the output still gets a line of plain hex.
    if (!check.ok) print_error_line("stonehaven-text: apply would refuse this text: " + format_text_check(check));
    return kExitOk;
}

constexpr Command<EncodeOptions> kEncode{"encode",
                                         "Show the bytes a bracket text encodes to",
                                         kReadsImage | kDictionary | kText,
                                         declare_encode,
                                         check_encode,
                                         run_encode};

// ---------------------------------------------------------------------------
// sample

struct SampleOptions {
    std::string path;
    bool expanded = false;
    bool force = false;
};

void declare_sample(CLI::App& command, SampleOptions& o) {
    command.add_option("PATH", o.path, "The file to write")->required();
    command.add_flag("--expanded", o.expanded, "Write it expanded to 0x400200 bytes");
    command.add_flag("--force", o.force, "Overwrite the file if it exists");
}

int run_sample(const SampleOptions& options, RomSession&) {
    // The existence test is skipped for -, which stands for standard output and not for a file of
    // that name. It comes before the image is built, so a refusal costs no work.
    if (!options.force && options.path != "-" && platform::path_exists(options.path)) {
        fail(kExitProblem, cli::quoted(options.path) + " already exists; give --force to overwrite it");
    }
    const std::vector<std::uint8_t> image = sample::build_sample_image(options.expanded);
    // The view points into the vector and copies nothing, so image has to live until the write
    // returns.
    write_output_file(options.path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    return kExitOk;
}

// The sample is built from nothing but its options, so the command asks for no image and
// run_sample leaves its session unnamed.
constexpr Command<SampleOptions> kSample{"sample",  "Write the sample image", kNeedsNothing, declare_sample, nullptr,
                                         run_sample};

}  // namespace

void register_tool_commands(CommandRegistry& registry) {
    registry.add(kEncode);
    registry.add(kSample);
}

}  // namespace stonehaven::cli
