// The commands that need no image: encode and sample.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "codec/text_encoder.h"
#include "rom/messages.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven::cli {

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
    if (!out) fail(kExitProblem, "cannot create " + quoted(options.path) + ": " + reason(errno));
    const bool written = std::fwrite(image.data(), 1, image.size(), out.get()) == image.size();
    int error = errno;
    const bool regular = is_regular_file(out.get());
    const bool closed = std::fclose(out.release()) == 0;
    if (written && !closed) error = errno;
    if (!written || !closed) {
        if (regular) std::remove(options.path.c_str());  // no half-written image is left behind
        fail(kExitProblem, "could not write " + quoted(options.path) + ": " + reason(error));
    }
    return kExitOk;
}

}  // namespace stonehaven::cli
