// The commands that need no image: encode (which reads one only for the
// dictionary it packs with) and sample.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"
#include "cli/output_guard.h"
#include "cli/rom_session.h"
#include "codec/text_check.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/messages.h"
#include "platform/platform_file.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven::cli {

namespace {

struct ToolOptions {
    std::optional<std::string> text;           // encode
    std::optional<std::string> compress_with;  // encode: the image whose dictionary packs
    std::string path;                          // sample
    bool expanded = false;                     // sample
    bool force = false;                        // sample
};
using Options = ToolOptions;


int run_encode(const Options& options) {
    const std::string& text = *options.text;
    if (text.size() > kEditTextCapacity) {
        fail(kExitRefused, "the text has " + std::to_string(text.size()) +
                               " characters; the editor's edit box holds at most " +
                               std::to_string(kEditTextCapacity));
    }
    if (measure_text(text) == -1) refuse(kExitRefused, messages::kBracketErrorText);
    std::vector<std::uint8_t> bytes;
    if (options.compress_with) {
        const auto session = open_session(*options.compress_with, Access::kRead);
        load_text_dictionary(session->view(), session->codec().dictionary);
        bytes = pack_text(text, session->codec().dictionary).bytes;
    } else {
        bytes = encode_text(text);
    }
    std::string line;
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        if (!line.empty()) line += ' ';
        line += hex;
    }
    print_line(line);
    // The encoder takes more than the tool writes: say so, without failing.
    const TextCheck check = check_text_strict(text);
    if (!check.ok) print_error_line("stonehaven-text: apply would refuse this text: " + format_text_check(check));
    return kExitOk;
}

int run_sample(const Options& options) {
    if (!options.force && options.path != "-" && platform::path_exists(options.path)) {
        fail(kExitProblem, cli::quoted(options.path) + " already exists; give --force to overwrite it");
    }
    const std::vector<std::uint8_t> image = sample::build_sample_image(options.expanded);
    write_output_file(options.path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    return kExitOk;
}

}  // namespace

void register_tool_commands(CommandRegistry& registry) {
    {
        auto o = std::make_shared<Options>();
        CLI::App* encode = registry.add("encode", "Show the bytes a bracket text encodes to",
                                        [o] { return run_encode(*o); });
        encode->add_option("TEXT", o->text, "The text, in bracket notation")->required();
        encode->add_option("--compress-with", o->compress_with,
                           "Pack the text with the dictionary of this ROM image");
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* sample = registry.add("sample", "Write the sample image", [o] { return run_sample(*o); });
        sample->add_option("PATH", o->path, "The file to write")->required();
        sample->add_flag("--expanded", o->expanded, "Write it expanded to 0x400200 bytes");
        sample->add_flag("--force", o->force, "Overwrite the file if it exists");
    }
}

}  // namespace stonehaven::cli
