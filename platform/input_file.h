// The files a user names for the tool or the editor to read whole (a
// translation file, a patch, a text file, a character table): a regular file,
// or standard input for "-", and never more than a bound. A FIFO or a device
// is refused rather than waited on or read without end, and a file larger
// than the bound is refused before a byte of it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stonehaven::platform {

// The bound of every input file: no catalog, patch or table of this game's
// text comes near it.
inline constexpr std::uint64_t kInputFileLimit = std::uint64_t{256} << 20;

struct InputFileRead {
    bool ok = false;
    std::string bytes;
    int error = 0;           // errno of a failed open or read; 0 for the other refusals
    bool too_large = false;  // more than the bound (on standard input: what was read so far is dropped)
    // Why the file was not read, of the file itself ("it is a directory"),
    // and naming it ("cannot read the patch 'fix.ips': it is a directory").
    std::string reason;
    std::string message;
};

// The whole of `path`, or of standard input for "-", when it holds at most
// `limit` bytes. `what` names the file in the message ("the patch"). A
// folder, a FIFO, a device or a file of more than `limit` bytes is refused
// before anything is read; standard input is read up to the bound, and
// refused as too large once it goes past it.
InputFileRead read_input_file(const std::string& path, std::string_view what, std::uint64_t limit = kInputFileLimit);

// "256 MiB" for a whole number of MiB, else "4004 bytes".
std::string size_text(std::uint64_t bytes);

}  // namespace stonehaven::platform
