#include "cli/output_guard.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "rom/output_file.h"
#include "rom/write_journal.h"

namespace stonehaven::cli {

void refuse_output_over_image(const std::string& output, const std::string& image) {
    if (output == "-") return;
    if (same_file_path(output, image)) {
        fail(kExitProblem, "the output " + cli::quoted(output) + " is the image itself; give another file");
    }
    if (same_file_path(output, journal_path_of(image))) {
        fail(kExitProblem, "the output " + cli::quoted(output) + " is the image's write history; give another file");
    }
}

void write_output_file(const std::string& path, std::string_view bytes) {
    if (path == "-") {
        print(bytes);
        if (std::fflush(stdout) != 0) fail(kExitProblem, "could not write the output: " + reason(errno));
        return;
    }
    const SaveResult saved =
        save_file_replacing(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!saved.ok) fail(kExitProblem, saved.error);
}

}  // namespace stonehaven::cli
