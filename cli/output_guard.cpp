#include "cli/output_guard.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "rom/platform_file.h"
#include "rom/write_journal.h"

namespace stonehaven::cli {

namespace {

namespace fs = std::filesystem;

// The path made absolute and free of "." and ".." and of links as far as it
// exists; on any error the path as given.
fs::path resolved(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return fs::path(path).lexically_normal();
    fs::path result = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : result;
}

bool same_file(const std::string& a, const std::string& b) {
    const platform::FileInfo first = platform::path_info(a);
    const platform::FileInfo second = platform::path_info(b);
    if (first.ok && second.ok) return platform::same_file(first, second);
    return resolved(a) == resolved(b);
}

bool write_all(int fd, std::string_view bytes) { return platform::write_all(fd, bytes.data(), bytes.size()); }

[[noreturn]] void fail_write(const std::string& path, int error) {
    fail(kExitProblem, "could not write " + cli::quoted(path) + ": " + reason(error));
}

void write_directly(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: a FIFO nobody reads is reported, not waited for.
    const int fd = platform::open_file(path, platform::kOpenWrite);
    if (fd < 0) fail(kExitProblem, "cannot open " + cli::quoted(path) + " for writing: " + reason(errno));
    const bool written = write_all(fd, bytes);
    const int error = errno;
    if (platform::close_file(fd) != 0 && written) fail_write(path, errno);
    if (!written) fail_write(path, error);
}

}  // namespace

void refuse_output_over_image(const std::string& output, const std::string& image) {
    if (output == "-") return;
    if (same_file(output, image)) {
        fail(kExitProblem, "the output " + cli::quoted(output) + " is the image itself; give another file");
    }
    if (same_file(output, journal_path_of(image))) {
        fail(kExitProblem, "the output " + cli::quoted(output) + " is the image's write history; give another file");
    }
}

void write_output_file(const std::string& path, std::string_view bytes) {
    if (path == "-") {
        print(bytes);
        if (std::fflush(stdout) != 0) fail(kExitProblem, "could not write the output: " + reason(errno));
        return;
    }
    // A link is followed: the file it names is replaced, the link stays.
    std::string target = path;
    std::error_code error;
    if (fs::is_symlink(fs::path(path), error)) target = resolved(path).string();

    const platform::FileInfo old = platform::path_info(target);
    const bool exists = old.ok;
    if (exists && old.directory) fail(kExitProblem, "cannot write " + cli::quoted(path) + ": it is a directory");
    if (exists && !old.regular) {
        write_directly(target, bytes);
        return;
    }

    std::string temporary = target + ".XXXXXX";
    const int fd = platform::make_temp_file(temporary);
    if (fd < 0) fail(kExitProblem, "cannot create " + cli::quoted(path) + ": " + reason(errno));
    const unsigned mode = exists ? old.mode : platform::default_file_mode();
    platform::set_file_mode(fd, mode);
    const bool written = write_all(fd, bytes);
    int write_error = errno;
    const bool synced = written && platform::sync_file(fd);
    if (written && !synced) write_error = errno;
    const bool closed = platform::close_file(fd) == 0;
    if (synced && !closed) write_error = errno;
    if (!written || !synced || !closed) {
        platform::remove_file(temporary);
        fail_write(path, write_error);
    }
    if (!platform::replace_file(temporary, target)) {
        const int rename_error = errno;
        platform::remove_file(temporary);
        fail_write(path, rename_error);
    }
}

}  // namespace stonehaven::cli
