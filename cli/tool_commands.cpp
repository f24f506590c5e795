// The commands that need no image: encode and sample.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"
#include "codec/text_encoder.h"
#include "rom/messages.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven::cli {

namespace {

struct ToolOptions {
    std::optional<std::string> text;  // encode
    std::string path;                 // sample
    bool expanded = false;            // sample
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
    std::string line;
    char hex[4];
    for (const std::uint8_t b : encode_text(text)) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        if (!line.empty()) line += ' ';
        line += hex;
    }
    print_line(line);
    return kExitOk;
}

int run_sample(const Options& options) {
    const std::vector<std::uint8_t> image = sample::build_sample_image(options.expanded);
    RomHandle out(std::fopen(options.path.c_str(), "wb"));
    if (!out) fail(kExitProblem, "cannot create " + cli::quoted(options.path) + ": " + reason(errno));
    const bool written = std::fwrite(image.data(), 1, image.size(), out.get()) == image.size();
    int error = errno;
    const bool regular = is_regular_file(out.get());
    const bool closed = std::fclose(out.release()) == 0;
    if (written && !closed) error = errno;
    if (!written || !closed) {
        if (regular) std::remove(options.path.c_str());  // no half-written image is left behind
        fail(kExitProblem, "could not write " + cli::quoted(options.path) + ": " + reason(error));
    }
    return kExitOk;
}

}  // namespace

void register_tool_commands(CommandRegistry& registry) {
    {
        auto o = std::make_shared<Options>();
        CLI::App* encode = registry.add("encode", "Show the bytes a bracket text encodes to",
                                        [o] { return run_encode(*o); });
        encode->add_option("TEXT", o->text, "The text, in bracket notation")->required();
    }
    {
        auto o = std::make_shared<Options>();
        CLI::App* sample = registry.add("sample", "Write the sample image", [o] { return run_sample(*o); });
        sample->add_option("PATH", o->path, "The file to write")->required();
        sample->add_flag("--expanded", o->expanded, "Write it expanded to 0x400200 bytes");
    }
}

}  // namespace stonehaven::cli
