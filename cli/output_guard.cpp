/*
 * Keeps a command's output off the files it works on. One check compares the chosen output path
 * with the images and inputs, the other compares the open standard streams with the words of the
 * command line. Both throw at the first clash, and they have to come before the writing, because
 * write_output_file does not repeat them.
 */
#include "cli/output_guard.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "image/output_file.h"
#include "image/write_journal.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

void refuse_output_over(const std::string& output, const std::vector<std::string>& images,
                        const std::vector<InputFile>& inputs) {
    if (output == "-") return;
    const auto refuse_as = [&output](const std::string& what) {
        fail(kExitProblem, "the output " + cli::quoted(output) + " is " + what + "; give another file");
    };
    for (const std::string& image : images) {
        // output_clash covers the image and its history together, and same_file_path then tells
        // which was hit. For image a.smc and output a.smc.journal there is a clash but not the
        // same path, so the refusal names the write history.
        if (output_clash(output, {image}).empty()) continue;
        // One image is "the image"; of several, the refusal names which.
        const bool itself = same_file_path(output, image);
        if (images.size() == 1) {
            refuse_as(itself ? "the image itself" : "the image's write history");
        } else {
            refuse_as(itself ? "the image " + cli::quoted(image) + " itself"
                             : "the write history of the image " + cli::quoted(image));
        }
    }
    for (const InputFile& input : inputs) {
        if (same_file_path(output, input.path)) refuse_as(input.what + " " + cli::quoted(input.path));
    }
}

void write_output_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path == "-") {
        print({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        // Flushing here brings out a failure to write buffered bytes while errno can still give
        // the reason.
        if (std::fflush(stdout) != 0) fail(kExitProblem, "could not write the output: " + reason(errno));
        return;
    }
    const SaveResult saved = save_file_replacing(path, bytes);
    if (!saved.ok) fail(kExitProblem, saved.error);
}

// Compares files by identity, since a redirected stream carries no name. The words are not sorted
// into paths and options: one that names no existing file is skipped.
void refuse_standard_streams_into(const std::vector<std::string>& words) {
    const platform::FileInfo out = platform::file_info(1);
    const platform::FileInfo err = platform::file_info(2);
    if (!out.ok && !err.ok) return;
    for (const std::string& word : words) {
        for (const std::string& name : {word, journal_path_of(word)}) {
            const platform::FileInfo named = platform::path_info(name);
            if (!named.ok) continue;
            // Standard error comes first because main prints the refusal there. Reopening it on
            // the null device keeps that message out of the named file, also when both streams
            // lead into it.
            if (platform::same_file(err, named)) {
                std::freopen(platform::kNullDevice, "w", stderr);
                fail(kExitProblem, "standard error is " + cli::quoted(name));
            }
            if (platform::same_file(out, named)) {
                fail(kExitProblem, "standard output is " + cli::quoted(name) +
                                       (name == word ? ", a file named on the command line"
                                                     : ", the write history of " + cli::quoted(word)) +
                                       "; send it elsewhere (nothing was read or written)");
            }
        }
    }
}

// The cast makes the braces form a byte span, so this calls the overload above and not itself.
void write_output_file(const std::string& path, std::string_view bytes) {
    write_output_file(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace stonehaven::cli
