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

// The image whose write history `path` is by its name: "<image>.journal"
// beside an image file that is there. Empty when it is none.
std::string image_of_journal_name(const std::string& path) {
    constexpr std::string_view kSuffix = ".journal";
    if (!path.ends_with(kSuffix)) return {};
    const std::string image = path.substr(0, path.size() - kSuffix.size());
    const platform::FileInfo info = platform::path_info(image);
    return info.ok && info.regular ? image : std::string();
}

// Why the regular file `target` must not be replaced by an output: it holds
// a write history, it is an image that has one, or it is an image open for
// writing in another window or run (its lock is held). Empty when it may be,
// and `lock_fd` then holds its lock (-1 where none could be taken for want of
// locks: no writer holds one either).
std::string refusal_to_replace(const std::string& target, int& lock_fd) {
    const int fd = platform::open_file(target, platform::kOpenRead);
    if (fd < 0) return {};  // not readable: the rename decides
    char start[kJournalMagic.size()];
    const std::int64_t n = platform::read_at(fd, start, sizeof start, 0);
    if (n == static_cast<std::int64_t>(sizeof start) && std::string_view(start, sizeof start) == kJournalMagic) {
        platform::close_file(fd);
        return "it holds the write history of an image";
    }
    const std::string journal = journal_path_of(target);
    if (platform::path_exists(journal)) {
        platform::close_file(fd);
        return "it is an image with a write history (" + quoted_name(journal) +
               "); write elsewhere, or remove the history first";
    }
    if (!platform::lock_exclusive(fd)) {
        const int error = errno;
        platform::close_file(fd);
        if (error == EWOULDBLOCK) return "it is an image in use by another editor window or stonehaven-text run";
        return {};
    }
    lock_fd = fd;
    return {};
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
    if (const std::string image = image_of_journal_name(target); !image.empty())
        return failed("cannot write " + quoted_name(path) + ": it is the write history of the image " +
                      quoted_name(image));
    if (old.ok && !old.regular) return write_directly(target, bytes);

    // The lock of the file replaced is held until the new one is in its
    // place, so that no write to it can start in between.
    int lock_fd = -1;
    if (old.ok) {
        std::string refusal = refusal_to_replace(target, lock_fd);
        if (!refusal.empty()) return failed("cannot write " + quoted_name(path) + ": " + refusal);
    }
    const auto unlock = [&lock_fd] {
        if (lock_fd >= 0) platform::close_file(lock_fd);
        lock_fd = -1;
    };

    std::string temporary = target + ".XXXXXX";
    const int fd = platform::make_temp_file(temporary);
    if (fd < 0) {
        const int why = errno;
        unlock();
        return failed("cannot create " + quoted_name(path) + ": " + reason_of(why));
    }
    platform::set_file_mode(fd, old.ok ? old.mode : platform::default_file_mode());
    const bool written = platform::write_all(fd, bytes.data(), bytes.size());
    int write_error = errno;
    const bool synced = written && platform::sync_file(fd);
    if (written && !synced) write_error = errno;
    const bool closed = platform::close_file(fd) == 0;
    if (synced && !closed) write_error = errno;
    if (!written || !synced || !closed) {
        platform::remove_file(temporary);
        unlock();
        return failed("could not write " + quoted_name(path) + ": " + reason_of(write_error));
    }
    if (!platform::replace_file_under_lock(temporary, target, lock_fd)) {
        const int rename_error = errno;
        platform::remove_file(temporary);
        return failed("could not write " + quoted_name(path) + ": " + reason_of(rename_error));
    }
    platform::sync_folder_of(target);
    return {true, {}};
}

}  // namespace stonehaven
