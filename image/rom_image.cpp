#include "image/rom_image.h"

#include <zlib.h>
#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

#include "platform/message_text.h"
#include "platform/platform_file.h"

namespace stonehaven {

namespace {

using platform::file_name_of;
using platform::write_all;

// The whole of a file; a name that is not a regular file fails with EISDIR
// (a folder) or EINVAL (anything else).
bool read_whole_file(const std::string& path, std::string& text, int& error) {
    const int fd = platform::open_file(path, platform::kOpenRead);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const platform::FileInfo info = platform::file_info(fd);
    if (!info.ok || !info.regular) {
        error = info.directory ? EISDIR : EINVAL;
        platform::close_file(fd);
        return false;
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        const std::int64_t n = platform::read_some(fd, chunk, sizeof chunk);
        if (n < 0) {
            error = errno;
            platform::close_file(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    platform::close_file(fd);
    return true;
}

void sync_folder(const std::string& path) { platform::sync_folder_of(path); }

// After a step the history could not settle: nothing more is written.
constexpr std::string_view kNothingWritten = " Nothing was written.";
constexpr std::string_view kUntilRecorded =
    " Nothing was written now: the next command records it once the history can be written again; or write "
    "without the history (--no-journal, or in the editor untick Options > Keep Write History).";

// The step recovery settles, as its messages name it: write "X", undo of "X".
std::string step_name(const JournalGroup& g, PendingTurn turn) {
    const std::string quoted_what = "\"" + g.what + "\"";
    switch (turn) {
    case PendingTurn::kUndo: return "undo of " + quoted_what;
    case PendingTurn::kRedo: return "redo of " + quoted_what;
    case PendingTurn::kNone: break;
    }
    return "write " + quoted_what;
}

// Ranges of one write merged so that none overlap: later ones win, touching
// ones join.
std::vector<WriteRange> merged(const std::vector<WriteRange>& ranges) {
    std::map<std::int64_t, Bytes> segments;
    for (const WriteRange& r : ranges) {
        if (r.bytes.empty()) continue;
        std::int64_t start = r.offset;
        std::int64_t end = r.offset + static_cast<std::int64_t>(r.bytes.size());
        // Segments that overlap or touch [start, end).
        auto it = segments.upper_bound(start);
        if (it != segments.begin()) {
            auto prev = std::prev(it);
            if (prev->first + static_cast<std::int64_t>(prev->second.size()) >= start) it = prev;
        }
        std::int64_t new_start = start;
        std::int64_t new_end = end;
        auto first = it;
        while (it != segments.end() && it->first <= end) {
            new_start = std::min(new_start, it->first);
            new_end = std::max(new_end, it->first + static_cast<std::int64_t>(it->second.size()));
            ++it;
        }
        Bytes joined(static_cast<std::size_t>(new_end - new_start));
        for (auto k = first; k != it; ++k)
            std::copy(k->second.begin(), k->second.end(), joined.begin() + (k->first - new_start));
        std::copy(r.bytes.begin(), r.bytes.end(), joined.begin() + (start - new_start));
        segments.erase(first, it);
        segments.emplace(new_start, std::move(joined));
    }
    std::vector<WriteRange> out;
    out.reserve(segments.size());
    for (auto& [offset, bytes] : segments) out.push_back({offset, std::move(bytes)});
    return out;
}

}  // namespace

std::span<const std::uint8_t> ImageView::bytes(std::int64_t offset, std::size_t count) const {
    if (offset < 0 || offset >= size_ || count == 0) return {};
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, static_cast<std::size_t>(size_ - offset));
    for (std::size_t block = at / kBlockSize, last = (at + n - 1) / kBlockSize; block <= last; ++block) {
        if (!loaded_[block]) load_block(block);
    }
    return {data_.get() + at, n};
}

void ImageView::load_block(std::size_t block) const {
    const std::size_t start = block * kBlockSize;
    const std::size_t length = std::min(kBlockSize, static_cast<std::size_t>(size_) - start);
    std::uint8_t* into = data_.get() + start;
    std::size_t got = 0;
    while (got < length) {
        const std::int64_t n = platform::read_at(fd_, into + got, length - got, static_cast<std::int64_t>(start + got));
        if (n < 0) {
            const int error = errno;
            count_failure(error, "the image could not be read at " +
                                     hex_offset(static_cast<std::int64_t>(start + got)) + ": " + reason_of(error));
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < length) {
        // The file ended early (it was cut since it was checked) or could not be
        // read: those bytes read as the end of a file does, and the next view
        // checks the file again.
        std::fill(into + got, into + length, std::uint8_t{0xFF});
        short_read_ = true;
    }
    loaded_[block] = 1;
}

void ImageView::count_failure(int error, std::string reason) const {
    ++failed_reads_;
    last_read_errno_ = error != 0 ? error : EIO;
    last_read_error_ = std::move(reason);
}

ImageView::FileStamp ImageView::stamp_of(int fd) {
    if (fd < 0) return {};
    const platform::FileInfo info = platform::file_info(fd);
    if (!info.ok) return {};
    return {info.device,
            info.id,
            info.size,
            info.modified_ns / 1000000000,
            info.modified_ns % 1000000000,
            info.changed_ns / 1000000000,
            info.changed_ns % 1000000000};
}

bool ImageView::is_racy(const FileStamp& stamp) {
    // Twice the tick of the clock that file times are taken from.
    const std::int64_t margin = 2 * platform::file_time_tick_ns();
    const std::int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::int64_t latest =
        std::max(stamp.mtime_sec * 1000000000 + stamp.mtime_nsec, stamp.ctime_sec * 1000000000 + stamp.ctime_nsec);
    return latest > now_ns - margin;
}

void ImageView::refresh(int fd) {
    in_use_ = true;
    const FileStamp now = stamp_of(fd);
    const int stamp_error = errno;
    const std::int64_t checked_at =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now.size >= 0 && now == stamp_ && fd == fd_ && !short_read_) {
        // A racy stamp is no proof: the blocks are read again, though at most
        // once a millisecond (a list asks for the view once per row).
        if (!racy_ || checked_at - loaded_at_ < kRacyReload) return;
    }
    // From here on the view holds the file as it is after this check.
    loaded_at_ = checked_at;
    racy_ = now.size >= 0 && is_racy(now);
    // A file that cannot be looked at (or a closed image) reads as empty, and is
    // looked at again by the next view.
    stamp_ = now;
    fd_ = fd;
    short_read_ = false;
    if (now.size < 0 && fd >= 0)
        count_failure(stamp_error, "the image could not be looked at: " + reason_of(stamp_error));
    size_ = std::max<std::int64_t>(now.size, 0);
    const auto size = static_cast<std::size_t>(size_);
    if (size > capacity_ || size < capacity_ / 2) {
        // Not initialised: only the blocks read are ever touched.
        capacity_ = size;
        data_.reset(new std::uint8_t[std::max<std::size_t>(capacity_, 1)]);
    }
    loaded_.assign((size + kBlockSize - 1) / kBlockSize, 0);
}

void ImageView::adopt(int fd) {
    if (stamp_.size < 0) return;
    const FileStamp now = stamp_of(fd);
    // Only the times may have moved; the blocks already hold the write.
    if (now.size != size_ || fd != fd_ || short_read_) {
        forget();
        return;
    }
    stamp_ = now;
    racy_ = is_racy(now);
}

void ImageView::forget() {
    stamp_ = FileStamp{};
    size_ = 0;
    loaded_.clear();
}

void ImageView::patch(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    if (stamp_.size < 0) return;
    if (offset < 0 || offset + static_cast<std::int64_t>(count) > size_) {
        forget();  // the file grew: it is read again
        return;
    }
    for (std::size_t i = 0; i < count;) {
        const auto at = static_cast<std::size_t>(offset) + i;
        const std::size_t block = at / kBlockSize;
        const std::size_t n = std::min(count - i, (block + 1) * kBlockSize - at);
        if (loaded_[block]) std::copy_n(data + i, n, data_.get() + at);
        i += n;
    }
}

RomImage::~RomImage() {
    if (journal_fd_ >= 0) platform::close_file(journal_fd_);
    if (lock_fd_ >= 0) platform::close_file(lock_fd_);
}

RomImage::OpenResult RomImage::open(const std::string& path, ImageAccess access, bool journal) {
    // A file renamed over the name while it is opened is opened again: the
    // lock must be on the file that is written.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        bool replaced = false;
        OpenResult result = open_once(path, access, journal, replaced);
        if (!replaced) return result;
        if (attempt == kAttempts) {
            result.failure = Failure::kInUse;
            result.message = "the image " + quoted_name(path) +
                             " was replaced by another file each time it was opened; nothing was written";
            return result;
        }
    }
}

RomImage::OpenResult RomImage::open_once(const std::string& path, ImageAccess access, bool journal, bool& replaced) {
    OpenResult result;
    const bool writing = access == ImageAccess::kWrite;
    // Not blocking, so that a FIFO or a device never holds the open up.
    const int fd = platform::open_file(path, writing ? platform::kOpenReadWrite : platform::kOpenRead);
    if (fd < 0) {
        result.failure = Failure::kOpen;
        result.error = errno;
        result.message = reason_of(errno);
        return result;
    }
    const platform::FileInfo info = platform::file_info(fd);
    if (!info.ok || !info.regular) {
        result.failure = Failure::kNotRegular;
        result.error = info.directory ? EISDIR : 0;
        result.message = info.directory ? "it is a directory" : "it is not a regular file";
        platform::close_file(fd);
        return result;
    }
    if (info.size > std::numeric_limits<std::int32_t>::max()) {
        result.failure = Failure::kTooLarge;
        result.message =
            "it is " + std::to_string(static_cast<long long>(info.size)) + " bytes long, too large for an image";
        platform::close_file(fd);
        return result;
    }
    std::FILE* stream = platform::stream_on(fd, writing ? "rb+" : "rb");
    if (stream == nullptr) {
        result.failure = Failure::kOpen;
        result.error = errno;
        result.message = reason_of(errno);
        platform::close_file(fd);
        return result;
    }
    std::unique_ptr<RomImage> image(new RomImage());
    image->stream_.reset(stream);
    image->path_ = path;
    image->journal_path_ = journal_path_of(path);
    image->access_ = access;
    image->journal_on_ = journal;

    if (writing) {
        // The lock lives on a descriptor of its own, opened for reading only.
        image->lock_fd_ = platform::open_file(path, platform::kOpenRead);
        if (image->lock_fd_ < 0 || !platform::lock_exclusive(image->lock_fd_)) {
            const int error = errno;
            result.failure = error == EWOULDBLOCK ? Failure::kInUse : Failure::kOpen;
            result.error = error;
            result.message = error == EWOULDBLOCK ? "the image " + quoted_name(path) +
                                                        " is in use by another editor window or stonehaven-text run"
                                                  : reason_of(error);
            return result;
        }
        if (!platform::same_file(platform::file_info(image->lock_fd_), info)) {
            replaced = true;
            return result;
        }
    }
    if (!image->load_journal(result.notices, writing)) {
        result.failure = Failure::kJournal;
        // The last notice says why: it is the message, not a notice as well.
        result.message = "the write history could not be read";
        if (!result.notices.empty()) {
            result.message = std::move(result.notices.back());
            result.notices.pop_back();
        }
        return result;
    }
    result.image = std::move(image);
    return result;
}

bool RomImage::write_in_progress() const {
    const int fd = platform::open_file(path_, platform::kOpenRead);
    if (fd < 0) return false;
    const bool held = !platform::lock_exclusive(fd) && errno == EWOULDBLOCK;
    platform::close_file(fd);
    return held;
}

bool RomImage::load_journal(std::vector<std::string>& notices, bool may_write) {
    int error = 0;
    if (!read_whole_file(journal_path_, journal_text_, error)) {
        journal_text_.clear();
        journal_ = JournalContents{};
        if (error == ENOENT) return true;
        // A history that is there but cannot be read is not a new one: a
        // write would start a second history in the same file. Writes with
        // the journal on, undo and redo are refused until it can be read. (A
        // name that is no file at all refuses them when they append to it.)
        if (error != EISDIR && error != EINVAL)
            journal_unreadable_ =
                "the write history " + quoted_name(journal_path_) + " could not be read: " + reason_of(error);
        notices.push_back("The write history " + quoted_name(journal_path_) +
                          " could not be read: " + reason_of(error) + ".");
        return true;
    }
    journal_ = parse_journal(journal_text_);
    // A reader that finds the history torn or a write unsettled while another
    // process holds the image is seeing a write in progress, not an interrupted one.
    const bool in_progress =
        !may_write && (!journal_.damage_reason.empty() || journal_.unsettled() != nullptr) && write_in_progress();
    if (in_progress) {
        notices.push_back("A write to the image " + quoted_name(path_) +
                          " is in progress in another editor window or stonehaven-text run; what is read now may "
                          "change when it ends.");
        return true;
    }
    if (!journal_.damage_reason.empty()) {
        if (!may_write) {
            notices.push_back("The write history " + quoted_name(journal_path_) + " is damaged (" +
                              journal_.damage_reason + "); it is left as it is.");
        } else {
            // Move the damaged tail aside before anything new is appended.
            const std::string aside = damaged_path_of(journal_path_);
            const int out =
                platform::open_file(aside, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenAppend);
            const int jfd = platform::open_file(journal_path_, platform::kOpenWrite);
            const bool moved = out >= 0 && jfd >= 0 &&
                               write_all(out, journal_.damaged_tail.data(), journal_.damaged_tail.size()) &&
                               platform::sync_file(out) && platform::truncate_file(jfd, journal_.good_length) &&
                               platform::sync_file(jfd);
            if (out >= 0) platform::close_file(out);
            if (jfd >= 0) platform::close_file(jfd);
            if (!moved) {
                notices.push_back("The write history " + quoted_name(journal_path_) + " is damaged (" +
                                  journal_.damage_reason +
                                  ") and its damaged part could not be moved aside: " + reason_of(errno) + ".");
                return false;
            }
            const JournalContents damaged = std::move(journal_);
            journal_text_.resize(static_cast<std::size_t>(damaged.good_length));
            journal_ = parse_journal(journal_text_);
            if (damaged.damage_in_middle) {
                // The records after the damage held writes of their own, which
                // the image holds: what it holds now is where the history
                // goes on from, and the records before the damage stay undoable.
                history_cut_ = true;
                const std::size_t first = damaged.damaged_from_line;
                notices.push_back("Warning: the write history " + quoted_name(journal_path_) + " is damaged (" +
                                  damaged.damage_reason + "); the records before line " + std::to_string(first) +
                                  " are kept, and undo still reaches them; the " +
                                  std::to_string(damaged.damaged_lines) + " lines from line " + std::to_string(first) +
                                  " on, and the writes they record, were moved to " + quoted_name(aside) + ".");
            } else {
                notices.push_back("Warning: the write history " + quoted_name(journal_path_) + " was damaged (" +
                                  damaged.damage_reason + "); its damaged part was moved to " + quoted_name(aside) +
                                  ".");
            }
        }
    }
    if (const JournalGroupEntry* pending = journal_.unsettled()) {
        if (!may_write) {
            const JournalGroup& g = pending->group;
            notices.push_back(pending->pending_turn == PendingTurn::kNone
                                  ? "The last write, \"" + g.what +
                                        "\", was interrupted; open the image for writing (or run recover) to settle it."
                                  : "The last " + step_name(g, pending->pending_turn) +
                                        " has no end in the write history (it was interrupted, or its end could not "
                                        "be recorded); open the image for writing (or run recover) to settle it.");
            return true;
        }
        const Settled settled = settle();
        if (journal_.unsettled() == nullptr) {
            notices.push_back(settled.sentence);
        } else if (!journal_on_ && settled.image_settled) {
            // Without the history the write may go on: the history's next
            // open finds the image changed, and records that.
            notices.push_back(settled.sentence +
                              " The write goes on without the history; when the history is next kept, it records "
                              "this write as a change made outside it.");
        } else {
            notices.push_back(settled.sentence + std::string(settled.image_settled ? kUntilRecorded : kNothingWritten));
            return false;
        }
    }
    if (may_write && journal_on_ && journal_.exists && journal_.last_state.known()) {
        // An image that cannot be read now is compared when it is next opened.
        const ImageState now = state();
        if (now.known() && (now.size != journal_.last_state.size || now.crc != journal_.last_state.crc)) {
            std::string append_error;
            // Recorded quietly: undo says so when it cannot reach back across
            // it. Writes whose records were cut away with a damaged part are
            // no change made outside the history: the history goes on from them.
            if (ensure_journal(append_error))
                append_journal(journal_state_line(history_cut_ ? "state" : "gap", now, utc_timestamp()), append_error);
        }
    }
    return true;
}

// What a write that failed part way and could not be taken back says of itself.
constexpr std::string_view kUnfinishedWrite =
    "; the write is unfinished and will be settled when the image is next opened";

// The end of every refusal to write for want of a history.
constexpr std::string_view kNotChangedWithoutHistory =
    "; the image was not changed (to write without a history: --no-journal, or in the editor untick Options > Keep "
    "Write History)";

bool RomImage::ensure_journal(std::string& error) {
    if (journal_fd_ >= 0) return true;
    if (!journal_unreadable_.empty()) {
        error = journal_unreadable_ + std::string(kNotChangedWithoutHistory);
        return false;
    }
    const bool fresh = journal_text_.empty();
    // Created here, or there already: only a file this call created is removed
    // again when its first lines cannot be written.
    bool created = true;
    journal_fd_ = platform::open_file(
        journal_path_, platform::kOpenWrite | platform::kOpenAppend | platform::kOpenCreate | platform::kOpenExclusive);
    if (journal_fd_ < 0 && errno == EEXIST) {
        created = false;
        journal_fd_ = platform::open_file(journal_path_, platform::kOpenWrite | platform::kOpenAppend);
    }
    if (journal_fd_ < 0) {
        error = "cannot keep the write history " + quoted_name(journal_path_) + ": " + reason_of(errno) +
                std::string(kNotChangedWithoutHistory);
        return false;
    }
    if (fresh) {
        // The history starts from the image as it is: one that cannot be read
        // gets none, and is not written.
        const ImageState now = state();
        if (!now.known()) {
            error = "cannot start the write history: the image could not be read (" + now.error +
                    "); the image was not changed";
        }
        std::string reason;
        const bool started = now.known() && append_journal(journal_header_line(file_name_of(path_)) +
                                                               journal_state_line("state", now, utc_timestamp()),
                                                           reason);
        if (now.known() && !started) error = journal_refusal(reason);
        if (!started) {
            platform::close_file(journal_fd_);
            journal_fd_ = -1;
            if (created) platform::remove_file(journal_path_);
            return false;
        }
        sync_folder(journal_path_);
    }
    return true;
}

std::string RomImage::journal_refusal(const std::string& reason) const {
    return "cannot write the write history " + quoted_name(journal_path_) + ": " + reason +
           std::string(kNotChangedWithoutHistory);
}

bool RomImage::append_journal(const std::string& lines, std::string& error) {
    const auto before = static_cast<std::int64_t>(journal_text_.size());
    if (!write_all(journal_fd_, lines.data(), lines.size()) || !platform::sync_file(journal_fd_)) {
        const int why = errno;
        if (!platform::truncate_file(journal_fd_, before)) {
            // What was appended stays: a torn line is the damaged tail next time.
        }
        error = reason_of(why);
        return false;
    }
    journal_text_ += lines;
    if (!parse_journal_lines(journal_, lines)) journal_ = parse_journal(journal_text_);
    return true;
}

int RomImage::file_descriptor() const {
    if (!stream_) {
        errno = EBADF;
        return -1;
    }
    // What the stream still holds goes to the file first.
    if (unflushed_) {
        if (std::fflush(stream_.get()) != 0) return -1;
        unflushed_ = false;
    }
    return ::fileno(stream_.get());
}

ImageSize RomImage::size() const {
    ImageSize result;
    const int fd = file_descriptor();
    const platform::FileInfo info = fd >= 0 ? platform::file_info(fd) : platform::FileInfo{};
    if (!info.ok) {
        result.error = reason_of(errno);
        return result;
    }
    result.ok = true;
    result.bytes = info.size;
    return result;
}

ImageRead RomImage::read(std::int64_t offset, std::size_t count) const {
    ImageRead result;
    const int fd = file_descriptor();
    if (fd < 0) {
        result.error = reason_of(errno);
        return result;
    }
    if (offset < 0) {
        result.error = "the offset " + std::to_string(offset) + " lies outside the image";
        return result;
    }
    result.bytes.resize(count);
    for (std::size_t got = 0; got < count;) {
        const std::int64_t at = offset + static_cast<std::int64_t>(got);
        const std::int64_t n = platform::read_at(fd, result.bytes.data() + got, count - got, at);
        if (n <= 0) {
            result.error = n < 0 ? reason_of(errno)
                                 : "the image ends at " + hex_offset(at) + ", inside the " + std::to_string(count) +
                                       " bytes at " + hex_offset(offset);
            result.bytes.clear();
            return result;
        }
        got += static_cast<std::size_t>(n);
    }
    result.ok = true;
    return result;
}

ImageState RomImage::state() const {
    ImageState result;
    const int fd = file_descriptor();
    if (fd < 0) {
        result.error = reason_of(errno);
        return result;
    }
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> chunk(1 << 16);
    std::int64_t at = 0;
    for (;;) {
        const std::int64_t n = platform::read_at(fd, chunk.data(), chunk.size(), at);
        if (n < 0) {
            result.error = reason_of(errno);
            return result;
        }
        if (n == 0) break;
        crc = ::crc32(crc, chunk.data(), static_cast<uInt>(n));
        at += n;
    }
    result.size = at;
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

bool RomImage::put_bytes(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    std::FILE* out = stream_.get();
    // Seek, flush, then write: a switch from reading to writing on the update
    // stream always has both between.
    if (!platform::seek(out, offset, SEEK_SET) || std::fflush(out) != 0) return false;
    unflushed_ = true;
    if (std::fwrite(data, 1, count, out) != count) return false;
    view_.patch(offset, data, count);
    return true;
}

bool RomImage::make_durable() {
    if (std::fflush(stream_.get()) != 0) return false;
    unflushed_ = false;
    return platform::sync_file(::fileno(stream_.get()));
}

const ImageView& RomImage::view() const {
    // The view reads the file itself: what the stream still holds goes first.
    // Should that fail, the view reads what the file holds, which is what the
    // next write or undo compares against.
    const int fd = file_descriptor();
    view_.refresh(fd >= 0 ? fd : stream_ ? ::fileno(stream_.get()) : -1);
    return view_;
}

bool RomImage::apply(const JournalGroup& g, bool forward, std::string& error) {
    if (!stream_) {
        error = "the image is not open";
        return false;
    }
    errno = 0;
    // A view in use takes in what changed outside first, so that the write's
    // bytes land on the file as it is; one that is not stays unread.
    if (view_.in_use()) view_.refresh(::fileno(stream_.get()));
    auto failed = [&]() {
        error = reason_of(errno);
        view_.forget();
        return false;
    };
    const std::int64_t low = std::min(g.old_size, g.new_size);
    const std::int64_t high = std::max(g.old_size, g.new_size);
    auto write_tail = [&]() {
        Bytes chunk;
        for (std::int64_t at = low; at < high;) {
            const std::int64_t n = std::min<std::int64_t>(high - at, 1 << 16);
            chunk.resize(static_cast<std::size_t>(n));
            for (std::int64_t i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = g.tail_byte(at + i - low);
            if (!put_bytes(at, chunk.data(), chunk.size())) return false;
            at += n;
        }
        return true;
    };
    auto cut_to = [&](std::int64_t size) {
        view_.forget();
        return std::fflush(stream_.get()) == 0 && platform::truncate_file(::fileno(stream_.get()), size);
    };
    const bool grows = g.new_size > g.old_size;
    const bool shrinks = g.new_size < g.old_size;
    if (forward) {
        for (const JournalRange& r : g.ranges)
            if (!put_bytes(r.offset, r.after.data(), r.after.size())) return failed();
        if (grows && !write_tail()) return failed();
        if (shrinks && !cut_to(g.new_size)) return failed();
    } else {
        // A file whose size cannot be learnt is cut all the same.
        const ImageSize now = grows ? size() : ImageSize{};
        if (grows && (!now.ok || now.bytes > g.old_size) && !cut_to(g.old_size)) return failed();
        if (shrinks && !write_tail()) return failed();
        for (const JournalRange& r : g.ranges)
            if (!put_bytes(r.offset, r.before.data(), r.before.size())) return failed();
    }
    if (!make_durable()) return failed();
    view_.adopt(::fileno(stream_.get()));
    return true;
}

namespace {

// Reads [from, to) of the image a block at a time: the first offset whose byte
// `fits` refuses, `to` when every byte fits, or -1 when the image could not be
// read (the reason then in `unreadable`).
template <typename Fits>
std::int64_t first_misfit(const RomImage& image, std::int64_t from, std::int64_t to, Fits fits,
                          std::string& unreadable) {
    for (std::int64_t at = from; at < to;) {
        const std::int64_t n = std::min<std::int64_t>(to - at, 1 << 16);
        const ImageRead have = image.read(at, static_cast<std::size_t>(n));
        if (!have.ok) {
            unreadable = have.error;
            return -1;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            if (!fits(at + i, have.bytes[static_cast<std::size_t>(i)])) return at + i;
        }
        at += n;
    }
    return to;
}

std::string not_read(const std::string& why) { return "the image could not be read: " + why; }

}  // namespace

std::string RomImage::first_difference(const JournalGroup& g, bool forward, std::string& unreadable) const {
    const std::int64_t want_size = forward ? g.new_size : g.old_size;
    const ImageSize have_size = size();
    if (!have_size.ok) {
        unreadable = have_size.error;
        return not_read(unreadable);
    }
    if (have_size.bytes != want_size) {
        return "the image is " + std::to_string(have_size.bytes) + " bytes long, not " + std::to_string(want_size);
    }
    for (const JournalRange& r : g.ranges) {
        const Bytes& want = forward ? r.after : r.before;
        const ImageRead have = read(r.offset, want.size());
        if (!have.ok) {
            unreadable = have.error;
            return not_read(unreadable);
        }
        if (have.bytes != want) {
            return "the range at " + hex_offset(r.offset) + " (" + std::to_string(want.size()) +
                   " bytes) does not hold what it should";
        }
    }
    const bool tail_present = forward ? g.new_size > g.old_size : g.new_size < g.old_size;
    if (!tail_present) return {};
    const std::int64_t low = std::min(g.old_size, g.new_size);
    const std::int64_t high = std::max(g.old_size, g.new_size);
    const std::int64_t misfit = first_misfit(
        *this, low, high, [&](std::int64_t at, std::uint8_t b) { return b == g.tail_byte(at - low); }, unreadable);
    if (misfit < 0) return not_read(unreadable);
    if (misfit == high) return {};
    return g.tail_is_pattern ? "the bytes from " + hex_offset(misfit) + " on are no longer the expansion pattern"
                             : "the bytes past " + hex_offset(low) + " do not hold what they should";
}

std::string RomImage::not_between(const JournalGroup& g, std::string& unreadable) const {
    const std::int64_t low = std::min(g.old_size, g.new_size);
    const std::int64_t high = std::max(g.old_size, g.new_size);
    const ImageSize have_size = size();
    if (!have_size.ok) {
        unreadable = have_size.error;
        return not_read(unreadable);
    }
    if (have_size.bytes < low || have_size.bytes > high) {
        return "the image is " + std::to_string(have_size.bytes) + " bytes long, outside the write's sizes (" +
               std::to_string(g.old_size) + " and " + std::to_string(g.new_size) + ")";
    }
    for (const JournalRange& r : g.ranges) {
        const ImageRead have = read(r.offset, r.before.size());
        if (!have.ok) {
            unreadable = have.error;
            return not_read(unreadable);
        }
        for (std::size_t i = 0; i < have.bytes.size(); ++i) {
            if (have.bytes[i] != r.before[i] && have.bytes[i] != r.after[i]) {
                return "the byte at " + hex_offset(r.offset + static_cast<std::int64_t>(i)) +
                       " is neither the one before the write nor the one after it";
            }
        }
    }
    // Past the smaller size: the bytes the write adds or puts back, as far as
    // they were written; a block the file system had not yet filled reads as 00.
    const std::int64_t misfit = first_misfit(
        *this, low, have_size.bytes,
        [&](std::int64_t at, std::uint8_t b) { return b == 0x00 || b == g.tail_byte(at - low); }, unreadable);
    if (misfit < 0) return not_read(unreadable);
    if (misfit == have_size.bytes) return {};
    return "the byte at " + hex_offset(misfit) + " is not one the write adds or puts back";
}

bool RomImage::holds_backward(const JournalGroup& g) const {
    std::string unreadable;
    return first_difference(g, false, unreadable).empty();
}

bool RomImage::settle_before_write(std::string& error) {
    if (!journal_on_ || journal_.unsettled() == nullptr) return true;
    // A mark that could not be appended (a full disk) left the last write
    // unsettled; it is settled before anything new is recorded.
    const Settled settled = settle();
    if (journal_.unsettled() == nullptr) return true;
    error = settled.sentence + std::string(settled.image_settled ? kUntilRecorded : kNothingWritten);
    return false;
}

std::int64_t RomImage::size_before_write(WriteOutcome& outcome, std::string_view size_failure) {
    if (!stream_ || !writable()) {
        outcome.error = "the image is open read-only";
        return -1;
    }
    if (!settle_before_write(outcome.error)) return -1;
    const ImageSize old_size = size();
    if (!old_size.ok) {
        outcome.error = std::string(size_failure) + ": " + old_size.error + "; nothing was written";
        return -1;
    }
    return old_size.bytes;
}

JournalGroup RomImage::next_group(std::string_view what, std::int64_t old_size, std::int64_t new_size) const {
    JournalGroup g;
    g.number = journal_.next_number;
    g.time = utc_timestamp();
    g.what = std::string(what);
    g.old_size = old_size;
    g.new_size = new_size;
    return g;
}

WriteOutcome RomImage::write(const WriteRequest& request) {
    WriteOutcome outcome;
    const std::int64_t old_size = size_before_write(outcome, "could not learn the size of the image");
    if (old_size < 0) return outcome;
    const std::int64_t new_size = request.new_size < 0 ? old_size : request.new_size;
    const std::int64_t inside = std::min(old_size, new_size);
    std::vector<WriteRange> ranges = merged(request.ranges);
    for (const WriteRange& r : ranges) {
        const std::int64_t end = r.offset + static_cast<std::int64_t>(r.bytes.size());
        if (r.offset < 0 || end > inside) {
            outcome.error = "the write at " + hex_offset(r.offset) + " (" + std::to_string(r.bytes.size()) +
                            " bytes) runs past the end of the image (" + std::to_string(inside) +
                            " bytes); nothing was written";
            return outcome;
        }
    }
    JournalGroup g = next_group(request.what, old_size, new_size);
    g.data = request.data;
    // What the write replaces, as the image holds it now: what undo puts back.
    for (WriteRange& r : ranges) {
        ImageRead before = read(r.offset, r.bytes.size());
        if (!before.ok) {
            outcome.error = "could not read the " + std::to_string(r.bytes.size()) + " bytes at " +
                            hex_offset(r.offset) + " before writing them: " + before.error + "; nothing was written";
            return outcome;
        }
        g.ranges.push_back({r.offset, std::move(before.bytes), std::move(r.bytes)});
    }
    if (new_size > old_size) {
        if (request.grow_with_pattern) {
            g.tail_is_pattern = true;
        } else if (static_cast<std::int64_t>(request.grow_tail.size()) == new_size - old_size) {
            g.tail = request.grow_tail;
        } else {
            outcome.error = "the bytes past the image's end are missing";
            return outcome;
        }
    } else if (new_size < old_size) {
        ImageRead removed = read(new_size, static_cast<std::size_t>(old_size - new_size));
        if (!removed.ok) {
            outcome.error = "could not read the bytes from " + hex_offset(new_size) +
                            " on that the write removes: " + removed.error + "; nothing was written";
            return outcome;
        }
        g.tail = std::move(removed.bytes);
    }
    outcome.written = g.bytes_written();

    if (!journal_on_) {
        std::string error;
        if (!apply(g, true, error)) {
            outcome.image_reason = error;
            outcome.error = "could not write to " + quoted_name(path_) + ": " + error;
            return outcome;
        }
        outcome.ok = true;
        return outcome;
    }
    if (!ensure_journal(outcome.error)) return outcome;
    if (std::string reason; !append_journal(journal_group_lines(g), reason)) {
        outcome.error = journal_refusal(reason);
        return outcome;
    }
    outcome.group = g.number;

    std::string error;
    if (!apply(g, true, error)) {
        std::string ignored;
        if ((holds_backward(g) || apply(g, false, ignored)) &&
            append_journal(journal_mark_line("rolled-back", g.number), ignored)) {
            outcome.image_reason = error + "; nothing was changed";
        } else {
            outcome.image_reason = error + std::string(kUnfinishedWrite);
            outcome.unfinished = true;
        }
        outcome.error = "could not write to " + quoted_name(path_) + ": " + outcome.image_reason;
        return outcome;
    }
    std::string ignored;
    // Should this fail, the image holds the whole group: the next open marks it done.
    append_journal(journal_mark_line("done", g.number) + journal_state_line("state", state(), utc_timestamp()),
                   ignored);
    outcome.ok = true;
    return outcome;
}

WriteOutcome RomImage::expand(std::uint32_t target_size, std::string_view what) {
    WriteOutcome outcome;
    const std::int64_t old_size = size_before_write(outcome, "Could not learn the size of the ROM file");
    if (old_size < 0) return outcome;
    if (old_size >= static_cast<std::int64_t>(target_size)) {
        outcome.ok = true;
        return outcome;
    }
    // Whole blocks of the pattern, counted from the old end, up to the target or past it.
    WriteRequest request;
    request.what = std::string(what);
    const std::int64_t blocks = (target_size - old_size + kExpansionBlockSize - 1) / kExpansionBlockSize;
    request.new_size = old_size + blocks * kExpansionBlockSize;
    request.grow_with_pattern = true;
    outcome = write(request);
    if (!outcome.ok && outcome.unfinished) {
        const std::string reason =
            outcome.image_reason.substr(0, outcome.image_reason.size() - kUnfinishedWrite.size());
        outcome.error = "The expansion of the ROM file is unfinished (" + reason +
                        "); it will be settled when the image is next opened";
    } else if (!outcome.ok && !outcome.image_reason.empty()) {
        outcome.error = "Could not expand the ROM file: " + outcome.image_reason;
    }
    return outcome;
}

TurnOutcome RomImage::turn(bool undo) {
    TurnOutcome outcome;
    const char* verb = undo ? "undo" : "redo";
    if (!stream_ || !writable()) {
        outcome.status = TurnStatus::kFailed;
        outcome.message = "the image is open read-only";
        return outcome;
    }
    if (!journal_on_) {
        outcome.status = TurnStatus::kFailed;
        outcome.message = std::string("cannot ") + verb + " with the write history turned off";
        return outcome;
    }
    if (!settle_before_write(outcome.message)) {
        outcome.status = TurnStatus::kFailed;
        return outcome;
    }
    if (!journal_unreadable_.empty()) {
        outcome.status = TurnStatus::kFailed;
        outcome.message = std::string("cannot ") + verb + ": " + journal_unreadable_;
        return outcome;
    }
    const std::vector<std::int64_t>& stack = undo ? journal_.undo_stack : journal_.redo_stack;
    if (stack.empty()) {
        outcome.status = TurnStatus::kNothing;
        outcome.message = undo ? "Nothing to undo." : "Nothing to redo.";
        if (journal_.gap_after > 0) {
            outcome.message += " (The image was changed outside its write history after write " +
                               std::to_string(journal_.gap_after) + "; undo and redo stop at that change.)";
        }
        return outcome;
    }
    const JournalGroup g = journal_.find(stack.back())->group;
    outcome.group = g.number;
    outcome.size_changed = g.old_size != g.new_size;
    std::string unreadable;
    const std::string differs = first_difference(g, undo, unreadable);
    if (!unreadable.empty()) {
        outcome.status = TurnStatus::kFailed;
        outcome.message = std::string("cannot ") + verb + " write " + std::to_string(g.number) + " (\"" + g.what +
                          "\"): " + differs + "; nothing was written";
        return outcome;
    }
    if (!differs.empty()) {
        outcome.status = TurnStatus::kRefused;
        outcome.message = std::string("cannot ") + verb + " write " + std::to_string(g.number) + " (\"" + g.what +
                          "\"): " + differs + "; the image was changed since, and nothing was written";
        return outcome;
    }
    std::string error;
    std::string reason;
    if (!ensure_journal(error) || !append_journal(journal_mark_line(verb, g.number), reason)) {
        outcome.status = TurnStatus::kFailed;
        outcome.message = error.empty() ? journal_refusal(reason) : error;
        return outcome;
    }
    if (!apply(g, !undo, error)) {
        std::string ignored;
        if (apply(g, undo, ignored)) append_journal(journal_mark_line("kept", g.number), ignored);
        outcome.status = TurnStatus::kFailed;
        outcome.message = std::string("could not ") + verb + " write " + std::to_string(g.number) + ": " + error;
        return outcome;
    }
    outcome.status = TurnStatus::kDone;
    outcome.message =
        std::string(undo ? "Undid" : "Redid") + " write " + std::to_string(g.number) + ", " + g.what + ".";
    // Should its end not be recorded, the image holds the whole step: the
    // next open (or write) records it.
    if (!append_journal(journal_mark_line(undo ? "undone" : "redone", g.number) +
                            journal_state_line("state", state(), utc_timestamp()),
                        reason)) {
        outcome.message += std::string(" The write history ") + quoted_name(journal_path_) +
                           " could not record that the " + verb + " is complete (" + reason +
                           "); the next open or write records it.";
    }
    return outcome;
}

TurnOutcome RomImage::undo() { return turn(true); }
TurnOutcome RomImage::redo() { return turn(false); }

ImageState RomImage::state_as_before(const JournalGroup& g) const {
    ImageState result;
    const ImageSize now = size();
    if (!now.ok) {
        result.error = now.error;
        return result;
    }
    if (now.bytes != g.old_size && now.bytes != g.new_size) {
        result.error = "the image has neither of the write's sizes";
        return result;
    }
    const std::int64_t low = std::min(g.old_size, g.new_size);
    const std::int64_t from_file = std::min(now.bytes, g.old_size);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::int64_t at = 0; at < from_file;) {
        const std::int64_t n = std::min<std::int64_t>(from_file - at, 1 << 16);
        ImageRead chunk = read(at, static_cast<std::size_t>(n));
        if (!chunk.ok) {
            result.error = chunk.error;
            return result;
        }
        // The bytes the write replaced, put back where they lie in this chunk.
        for (const JournalRange& r : g.ranges) {
            const std::int64_t from = std::max(at, r.offset);
            const std::int64_t to = std::min(at + n, r.offset + static_cast<std::int64_t>(r.before.size()));
            for (std::int64_t i = from; i < to; ++i)
                chunk.bytes[static_cast<std::size_t>(i - at)] = r.before[static_cast<std::size_t>(i - r.offset)];
        }
        crc = ::crc32(crc, chunk.bytes.data(), static_cast<uInt>(n));
        at += n;
    }
    // Cut short by the write: the bytes it removed.
    Bytes removed;
    for (std::int64_t at = from_file; at < g.old_size; ++at) removed.push_back(g.tail_byte(at - low));
    if (!removed.empty()) crc = ::crc32(crc, removed.data(), static_cast<uInt>(removed.size()));
    result.size = g.old_size;
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

RomImage::Settled RomImage::settle() {
    Settled result;
    const JournalGroupEntry* entry = journal_.unsettled();
    if (entry == nullptr || !writable()) return result;
    const JournalGroup g = entry->group;
    const PendingTurn turn_kind = entry->pending_turn;
    const ImageState expected_before = entry->state_before;
    const std::string step = step_name(g, turn_kind);
    // Forward is the state the interrupted step was heading for.
    const bool forward = turn_kind != PendingTurn::kUndo;
    // An image that cannot be read, or taken back, is left unsettled: the next
    // open tries again.
    const auto unsettled = [&](const std::string& why) {
        result.image_settled = false;
        result.sentence = "The interrupted " + step + " could not be settled: " + why + ".";
        return result;
    };
    std::string unreadable;
    const bool reached = first_difference(g, forward, unreadable).empty();
    if (!unreadable.empty()) return unsettled(not_read(unreadable));
    std::string mark;
    std::string sentence;
    std::string in_image;  // what became of the step in the image, should the history not record it
    bool gap = false;      // the image was changed outside the history as well
    if (reached) {
        mark = turn_kind == PendingTurn::kNone ? "done" : turn_kind == PendingTurn::kUndo ? "undone" : "redone";
        sentence = "The interrupted " + step + " was completed.";
        in_image = "The " + step + " is complete in the image";
    } else if (const std::string outside = not_between(g, unreadable); !outside.empty()) {
        if (!unreadable.empty()) return unsettled(not_read(unreadable));
        // Not a step cut short: the file was replaced or changed since. It is
        // left as it is, and the history goes on from it.
        mark = turn_kind == PendingTurn::kNone ? "rolled-back" : "kept";
        gap = true;
        sentence = "The interrupted " + step +
                   " was not settled: the image holds neither what it held before it nor what it makes (" + outside +
                   "), so it was left as it is; undo stops at this change.";
        in_image = "The interrupted " + step + " was left as the image holds it (" + outside + ")";
    } else {
        std::string error;
        if (!apply(g, !forward, error)) return unsettled(error);
        mark = turn_kind == PendingTurn::kNone ? "rolled-back" : "kept";
        sentence = turn_kind == PendingTurn::kNone
                       ? "The interrupted " + step + " was rolled back; the image is as it was before it."
                   : turn_kind == PendingTurn::kUndo
                       ? "The interrupted " + step + " was taken back; the write is still in effect."
                       : "The interrupted " + step + " was taken back; the write stays undone.";
        in_image = "The interrupted " + step + " was taken back in the image";
    }
    // The image holds one side of the step; should it differ from what the
    // history knows elsewhere too (a write made without the history while the
    // step stood unsettled), that is a change made outside the history.
    if (!gap && expected_before.known() && !history_cut_) {
        const ImageState as_before = state_as_before(g);
        if (as_before.known() && (as_before.size != expected_before.size || as_before.crc != expected_before.crc)) {
            gap = true;
            sentence += " The image was also changed outside its write history since; undo stops at that change.";
        }
    }
    std::string reason;
    if (journal_fd_ < 0) {
        journal_fd_ = platform::open_file(journal_path_, platform::kOpenWrite | platform::kOpenAppend);
        if (journal_fd_ < 0) reason = reason_of(errno);
    }
    if (journal_fd_ < 0 || !append_journal(journal_mark_line(mark, g.number) +
                                               journal_state_line(gap ? "gap" : "state", state(), utc_timestamp()),
                                           reason)) {
        result.sentence = in_image + ", but the write history " + quoted_name(journal_path_) +
                          " could not record that: " + reason + ".";
        return result;
    }
    result.sentence = sentence;
    return result;
}

std::string RomImage::recover() { return settle().sentence; }

}  // namespace stonehaven
