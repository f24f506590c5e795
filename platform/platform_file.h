// File access where POSIX systems and Windows differ: opening without blocking
// and without handing the descriptor to child processes, durable writes, the
// advisory lock, positioned reads, truncation, 64-bit stream offsets, file
// identity, text file line ends, path names, the console and time stamps.
// Everything else in the library stays portable C++ and goes through here.
//
// Descriptors are the C library's (`int`) on every platform. Every file is
// opened in binary mode: no line end is ever translated unless a stream is
// asked for in text mode.
//
// A file name is UTF-8 on every platform. On Windows each call here opens the
// file by its UTF-16 name (the wide forms of the system's file calls), so that
// any name the file system holds is reached, whatever the ANSI code page; a
// name that is not UTF-8 fails with EILSEQ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace stonehaven::platform {

// ---------------------------------------------------------------------------
// Descriptors

// How open_file opens a file. Reading alone is 0.
enum OpenFlags : unsigned {
    kOpenRead = 0,
    kOpenWrite = 1u << 0,      // writing only
    kOpenReadWrite = 1u << 1,  // reading and writing
    kOpenAppend = 1u << 2,     // every write goes to the end
    kOpenCreate = 1u << 3,     // made when missing (mode 0644 where files have modes)
    kOpenExclusive = 1u << 4,  // with kOpenCreate: fails with EEXIST when it is there
};

// Opens `path`: binary, not inherited by child processes, and not blocking on
// a FIFO or a device (reads and writes afterwards block as usual). A folder
// opens for reading, so that file_info can say what it is. Returns the
// descriptor, or -1 with errno set.
int open_file(const std::string& path, unsigned flags);
int close_file(int fd);
// The descriptor of another handle on the same open file, or -1.
int duplicate_file(int fd);
// A stream on the descriptor (binary modes: "rb", "rb+", "ab"), or nullptr.
std::FILE* stream_on(int fd, const char* mode);

// Reads up to `count` bytes: the number read, 0 at the end, -1 with errno set.
// Interrupted reads are retried.
std::int64_t read_some(int fd, void* data, std::size_t count);
// Reads up to `count` bytes from `offset` without moving the file position.
std::int64_t read_at(int fd, void* data, std::size_t count, std::int64_t offset);
// Writes all `count` bytes; false with errno set when a write fails.
bool write_all(int fd, const void* data, std::size_t count);

// Brings the file's data to the disk (fsync; FlushFileBuffers on Windows).
bool sync_file(int fd);
// Brings the folder that holds `path` to the disk, so that a file created or
// renamed in it stays; nothing where folders are not synced (Windows).
void sync_folder_of(const std::string& path);
// Cuts the file to `size` bytes (or extends it with zeros).
bool truncate_file(int fd, std::int64_t size);

// What kind of file a descriptor or a path is, and which file it is.
struct FileInfo {
    bool ok = false;  // errno is set when not
    bool regular = false;
    bool directory = false;
    std::int64_t size = 0;
    unsigned mode = 0644;  // permission bits where files have them
    std::uint64_t device = 0;
    std::uint64_t id = 0;  // with `device`, tells the file apart from every other
    // When its content and its status last changed, in nanoseconds since 1970
    // (as finely as the file system keeps them; where there is no status
    // time, the content's).
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
};
FileInfo file_info(int fd);
// Follows links, as stat does.
FileInfo path_info(const std::string& path);
// True when both are known and are the same file.
bool same_file(const FileInfo& a, const FileInfo& b);
// True when anything is at `path`, a link that leads nowhere included.
bool path_exists(const std::string& path);

// Takes the advisory lock on the file, without waiting: false with errno set
// to EWOULDBLOCK when another descriptor holds it, in this process or another,
// or with another errno when it cannot be taken. The lock goes with the
// descriptor. It never stops another program from reading or writing the file.
bool lock_exclusive(int fd);

// How far apart two file times can be and still come from one tick of the
// clock that stamps them: a change within that time of the last one may leave
// the times as they were.
std::int64_t file_time_tick_ns();

// Gives a file the permission bits `mode` (nothing where files have none).
void set_file_mode(int fd, unsigned mode);
// The permission bits a new file gets by default (0666 less the umask).
unsigned default_file_mode();

// ---------------------------------------------------------------------------
// Files by name

// Creates a new file from `path`, whose last six characters are XXXXXX and
// are replaced by the name chosen. Returns a descriptor open for reading and
// writing, or -1 with errno set.
int make_temp_file(std::string& path);
// Renames `from` to `to`, replacing a file that is there.
bool replace_file(const std::string& from, const std::string& to);
// The same while `lock_fd` (a descriptor of `to` that holds its lock, or -1)
// keeps every writer of `to` out, and closes it after. Where an open file
// cannot be replaced (Windows) the lock goes first: a writer that opens `to`
// in between makes the rename fail, and loses nothing.
bool replace_file_under_lock(const std::string& from, const std::string& to, int lock_fd);
bool remove_file(const std::string& path);

// A file name as std::filesystem takes it, and a path's name back as UTF-8.
// Use these rather than path's own narrow forms, which on Windows read and
// write the ANSI code page (and not even the same way both ways).
std::filesystem::path filesystem_path(const std::string& path);
std::string path_name(const std::filesystem::path& path);

// The file that takes whatever is written to it and keeps nothing.
#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// A text as a text file holds it here, as a stream in text mode writes it:
// every "\n" as CR LF on Windows, the text as it is elsewhere.
inline std::string text_file_bytes(std::string_view text) {
#ifdef _WIN32
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
#else
    return std::string(text);
#endif
}

// The characters that separate the folders of a path: '/', and on Windows
// also '\\'.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif
// The last part of the path: "dir/a.smc" -> "a.smc".
std::string file_name_of(const std::string& path);
// The folder that holds the path: "dir/a.smc" -> "dir", "a.smc" -> ".",
// "/a.smc" -> "/" (and on Windows "C:\\a.smc" -> "C:\\", "C:a.smc" -> "C:").
std::string folder_of(const std::string& path);

// ---------------------------------------------------------------------------
// Streams

// fopen, except that on Windows a file opened for reading ("rb", "rb+") may be
// renamed or removed while it is open, as on POSIX systems.
std::FILE* open_stream(const std::string& path, const char* mode);

// fseek with 64-bit offsets on every platform.
bool seek(std::FILE* file, std::int64_t offset, int whence);

// Standard input, output and error in binary mode, so that a program's bytes
// go out and come in as they are (nothing where there is no text mode).
void use_binary_standard_streams();

// While it lives, the console the program writes to shows UTF-8: on Windows
// it sets the console's output code page to UTF-8 and puts the old one back
// when it goes (or when Ctrl+C or Ctrl+Break ends the program first). Output
// into a pipe or a file is the same bytes either way; where there is no
// console, and on POSIX systems, it does nothing.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
};

// ---------------------------------------------------------------------------
// Time

// The UTC time in parts.
std::tm utc_parts(std::time_t when);
// Reads "YYYY-MM-DDTHH:MM:SSZ" in full; false when the text is anything else.
bool parse_utc_timestamp(const std::string& text, std::time_t& when);
// The local time as "YYYY-MM-DDTHH:MM:SS+hhmm" (the offset from UTC last).
std::string local_time_text(std::time_t when);

}  // namespace stonehaven::platform
