#include "rom/rom_expansion.h"

#include <cerrno>
#include <vector>

#include "platform/message_text.h"
#include "platform/platform_file.h"
#include "image/write_journal.h"

namespace stonehaven {

namespace {

std::string failure(std::string_view what, int error) { return std::string(what) + ": " + reason_of(error); }

// A descriptor that is closed when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) platform::close_file(fd);
    }
    int release() {
        const int d = fd;
        fd = -1;
        return d;
    }
};

// Appends `blocks` expansion blocks (255 bytes 00, then the end code 02) one byte
// at a time. Returns 0, or the errno of the first write that failed.
int append_blocks(std::FILE* out, std::uint64_t blocks) {
    for (std::uint64_t block = 0; block < blocks; ++block) {
        for (std::int32_t i = 0; i < kExpansionBlockSize; ++i) {
            if (std::fputc(expansion_pattern_byte(0, i), out) == EOF) return errno != 0 ? errno : EIO;
        }
    }
    return 0;
}

}  // namespace

ExpandResult expand_rom(RomHandle handle, const std::string& path, std::uint32_t target_size) {
    ExpandResult result;
    if (!handle) {
        result.error = "No ROM file is open.";
        return result;
    }

    // The size is the position at the end of the file. Every failure, this one
    // included, gives no handle back: a caller never takes a failure for an
    // expansion.
    std::FILE* file = handle.get();
    const std::int64_t end = platform::seek(file, 0, SEEK_END) ? platform::tell(file) : -1;
    if (end < 0) {
        result.error = failure("Could not learn the size of the ROM file", errno);
        return result;
    }
    // Compared unsigned and wide, so that no size, however large, wraps below the target.
    const auto old_size = static_cast<std::uint64_t>(end);
    if (old_size >= target_size) {
        result.handle = std::move(handle);
        return result;
    }

    // Remember which file this is, so that the append below cannot go to
    // another file that took its name while it was closed.
    const platform::FileInfo before = platform::file_info(::fileno(file));
    if (!before.ok) {
        result.error = failure("Could not examine the ROM file", errno);
        return result;
    }

    // The caller's handle is closed here; pending writes through it go out now.
    if (std::fclose(handle.release()) != 0) {
        result.error = failure("Could not close the ROM file", errno);
        return result;
    }

    // Append mode, but never creating the file: if the image has gone since the
    // close, nothing is written anywhere.
    Descriptor append_fd(platform::open_file(path, platform::kOpenWrite | platform::kOpenAppend));
    if (append_fd.fd < 0) {
        result.error = failure("Could not open the ROM file for appending", errno);
        return result;
    }
    const platform::FileInfo now = platform::file_info(append_fd.fd);
    if (!now.ok) {
        result.error = failure("Could not examine the ROM file", errno);
        return result;
    }
    if (!platform::same_file(before, now) || now.size != before.size) {
        result.error = "The ROM file was replaced or changed while it was closed; it has not been expanded.";
        return result;
    }
    // A second descriptor on the same file to cut a failed extension back with.
    Descriptor cut_fd(platform::duplicate_file(append_fd.fd));
    if (cut_fd.fd < 0) {
        result.error = failure("Could not open the ROM file for appending", errno);
        return result;
    }
    std::FILE* out = platform::stream_on(append_fd.fd, "ab");
    if (out == nullptr) {
        result.error = failure("Could not open the ROM file for appending", errno);
        return result;
    }
    append_fd.release();  // now owned by the stream
    // The megabyte goes out in a few large writes rather than hundreds of small
    // ones (the buffer outlives the stream: it is closed below).
    std::vector<char> buffer(1 << 16);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());

    // At least one block; the new size is at least the target and below target + 256.
    const std::uint64_t blocks =
        (static_cast<std::uint64_t>(target_size) - old_size + (kExpansionBlockSize - 1)) / kExpansionBlockSize;
    int write_error = append_blocks(out, blocks);
    if (std::fclose(out) != 0 && write_error == 0) write_error = errno != 0 ? errno : EIO;
    if (write_error != 0) {
        // Take off whatever part of the extension reached the file; the bytes
        // below the old end were never touched.
        result.error = failure("Could not expand the ROM file", write_error);
        if (!platform::truncate_file(cut_fd.fd, static_cast<std::int64_t>(old_size))) {
            result.error += failure("; it could not be cut back to its old size either", errno);
        }
        return result;
    }
    result.extended = true;

    int open_error = 0;
    RomHandle reopened = open_rom(path, "rb+", &open_error);
    if (!reopened) {
        result.error = failure("The ROM file was expanded but could not be opened again", open_error);
        return result;
    }
    const platform::FileInfo after = platform::file_info(::fileno(reopened.get()));
    if (!after.ok || !platform::same_file(before, after)) {
        result.error = "The ROM file was expanded but another file has taken its name.";
        return result;
    }
    result.handle = std::move(reopened);
    return result;
}

}  // namespace stonehaven
