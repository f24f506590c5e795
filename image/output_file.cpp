#include "image/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "image/write_journal.h"
#include "platform/message_text.h"
#include "platform/platform_file.h"

namespace stonehaven {

namespace {

namespace fs = std::filesystem;

// The path made absolute and free of "." and ".." and of links as far as it
// exists; on any error the path as given.
fs::path resolved(const std::string& path) {
    std::error_code error;
    const fs::path given = platform::filesystem_path(path);
    const fs::path absolute = fs::absolute(given, error);
    if (error) return given.lexically_normal();
    fs::path result = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : result;
}

SaveResult failed(std::string error) { return {false, std::move(error)}; }

SaveResult write_directly(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Not blocking: a FIFO nobody reads is reported, not waited for.
    const int fd = platform::open_file(path, platform::kOpenWrite);
    if (fd < 0) return failed("cannot open " + quoted_name(path) + " for writing: " + reason_of(errno));
    const bool written = platform::write_all(fd, bytes.data(), bytes.size());
    const int error = errno;
    const bool closed = platform::close_file(fd) == 0;
    if (!written || !closed)
        return failed("could not write " + quoted_name(path) + ": " + reason_of(written ? errno : error));
    return {true, {}};
}

}  // namespace

bool same_file_path(const std::string& a, const std::string& b) {
    const platform::FileInfo first = platform::path_info(a);
    const platform::FileInfo second = platform::path_info(b);
    if (first.ok && second.ok) return platform::same_file(first, second);
    return resolved(a) == resolved(b);
}

std::string output_clash(const std::string& output, const std::vector<std::string>& images) {
    for (const std::string& image : images) {
        if (same_file_path(output, image)) return quoted_name(output) + " is the image " + quoted_name(image);
        const std::string journal = journal_path_of(image);
        if (same_file_path(output, journal)) {
            return quoted_name(output) + " is the write history of " + quoted_name(image);
        }
    }
    return {};
}

SaveResult save_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string target = path;
    std::error_code error;
    if (fs::is_symlink(platform::filesystem_path(path), error)) target = platform::path_name(resolved(path));

    const platform::FileInfo old = platform::path_info(target);
    if (old.ok && old.directory) return failed("cannot write " + quoted_name(path) + ": it is a directory");
    if (old.ok && !old.regular) return write_directly(target, bytes);

    std::string temporary = target + ".XXXXXX";
    const int fd = platform::make_temp_file(temporary);
    if (fd < 0) return failed("cannot create " + quoted_name(path) + ": " + reason_of(errno));
    platform::set_file_mode(fd, old.ok ? old.mode : platform::default_file_mode());
    const bool written = platform::write_all(fd, bytes.data(), bytes.size());
    int write_error = errno;
    const bool synced = written && platform::sync_file(fd);
    if (written && !synced) write_error = errno;
    const bool closed = platform::close_file(fd) == 0;
    if (synced && !closed) write_error = errno;
    if (!written || !synced || !closed) {
        platform::remove_file(temporary);
        return failed("could not write " + quoted_name(path) + ": " + reason_of(write_error));
    }
    if (!platform::replace_file(temporary, target)) {
        const int rename_error = errno;
        platform::remove_file(temporary);
        return failed("could not write " + quoted_name(path) + ": " + reason_of(rename_error));
    }
    platform::sync_folder_of(target);
    return {true, {}};
}

}  // namespace stonehaven
