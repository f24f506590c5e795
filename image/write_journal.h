// The write history kept beside an image, `<image>.journal`: an append-only
// text file, one record per line, that holds every write before it lands.
//
// Every line ends in " *XXXXXXXX", the CRC-32 of what precedes it, so that a
// line cut short or edited by hand is recognised; the first such line and all
// after it are the damaged tail. The records:
//
//   SHJ1 journal image=<file name>            first line
//   state size=<hex> crc=<hex> time=<utc>     the image as the journal last saw it
//   gap size=<hex> crc=<hex> time=<utc>       the image was changed outside the journal
//   group <n> time=<utc> size=<old hex>><new hex> what=<text>
//   range <n> offset=<hex> before=<hex bytes> after=<hex bytes>
//   grow <n> fill=expansion | grow <n> bytes=<hex>     bytes past the old end
//   shrink <n> bytes=<hex>                   bytes a shortening removes
//   data <n> <key>=<text>                    what the writing feature wants kept
//   ready <n>                                the record is complete and durable
//   done <n>                                 the group is in the image
//   rolled-back <n>                          an interrupted group was taken out again
//   undo <n> / undone <n>                    an undo began / finished
//   redo <n> / redone <n>                    a redo began / finished
//   kept <n>                                 an interrupted undo or redo was taken back
//
// Numbers are upper-case hex but for <n>, which is decimal; <text> is the rest
// of the line with "%", control characters and bytes above 0x7E as %XX.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stonehaven {

using Bytes = std::vector<std::uint8_t>;

// One changed range of a group: the bytes there before the group and after it,
// of equal length, inside both the old and the new size.
struct JournalRange {
    std::int64_t offset = 0;
    Bytes before;
    Bytes after;
};

// The expansion pattern: blocks of 255 bytes 00 and one 02, counted from `origin`.
inline constexpr std::int32_t kExpansionBlockSize = 256;
inline std::uint8_t expansion_pattern_byte(std::int64_t origin, std::int64_t offset) {
    return ((offset - origin) % 256) == 255 ? 0x02 : 0x00;
}

// The image's size and the CRC-32 of all its bytes. Size -1 when there is none:
// in the journal, no state was recorded; from RomImage::state, the file could
// not be read, and `error` says why.
struct ImageState {
    std::int64_t size = -1;
    std::uint32_t crc = 0;
    std::string error;

    bool known() const { return size >= 0; }
};

// One operation the user started, as the journal records it.
struct JournalGroup {
    std::int64_t number = 0;
    std::string time;  // UTC, "2026-12-22T07:40:00Z"
    std::string what;  // "apply line 12 of the pointer table"
    std::int64_t old_size = 0;
    std::int64_t new_size = 0;
    std::vector<JournalRange> ranges;  // sorted, none overlapping
    // Growing: the bytes from old_size to new_size. Shrinking: the bytes from
    // new_size to old_size that the shortening removes. When tail_is_pattern,
    // tail is empty and the bytes are the expansion pattern counted from old_size.
    Bytes tail;
    bool tail_is_pattern = false;
    std::vector<std::pair<std::string, std::string>> data;

    std::int64_t bytes_written() const;
    std::uint8_t tail_byte(std::int64_t offset) const;  // offset from min(old,new)
    std::optional<std::string> data_value(std::string_view key) const;
};

enum class GroupState {
    kPending,     // recorded, maybe partly in the image: recovery settles it
    kDone,        // in the image
    kUndone,      // taken back by undo
    kRolledBack,  // interrupted and taken out by recovery
};

// An undo or redo that began and did not finish.
enum class PendingTurn { kNone, kUndo, kRedo };

struct JournalGroupEntry {
    JournalGroup group;
    GroupState state = GroupState::kPending;
    PendingTurn pending_turn = PendingTurn::kNone;
    bool complete = false;  // its "ready" line was read
    // The image before the group, as the last state (or gap) record before it
    // tells it; size -1 when none does.
    ImageState state_before;
};

// The journal as read from its file.
struct JournalContents {
    bool exists = false;
    std::string image_name;
    std::vector<JournalGroupEntry> groups;  // in number order
    ImageState last_state;                  // size -1 when none was recorded
    // Groups that may be undone (in effect since the last gap), oldest first,
    // and groups that may be redone, most recently undone last.
    std::vector<std::int64_t> undo_stack;
    std::vector<std::int64_t> redo_stack;
    std::int64_t next_number = 1;
    // The number of the last group before the last gap (0: no gap after a group).
    std::int64_t gap_after = 0;
    // The damaged tail: where it starts in the file, its bytes, and why.
    std::int64_t good_length = 0;
    std::string damaged_tail;
    std::string damage_reason;  // "line 7: ..." (empty when undamaged)
    // Where the damaged tail starts (its first line, 1 for the first) and
    // how many lines it holds; and whether sound records follow the damage:
    // then it is not a record cut short at the end (as a crash leaves one) but
    // damage in the middle, and the records after it held writes of their own.
    std::size_t damaged_from_line = 0;
    std::size_t damaged_lines = 0;
    bool damage_in_middle = false;

    JournalGroupEntry* find(std::int64_t number);
    const JournalGroupEntry* find(std::int64_t number) const;
    // The group that recovery must settle, if any: the last one with an
    // unfinished forward write, undo or redo.
    JournalGroupEntry* unsettled();
};

// Parses a journal's text. Never fails: what cannot be read becomes the damaged tail.
JournalContents parse_journal(std::string_view text);

// Reads `appended`, whole lines written after the text that gave `contents`,
// into it, as parsing the whole text again would. False when that could not be
// done line by line (damage before or in them, a group left open): `contents`
// is then partly read, and the whole text must be parsed again.
bool parse_journal_lines(JournalContents& contents, std::string_view appended);

// The lines of the records (each with its checksum and line break).
std::string journal_line(std::string_view content);
std::string journal_header_line(std::string_view image_name);
// Empty for a state that is not known: no unread size ever reaches the journal.
std::string journal_state_line(std::string_view kind, const ImageState& state, std::string_view time);
std::string journal_group_lines(const JournalGroup& group);  // group .. ready
std::string journal_mark_line(std::string_view mark, std::int64_t number);

// "2026-12-22T07:40:00Z" for now.
std::string utc_timestamp();
// The same instant in local time, "2026-12-22T08:40:00+01:00"; the text as it
// is when it does not parse.
std::string local_timestamp(std::string_view utc);

// How every journal begins: its first line starts so.
inline constexpr std::string_view kJournalMagic = "SHJ1 journal image=";

// The name of the journal of an image (beside the file a symbolic link leads
// to), and of the file its damaged tail goes to.
std::string journal_path_of(const std::string& image_path);
std::string damaged_path_of(const std::string& journal_path);

std::string hex_bytes(const Bytes& bytes);
std::string state_name(GroupState state);

}  // namespace stonehaven
