/*
 * Reads a named file or standard input whole into memory under a size bound, and turns a failure
 * into a message for the user. A named file is opened, has its kind and size checked, and is then
 * read; standard input goes straight to the bounded read loop. Both paths fill one result, and the
 * last step adds the message when the read did not succeed.
 */
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/message_text.h"
#include "platform/platform_file.h"

namespace stonehaven::platform {

namespace {

// Reads `fd` to its end into `read`, refusing it once it goes past `limit`.
void read_to_end(int fd, std::uint64_t limit, InputFileRead& read) {
    char chunk[65536];
    for (;;) {
        const std::int64_t n = read_some(fd, chunk, sizeof chunk);
        if (n < 0) {
            read.error = errno != 0 ? errno : EIO;
            read.reason = reason_of(read.error);
            read.bytes.clear();
            return;
        }
        if (n == 0) break;
        const auto count = static_cast<std::size_t>(n);
        // Checked before the append: with a limit of 10 and 8 bytes held, 2 more fit and 3 more
        // are refused.
        if (read.bytes.size() + count > limit) {
            read.too_large = true;
            read.reason = "it is more than the " + size_text(limit) + " it may have";
            read.bytes = std::string();
            return;
        }
        // Grown by doubling, but never past the bound.
        if (read.bytes.capacity() < read.bytes.size() + count) {
            read.bytes.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit, std::max(read.bytes.capacity() * 2, read.bytes.size() + count))));
        }
        read.bytes.append(chunk, count);
    }
    read.ok = true;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // 3145728 gives "3 MiB", while 1572864 is one and a half and stays in bytes, as does 0.
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

InputFileRead read_input_file(const std::string& path, std::string_view what, std::uint64_t limit) {
    InputFileRead read;
    const bool standard_input = path == "-";
    const std::string named = std::string(what) + (standard_input ? " from standard input" : " " + quoted_name(path));
    const auto finish = [&](const char* verb) {
        if (!read.ok) read.message = std::string(verb) + " " + named + ": " + read.reason;
        return read;
    };
    if (standard_input) {
        read_to_end(::fileno(stdin), limit, read);
        return finish("cannot read");
    }
    // Not blocking, so that a FIFO never holds the open up.
    const int fd = open_file(path, kOpenRead);
    if (fd < 0) {
        read.error = errno;
        read.reason = reason_of(errno);
        return finish("cannot open");
    }
    // Asked of the descriptor, not the path, so the checks and the read concern the same file even
    // if the name is replaced meanwhile.
    const FileInfo info = file_info(fd);
    if (!info.ok) {
        read.error = errno;
        read.reason = reason_of(errno);
    } else if (info.directory) {
        read.error = EISDIR;
        read.reason = "it is a directory";
    } else if (!info.regular) {
        read.reason = "it is not a regular file (give - to read it from standard input)";
    } else if (static_cast<std::uint64_t>(info.size) > limit) {
        read.too_large = true;
        read.reason = "it is " + std::to_string(static_cast<long long>(info.size)) + " bytes long, more than the " +
                      size_text(limit) + " it may have";
    } else {
        read.bytes.reserve(static_cast<std::size_t>(info.size));
        // The size above is only a snapshot: the loop applies the limit again in case the file
        // grows while it is read.
        read_to_end(fd, limit, read);
    }
    close_file(fd);
    return finish("cannot read");
}

}  // namespace stonehaven::platform
