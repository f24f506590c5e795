/*
 * Gives the program one set of file, path, lock, console and time calls, written once over POSIX
 * and once over Win32, with one half compiled. Path splitting and same_file are shared. Files
 * travel as C descriptors in both halves, and the Windows half turns Win32 errors into errno
 * values, so callers can test the same codes. Names are UTF-8 on the outside and become UTF-16
 * just before a Windows call; one that is not UTF-8 cannot be opened there and sets EILSEQ.
 * Utf8Console switches a Windows console to UTF-8 for its lifetime and puts the old code page
 * back, also on an interrupt.
 */
#include "platform/platform_file.h"

#include <time.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <atomic>
#include <optional>

#include "platform/utf16.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stonehaven::platform {

// ---------------------------------------------------------------------------
// Path names, the same everywhere but for the separators

namespace {

bool is_separator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// Where the folders of the path begin: after a drive ("C:") on Windows.
std::size_t root_length(const std::string& path) {
#ifdef _WIN32
    // "C:game.smc" has a root of 2, so its file name is "game.smc" and its folder "C:". The cast
    // is needed because isalpha is undefined for negative char values.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return 2;
#endif
    (void)path;
    return 0;
}

}  // namespace

// A path that ends in a separator has an empty file name: "a/b/" gives "".
std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    if (slash != std::string::npos) return path.substr(slash + 1);
    return path.substr(root_length(path));
}

// The result can always be opened as a folder name, never an empty string: "game.smc" gives ".",
// "/game.smc" gives "/", and "a//game.smc" gives "a", because the loop drops the run of separators
// but stops before it would eat the root.
std::string folder_of(const std::string& path) {
    const std::size_t root = root_length(path);
    const std::size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos || slash < root) return root > 0 ? path.substr(0, root) : ".";
    // The separator right after the root (or the drive) stays: it is the root.
    if (slash == root) return path.substr(0, root + 1);
    std::size_t end = slash;
    while (end > root + 1 && is_separator(path[end - 1])) --end;
    return path.substr(0, end);
}

// A failed lookup has no usable device and id, so it never matches, not even another failed
// lookup.
bool same_file(const FileInfo& a, const FileInfo& b) { return a.ok && b.ok && a.device == b.device && a.id == b.id; }

#ifndef _WIN32

// ---------------------------------------------------------------------------
// POSIX

int open_file(const std::string& path, unsigned flags) {
    int mode = O_RDONLY;
    // Read and write together win over write alone when both flags are set, and neither flag means
    // read only. The Windows version chooses in the same order.
    if ((flags & kOpenReadWrite) != 0) {
        mode = O_RDWR;
    } else if ((flags & kOpenWrite) != 0) {
        mode = O_WRONLY;
    }
    if ((flags & kOpenAppend) != 0) mode |= O_APPEND;
    if ((flags & kOpenCreate) != 0) mode |= O_CREAT;
    if ((flags & kOpenExclusive) != 0) mode |= O_EXCL;
    // O_NONBLOCK lets a FIFO with no writer open for reading at once, and makes one with no reader
    // fail for writing instead of waiting. The 0644 counts only when the call creates the file,
    // and the umask can take bits from it.
    const int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    // Blocking again for the reads and writes that follow.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int close_file(int fd) { return ::close(fd); }

// A plain dup would lose the close-on-exec flag. The copy shares its file position, and a flock
// lock, with the original.
int duplicate_file(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// On success the stream owns the descriptor and fclose closes it; on null the descriptor is still
// the caller's to close.
std::FILE* stream_on(int fd, const char* mode) { return ::fdopen(fd, mode); }

// Returns 0 at the end of the file and may return fewer bytes than asked for, so a caller that
// needs them all has to loop. A read that a signal broke off is simply tried again.
std::int64_t read_some(int fd, void* data, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::int64_t read_at(int fd, void* data, std::size_t count, std::int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool write_all(int fd, const void* data, std::size_t count) {
    const char* at = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // One write may take only a part: of 10 bytes it may take 6, and the next round starts at
        // the seventh with 4 left. After a failure, some of the data may already be in the file.
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sync_file(int fd) { return ::fsync(fd) == 0; }

// A rename or a new file lives in its folder's entries, which syncing the file itself need not
// store. This is best effort: a folder that cannot be opened or synced is not reported.
void sync_folder_of(const std::string& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool truncate_file(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

namespace {

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.ok = true;
    info.regular = S_ISREG(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    info.size = static_cast<std::int64_t>(st.st_size);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type, which
    // regular and directory already tell.
    info.mode = static_cast<unsigned>(st.st_mode & 07777);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.id = static_cast<std::uint64_t>(st.st_ino);
    // The seconds are 64-bit before they are multiplied, so the product does not overflow a
    // narrower type: 1 second and 5 nanoseconds become 1000000005.
    info.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    info.changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return info;
}

}  // namespace

FileInfo file_info(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return info_of(st);
}

FileInfo path_info(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return info_of(st);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a link to nothing still counts as a taken name here, while
    // path_info follows the link and fails.
    return ::lstat(path.c_str(), &st) == 0;
}

// Does not wait: when another open of the file holds the lock, it fails at once with EWOULDBLOCK.
// The lock goes when the last descriptor from this open is closed.
bool lock_exclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::int64_t file_time_tick_ns() {
    // File times come from the coarse clock.
    struct timespec tick {};
    // Without the clock's own answer, a tick of 10 ms is assumed.
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return 10000000;
    return std::int64_t{tick.tv_sec} * 1000000000 + tick.tv_nsec;
}

void set_file_mode(int fd, unsigned mode) { ::fchmod(fd, static_cast<mode_t>(mode)); }

unsigned default_file_mode() {
    // The mask can be read only by setting it, so the old one goes back at once. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

int make_temp_file(std::string& path) {
    // The path has to end in "XXXXXX"; mkstemp writes the name it chose over those letters, in the
    // caller's string. The new file is open for reading and writing.
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool replace_file_under_lock(const std::string& from, const std::string& to, int lock_fd) {
    // The lock is held until the new file has its name, and then released whether or not the
    // rename worked. errno is saved because close may change it, and the caller wants the rename's
    // error.
    const bool replaced = replace_file(from, to);
    const int error = errno;
    if (lock_fd >= 0) ::close(lock_fd);
    errno = error;
    return replaced;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::filesystem::path filesystem_path(const std::string& path) { return std::filesystem::path(path); }

std::string path_name(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_stream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool seek(std::FILE* file, std::int64_t offset, int whence) {
    return ::fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

void use_binary_standard_streams() {}

Utf8Console::Utf8Console() = default;

Utf8Console::~Utf8Console() = default;

std::tm utc_parts(std::time_t when) {
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    return parts;
}

bool parse_utc_timestamp(const std::string& text, std::time_t& when) {
    std::tm parts{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    // strptime stops after the part it matched, so the second test refuses text with anything
    // after the "Z". On failure `when` is left alone.
    if (end == nullptr || *end != '\0') return false;
    // timegm reads the parts as UTC, where mktime would apply the local time zone.
    when = ::timegm(&parts);
    return true;
}

std::string local_time_text(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

#else

// ---------------------------------------------------------------------------
// Windows

namespace {

// errno for the calling thread's last Win32 error.
int errno_of_last_error() {
    // Several Win32 errors share one errno where callers need no finer answer. Two matter to the
    // code below: EEXIST makes make_temp_file try another name, and EWOULDBLOCK is what flock
    // gives for a lock that is taken. Errors not listed become EIO.
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EIO;
    }
}

// Returns false so that a caller can fail in one statement. It has to come before any other Win32
// call, which could replace the last error.
bool failed_with_last_error() {
    errno = errno_of_last_error();
    return false;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The UTF-16 name that the wide file calls take; false with errno set to
// EILSEQ when the name is not UTF-8.
bool wide_name(const std::string& path, std::wstring& wide) {
    const std::optional<std::u16string> units = utf16_from_utf8(path);
    if (!units) {
        errno = EILSEQ;
        return false;
    }
    wide.assign(units->begin(), units->end());
    return true;
}

std::string utf8_name(const std::wstring& wide) {
    return utf8_from_utf16(std::u16string(wide.begin(), wide.end())).utf8;
}

bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every handle lets others read, write, rename and delete the file, as POSIX
// descriptors do.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileInfo info_of_handle(HANDLE handle) {
    FileInfo info;
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return info;
    }
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        // A console, a pipe or a device such as NUL.
        info.ok = true;
        return info;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) {
        failed_with_last_error();
        return info;
    }
    info.ok = true;
    info.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.regular = !info.directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    // Windows has no permission bits here, so the mode is made up from the read-only attribute
    // alone.
    info.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    info.device = data.dwVolumeSerialNumber;
    info.id = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    // FILETIME: 100-nanosecond steps since 1601.
    const auto written =
        (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // The subtraction moves the zero from 1601 to 1970, and the factor turns 100-nanosecond steps
    // into nanoseconds: 116444736000000001 becomes 100.
    info.modified_ns = (written - 116444736000000000LL) * 100;
    // The data read here has no separate change time, so the last write serves for both.
    info.changed_ns = info.modified_ns;
    return info;
}

// The offset of the advisory lock's byte: far past the end of any image, so
// that the lock (which Windows enforces on the bytes it covers) never stands in
// the way of a read or a write.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

int open_file(const std::string& path, unsigned flags) {
    std::wstring name;
    if (!wide_name(path, name)) return -1;
    const bool writing = (flags & (kOpenWrite | kOpenReadWrite)) != 0;
    DWORD access = GENERIC_READ;
    if ((flags & kOpenReadWrite) != 0) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else if ((flags & kOpenWrite) != 0) {
        access = GENERIC_WRITE;
    }
    DWORD disposition = OPEN_EXISTING;
    // Exclusive counts only together with create: CREATE_NEW fails if the name exists, while
    // OPEN_ALWAYS opens the file or makes it.
    if ((flags & kOpenCreate) != 0) disposition = (flags & kOpenExclusive) != 0 ? CREATE_NEW : OPEN_ALWAYS;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (is_folder(name)) {
        // As open(2) does: a folder opens for reading only.
        if (writing) {
            // An exclusive create that meets a folder reports the name as taken, so make_temp_file
            // goes on to another name.
            errno = (flags & kOpenExclusive) != 0 ? EEXIST : EISDIR;
            return -1;
        }
        // CreateFileW opens a folder only with this flag.
        attributes = FILE_FLAG_BACKUP_SEMANTICS;
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};  // not inherited
    HANDLE handle = ::CreateFileW(name.c_str(), access, kShareAll, &security, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed_with_last_error();
        return -1;
    }
    int crt_flags = 0;
    if ((flags & kOpenReadWrite) == 0 && (flags & kOpenWrite) == 0) crt_flags |= _O_RDONLY;
    if ((flags & kOpenAppend) != 0) crt_flags |= _O_APPEND;
    // From here the descriptor owns the handle, and closing it closes both. If no descriptor can
    // be had, the handle is still ours and has to be closed by hand.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), crt_flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

int close_file(int fd) { return ::_close(fd); }

int duplicate_file(int fd) { return ::_dup(fd); }

std::FILE* stream_on(int fd, const char* mode) { return ::_fdopen(fd, mode); }

std::int64_t read_some(int fd, void* data, std::size_t count) {
    // _read takes an unsigned count and returns an int, so a request is cut to 1 GiB, which fits
    // both. A larger one comes back short, as any read may.
    const unsigned want = count > 0x40000000 ? 0x40000000u : static_cast<unsigned>(count);
    return ::_read(fd, data, want);
}

std::int64_t read_at(int fd, void* data, std::size_t count, std::int64_t offset) {
    HANDLE handle = handle_of(fd);
    // The read moves the file position: it is put back afterwards, as pread
    // never moves it.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
        failed_with_last_error();
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    const BOOL read = ::ReadFile(handle, data, want, &got, &at);
    // Kept before the position is restored, since that call can overwrite the last error.
    const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
    ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!read) {
        // Reading at or past the end is an error to ReadFile given an offset, but pread returns 0
        // there.
        if (error == ERROR_HANDLE_EOF) return 0;
        ::SetLastError(error);
        failed_with_last_error();
        return -1;
    }
    return got;
}

bool write_all(int fd, const void* data, std::size_t count) {
    const char* at = static_cast<const char*>(data);
    while (count > 0) {
        const unsigned chunk = count > 0x40000000 ? 0x40000000u : static_cast<unsigned>(count);
        const int n = ::_write(fd, at, chunk);
        if (n < 0) return false;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sync_file(int fd) { return ::_commit(fd) == 0; }

void sync_folder_of(const std::string&) {}

bool truncate_file(int fd, std::int64_t size) {
    const errno_t error = ::_chsize_s(fd, size);
    if (error != 0) errno = error;
    return error == 0;
}

FileInfo file_info(int fd) { return info_of_handle(handle_of(fd)); }

FileInfo path_info(const std::string& path) {
    std::wstring name;
    if (!wide_name(path, name)) return {};
    // An access of 0 asks for the file's attributes only, so no right to read its contents is
    // needed. The backup flag lets folders be opened too.
    HANDLE handle =
        ::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed_with_last_error();
        return {};
    }
    const FileInfo info = info_of_handle(handle);
    ::CloseHandle(handle);
    return info;
}

bool path_exists(const std::string& path) {
    std::wstring name;
    return wide_name(path, name) && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool lock_exclusive(int fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    // Locks the single byte at kLockOffsetHigh and does not wait for it. Programs exclude each
    // other only if they lock this same byte, so the offset must not change.
    if (::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    return failed_with_last_error();
}

// NTFS keeps 100-nanosecond times but may set them lazily, from the system's
// timer tick (about 16 ms).
std::int64_t file_time_tick_ns() { return 16000000; }

void set_file_mode(int, unsigned) {}

unsigned default_file_mode() { return 0666; }

int make_temp_file(std::string& path) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (path.size() < 6) {
        errno = EINVAL;
        return -1;
    }
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(::GetTickCount()) ^ (static_cast<unsigned>(::GetCurrentProcessId()) << 16);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter changes the seed for each attempt and each call, so two calls within one
        // clock tick still start from different seeds.
        seed = seed * 1103515245u + 12345u + ++counter;
        unsigned bits = seed;
        for (std::size_t i = path.size() - 6; i < path.size(); ++i) {
            // The last six characters are overwritten whatever they were: 0 picks "a", 26 picks
            // "0" and 35 picks "9".
            path[i] = kLetters[bits % 36];
            bits = bits / 36 + seed;
        }
        const int fd = open_file(path, kOpenReadWrite | kOpenCreate | kOpenExclusive);
        // Only a taken name is worth another try; any other error, such as a missing folder, would
        // come back for every name.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool replace_file(const std::string& from, const std::string& to) {
    std::wstring old_name;
    std::wstring new_name;
    if (!wide_name(from, old_name) || !wide_name(to, new_name)) return false;
    // Write-through keeps the call from returning before the move is on the disk, which matters
    // because sync_folder_of does nothing on Windows.
    if (::MoveFileExW(old_name.c_str(), new_name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    return failed_with_last_error();
}

bool replace_file_under_lock(const std::string& from, const std::string& to, int lock_fd) {
    // Closed before the move, the reverse of the POSIX order, because Windows can refuse to
    // replace a file that still has an open handle. The lock is therefore released before the new
    // file is in place, and lock_fd is gone even if the move fails.
    if (lock_fd >= 0) ::_close(lock_fd);
    return replace_file(from, to);
}

bool remove_file(const std::string& path) {
    std::wstring name;
    if (!wide_name(path, name)) return false;
    if (::DeleteFileW(name.c_str())) return true;
    return failed_with_last_error();
}

std::filesystem::path filesystem_path(const std::string& path) {
    std::wstring name;
    // A name that is not UTF-8 names no file that the calls here would open.
    if (!wide_name(path, name)) return std::filesystem::path(path);
    return std::filesystem::path(name);
}

std::string path_name(const std::filesystem::path& path) { return utf8_name(path.wstring()); }

std::FILE* open_stream(const std::string& path, const char* mode) {
    const std::string_view how(mode);
    // Only binary modes that start with "r" go through open_file, whose handles let others rename
    // or delete the file while it is open. Others, such as "wb" or plain "r", go to _wfopen.
    if (how.empty() || how[0] != 'r' || how.find('b') == std::string_view::npos) {
        std::wstring name;
        if (!wide_name(path, name)) return nullptr;
        const std::wstring wide_mode(how.begin(), how.end());
        return ::_wfopen(name.c_str(), wide_mode.c_str());
    }
    const bool update = how.find('+') != std::string_view::npos;
    const int fd = open_file(path, update ? kOpenReadWrite : kOpenRead);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::_fdopen(fd, update ? "rb+" : "rb");
    // Without a stream nothing else owns the descriptor.
    if (stream == nullptr) ::_close(fd);
    return stream;
}

bool seek(std::FILE* file, std::int64_t offset, int whence) { return ::_fseeki64(file, offset, whence) == 0; }

// Text mode would turn line feeds into CR LF on output, and on input drop the CR and take Ctrl+Z
// as the end.
void use_binary_standard_streams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

namespace {

// The console's output code page from before Utf8Console set it; 0 while the
// console is as it was.
std::atomic<UINT> g_console_code_page{0};

// True when there was a code page to put back.
bool restore_console_code_page() {
    // The destructor and the interrupt handler's thread may both get here. The exchange hands the
    // old code page to just one of them, and the other sees 0 and does nothing.
    const UINT old = g_console_code_page.exchange(0);
    return old != 0 && ::SetConsoleOutputCP(old);
}

// Runs on a thread of its own when Ctrl+C, Ctrl+Break or closing the console
// is about to end the program.
BOOL WINAPI restore_before_interrupt(DWORD) {
    restore_console_code_page();
    return FALSE;  // the next handler, in the end the system's, ends the program
}

}  // namespace

Utf8Console::Utf8Console() {
    const UINT old = ::GetConsoleOutputCP();  // 0 when the program has no console
    if (old == 0 || old == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
    // Stored before the handler is registered, so an interrupt that reaches the handler finds the
    // code page to restore.
    g_console_code_page = old;
    ::SetConsoleCtrlHandler(restore_before_interrupt, TRUE);
}

Utf8Console::~Utf8Console() {
    // What is still buffered goes out while the console reads it as UTF-8.
    std::fflush(stdout);
    std::fflush(stderr);
    // The handler was registered only if a code page was stored, so it is removed only when one
    // was put back.
    if (restore_console_code_page()) ::SetConsoleCtrlHandler(restore_before_interrupt, FALSE);
}

std::tm utc_parts(std::time_t when) {
    std::tm parts{};
    ::gmtime_s(&parts, &when);
    return parts;
}

bool parse_utc_timestamp(const std::string& text, std::time_t& when) {
    std::tm parts{};
    int consumed = 0;
    // %n is not counted among the six fields, and it is set only once the "Z" has matched. Without
    // the "Z" consumed stays 0, and with text after it consumed is less than the size, so both are
    // refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != static_cast<int>(text.size()) || parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 ||
        parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) {
        return false;
    }
    // A tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const __time64_t value = ::_mkgmtime64(&parts);
    if (value == -1) return false;
    when = static_cast<std::time_t>(value);
    return true;
}

std::string local_time_text(std::time_t when) {
    std::tm local{};
    if (::localtime_s(&local, &when) != 0) return {};
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset from UTC: the local time's parts read as UTC, less the time.
    std::tm copy = local;
    const long long offset = static_cast<long long>(::_mkgmtime64(&copy)) - static_cast<long long>(when);
    // The sign is taken off first, so that division and remainder work on a positive number: an
    // offset of -12600 seconds is 210 minutes, 3 hours and 30, written "-0330".
    const long long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02lld%02lld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

#endif

}  // namespace stonehaven::platform
