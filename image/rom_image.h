// The open image: the one class that owns the image file and its path, and the
// only way bytes reach the file. Readers go through its view (the file's bytes
// in memory) or its read; every write is one group of ranges, recorded in the
// write history (image/write_journal.h) before the image is touched, so that a
// crash at any instant leaves the image as it was before the group or as after
// it, and every group can be undone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_source.h"
#include "image/write_journal.h"
#include "platform/file_handle.h"

namespace stonehaven {

enum class ImageAccess {
    kRead,   // the image is only read: no lock, no recovery, nothing written
    kWrite,  // the image is written in place: locked, recovered, journaled
};

// Bytes to put at an offset. Ranges of one write may overlap; later ones win.
struct WriteRange {
    std::int64_t offset = 0;
    Bytes bytes;
};

struct WriteRequest {
    std::string what;  // "apply line 12 of the pointer table"
    std::vector<WriteRange> ranges;
    // A new size: the file is cut back to it, or grows with `grow_tail` (its
    // bytes from the old end on), or with the expansion pattern when
    // grow_with_pattern is set.
    std::int64_t new_size = -1;
    Bytes grow_tail;
    bool grow_with_pattern = false;
    std::vector<std::pair<std::string, std::string>> data;
};

struct WriteOutcome {
    bool ok = false;
    std::string error;  // why nothing (or, rarely, only part) was written
    // When the image itself could not be written: the system's reason and what
    // became of the write ("File too large; nothing was changed").
    std::string image_reason;
    std::int64_t group = 0;  // the journal group, 0 without a journal
    std::int64_t written = 0;
    // The write failed part way and could not be taken back: the next open
    // settles it (completes it or rolls it back).
    bool unfinished = false;
};

enum class TurnStatus {
    kDone,     // undone or redone
    kNothing,  // nothing to undo or redo
    kRefused,  // a check failed: nothing written
    kFailed,   // the journal or the image could not be written
};

struct TurnOutcome {
    TurnStatus status = TurnStatus::kNothing;
    std::string message;  // what was done, or why not
    std::int64_t group = 0;
    bool size_changed = false;
};

// What RomImage::read gives: the bytes asked for, or why they could not be read.
struct ImageRead {
    bool ok = false;
    Bytes bytes;
    std::string error;  // the system's reason, or where the image ends
};

// What RomImage::size gives: the file's length, or why it could not be learnt.
struct ImageSize {
    bool ok = false;
    std::int64_t bytes = 0;
    std::string error;  // the system's reason
};

// The image file's bytes in memory, as RomImage::view gives them: read block by
// block as readers first ask for them, and kept up to date by every write the
// image makes. Not for use from several threads at once.
//
// A block that cannot be read is given as the end of the file (its bytes read
// as FF, as every byte past the end does), and read again at the next view; it
// is counted as a failed read, so that a reader can tell that from a short file
// (see ViewReads).
class ImageView final : public ByteSource {
public:
    std::span<const std::uint8_t> bytes(std::int64_t offset, std::size_t count) const override;

    // The file's length as the view knows it.
    std::int64_t size() const { return size_; }
    // The block reads that failed since the image was opened (a file that could
    // not be looked at counts as one), and the last one's errno and reason.
    std::uint64_t failed_reads() const { return failed_reads_; }
    int last_read_errno() const { return last_read_errno_; }
    const std::string& last_read_error() const { return last_read_error_; }

private:
    friend class RomImage;
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;

    // The identity and times of the file when the view was last checked: a
    // change to any of them is a change to the file.
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t mtime_sec = 0, mtime_nsec = 0;
        std::int64_t ctime_sec = 0, ctime_nsec = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // The stamp of an open file; one that cannot be looked at has size -1.
    static FileStamp stamp_of(int fd);
    // Whether a change could still land without moving the stamp: the file's
    // times come from a clock that only moves once a tick, so a stamp taken
    // within a tick of its own times proves nothing about the next write.
    static bool is_racy(const FileStamp& stamp);

    bool in_use() const { return in_use_; }
    // Checks the file (fstat of `fd`) and, when it changed since the last
    // check, drops every block read so far.
    void refresh(int fd);
    // Takes the file as it is now as the view's own (after a write made here,
    // whose bytes the view already holds).
    void adopt(int fd);
    // Puts bytes the image wrote into the blocks already read.
    void patch(std::int64_t offset, const std::uint8_t* data, std::size_t count);
    // Drops everything: the next view reads the file afresh.
    void forget();
    void load_block(std::size_t block) const;

    bool in_use_ = false;
    int fd_ = -1;
    FileStamp stamp_;
    bool racy_ = false;           // the stamp was taken within a tick of the file's times
    std::int64_t loaded_at_ = 0;  // CLOCK_MONOTONIC, ns: when the blocks were last dropped
    static constexpr std::int64_t kRacyReload = 1000000;
    std::int64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    mutable std::vector<std::uint8_t> loaded_;  // by block: 1 once read
    mutable bool short_read_ = false;           // a block came back short: check again
    mutable std::uint64_t failed_reads_ = 0;
    mutable int last_read_errno_ = 0;
    mutable std::string last_read_error_;
    void count_failure(int error, std::string reason) const;
};

// The reads of a view from the moment this is made on: whether an operation
// that reads through the view (over one call of view() or several) had every
// byte it asked for that lies inside the file.
class ViewReads {
public:
    explicit ViewReads(const ImageView& view) : view_(view), failed_before_(view.failed_reads()) {}

    bool failed() const { return view_.failed_reads() != failed_before_; }
    // Why the last failed read failed ("the image could not be read at
    // 0x310000: Input/output error"); empty when none did.
    std::string error() const { return failed() ? view_.last_read_error() : std::string(); }
    int error_number() const { return failed() ? view_.last_read_errno() : 0; }

private:
    const ImageView& view_;
    std::uint64_t failed_before_;
};

class RomImage {
public:
    enum class Failure { kNone, kOpen, kNotRegular, kTooLarge, kInUse, kJournal };

    struct OpenResult {
        std::unique_ptr<RomImage> image;
        Failure failure = Failure::kNone;
        int error = 0;        // errno of a failed open
        std::string message;  // why the open failed
        // Sentences for the user: a recovery that completed or rolled back a
        // write, a damaged journal moved aside, a change made outside the journal.
        std::vector<std::string> notices;
    };

    // Opens the image. For writing it takes an advisory lock (a second writer
    // is refused), settles an interrupted write from the journal and notes a
    // gap when the image changed behind the journal's back. `journal` off
    // writes without a history (an interrupted write is still settled).
    static OpenResult open(const std::string& path, ImageAccess access, bool journal = true);

    ~RomImage();
    RomImage(const RomImage&) = delete;
    RomImage& operator=(const RomImage&) = delete;

    const std::string& path() const { return path_; }
    const std::string& journal_path() const { return journal_path_; }
    bool writable() const { return access_ == ImageAccess::kWrite; }
    bool journal_on() const { return journal_on_; }
    bool is_open() const { return stream_ != nullptr; }

    // The file's length as it is now, or why it could not be learnt.
    ImageSize size() const;
    // `count` bytes from `offset`, read from the file as it is now. A range that
    // does not lie wholly inside the file (a negative offset, or bytes past its
    // end) is an error, as a failed read is: a caller that reads up to the end
    // asks size() first. Nothing is ever made up for bytes that were not read.
    ImageRead read(std::int64_t offset, std::size_t count) const;
    // Size and CRC-32 of the whole file as it is now (read from the file); size
    // -1 and the reason in `error` when it could not be read.
    ImageState state() const;

    // The file's bytes in memory, for readers that go through many entries
    // (listings, dumps, searches): checked against the file (its size,
    // modification and change times, inode) at every call, and read again from
    // the file where another program changed it; every write made here lands in
    // it as well. A reader calls view() once per operation and may keep the
    // reference for that operation; a later call may drop what it gave.
    const ImageView& view() const;

    // Writes one group: all of it lands or none. Ranges must lie inside the
    // image; a write past its end is refused.
    WriteOutcome write(const WriteRequest& request);
    // Grows the image with expansion blocks to at least target_size bytes: one
    // write of a new size with the expansion pattern, as its redo is. An image
    // that is already that long is left as it is.
    WriteOutcome expand(std::uint32_t target_size, std::string_view what);

    TurnOutcome undo();
    TurnOutcome redo();
    // Settles an unfinished group (also done by open for writing); the
    // sentence for the user, empty when there was nothing to settle.
    std::string recover();

    // The journal as it stands (read when the image was opened, kept since).
    const JournalContents& history() const { return journal_; }

    // Turns the journal off or on for the writes that follow.
    void set_journal(bool on) { journal_on_ = on; }

private:
    RomImage() = default;

    // One attempt of open; `replaced` set when another file took the name
    // between the opening and the lock.
    static OpenResult open_once(const std::string& path, ImageAccess access, bool journal, bool& replaced);

    // Whether another process holds the image's lock: a write is under way.
    bool write_in_progress() const;
    bool load_journal(std::vector<std::string>& notices, bool may_write);
    // Appends whole lines and makes them durable; false with the system's
    // reason in `reason` (what was appended is cut off again).
    bool append_journal(const std::string& lines, std::string& reason);
    // The refusal of a write whose record could not be appended.
    std::string journal_refusal(const std::string& reason) const;
    bool ensure_journal(std::string& error);
    bool holds_backward(const JournalGroup& g) const;
    // Where the image differs from `g` after it (forward) or before it; empty
    // when it holds that. When the image could not be read, the reason is in
    // `unreadable` (and the difference says so).
    std::string first_difference(const JournalGroup& g, bool forward, std::string& unreadable) const;
    bool apply(const JournalGroup& g, bool forward, std::string& error);
    bool put_bytes(std::int64_t offset, const std::uint8_t* data, std::size_t count);
    // The file's descriptor, with every byte written through the stream in the
    // file; -1 with errno set when they could not be flushed.
    int file_descriptor() const;
    bool make_durable();
    TurnOutcome turn(bool undo);
    // The size of an image that may be written now, or -1 with the reason in
    // `outcome` (`size_failure` starts it when the size cannot be learnt).
    std::int64_t size_before_write(WriteOutcome& outcome, std::string_view size_failure);
    // Settles a write the journal still holds unsettled; false, with why, when
    // it stays unsettled.
    bool settle_before_write(std::string& error);
    // What settling the unsettled step did: the sentence for the user (empty
    // when there was none), and whether the image holds one side of it (when
    // not, it stays as it was found, for the next open to settle).
    struct Settled {
        std::string sentence;
        bool image_settled = true;
    };
    Settled settle();
    // The size and CRC-32 the image had before `g`, as the image holds it now
    // (one side of `g`, in its size and ranges) with what `g` replaced put
    // back; size -1 when it could not be read or has neither of g's sizes.
    ImageState state_as_before(const JournalGroup& g) const;
    // Why the image cannot be `g` cut short on its way in either direction
    // (each byte of its ranges before or after, the size between the two, the
    // bytes past the smaller size those it adds or puts back); empty when it
    // can. When the image could not be read, the reason is in `unreadable`.
    std::string not_between(const JournalGroup& g, std::string& unreadable) const;
    // The next group's record: its number, time, text and sizes.
    JournalGroup next_group(std::string_view what, std::int64_t old_size, std::int64_t new_size) const;

    std::string path_;
    std::string journal_path_;
    ImageAccess access_ = ImageAccess::kRead;
    bool journal_on_ = true;
    RomHandle stream_;
    int lock_fd_ = -1;
    int journal_fd_ = -1;
    std::string journal_text_;        // the journal file's content, as written
    std::string journal_unreadable_;  // why a journal that is there could not be read ("" when it could)
    // A damaged part was cut from the middle of the history in this open: the
    // image may differ from what the history kept by the writes it held.
    bool history_cut_ = false;
    JournalContents journal_;
    mutable ImageView view_;
    mutable bool unflushed_ = false;  // bytes written to the stream but not yet flushed
};

}  // namespace stonehaven
