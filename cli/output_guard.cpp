#include "cli/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/output.h"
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
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return resolved(a) == resolved(b);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

[[noreturn]] void fail_write(const std::string& path, int error) {
    fail(kExitProblem, "could not write " + cli::quoted(path) + ": " + reason(error));
}

void write_directly(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: a FIFO nobody reads is reported, not waited for.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(kExitProblem, "cannot open " + cli::quoted(path) + " for writing: " + reason(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = write_all(fd, bytes);
    const int error = errno;
    if (::close(fd) != 0 && written) fail_write(path, errno);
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

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) fail(kExitProblem, "cannot write " + cli::quoted(path) + ": it is a directory");
    if (exists && !S_ISREG(old.st_mode)) {
        write_directly(target, bytes);
        return;
    }

    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(kExitProblem, "cannot create " + cli::quoted(path) + ": " + reason(errno));
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    const bool written = write_all(fd, bytes);
    int write_error = errno;
    const bool synced = written && ::fsync(fd) == 0;
    if (written && !synced) write_error = errno;
    const bool closed = ::close(fd) == 0;
    if (synced && !closed) write_error = errno;
    if (!written || !synced || !closed) {
        ::unlink(temporary.c_str());
        fail_write(path, write_error);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        fail_write(path, rename_error);
    }
}

}  // namespace stonehaven::cli
