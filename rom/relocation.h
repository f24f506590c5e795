// Moving a text that grew into the expanded area's free space and pointing its
// TPT records at the new place, as one write that one undo takes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/free_space.h"
#include "rom/rom_file.h"

namespace stonehaven {

struct CodecState;

enum class RelocationOutcome {
    kWrittenInPlace,  // the bytes fit (or may overwrite): written at the entry's address
    kRelocated,       // written into free space, records repointed
    kBracketError,    // "[" and "]" counts differ: nothing written
    kTooLarge,        // longer, cannot move, and overwrites are prevented: nothing written
    kNotPointerRow,   // only rows of the pointer-table listing can move: nothing written
    kNotExpanded,     // the image has no expanded area: nothing written
    kNoRoom,          // no run of free blocks is large enough: nothing written
    kWriteFailed,     // the image refused or failed the write
};

struct RelocationResult {
    RelocationOutcome outcome = RelocationOutcome::kWrittenInPlace;
    std::int32_t new_size = 0;     // bytes to write (-1 on a bracket error)
    std::int32_t old_size = 0;     // byte_count of the entry that was in the ROM
    std::int32_t old_address = 0;  // the row's address before
    std::int32_t new_address = 0;  // where the text is now (the old address when written in place)
    // Records now pointing at the new address, and the table rows that were
    // given it (their list rows show the moved text).
    std::int32_t records_repointed = 0;
    std::vector<std::int32_t> rows_repointed;
    bool space_returned = false;  // the old text's bytes went back to the expansion pattern
    // For kNoRoom: the largest free run there was (space returned included).
    std::int64_t largest_run_bytes = 0;
    std::int32_t largest_run_address = 0;
    std::int32_t written = 0;  // text bytes written
    std::string message;       // the refusal, or what was done, in a sentence
    std::string write_error;   // kWriteFailed: why
    std::string image_reason;  // kWriteFailed: the image's own failure, if that was why
    std::int64_t group = 0;    // the journal group of the write
};

// The editor's way to expand, for the not-expanded refusal.
inline constexpr std::string_view kExpandFirstInEditor = "expand it first: Tools > Expand ROM";

// The refusal's sentence without its advice on expanding.
inline constexpr std::string_view kNotExpandedStart =
    "The new text is longer than the old text, and the ROM is not expanded: there is no free space to move it to";

// Plans moves of texts into the expanded area's free space against one map, so
// that several of them can go into one write: each move sees the blocks the
// earlier ones took and the space they gave back. The image is read when the
// first move is planned and never written here.
class RelocationPlanner {
public:
    RelocationPlanner(const RomImage& image, CodecState& codec);

    bool expanded() const { return image_size_ >= expanded_rom_size; }
    // Why the image could not be read: its size (learnt when the planner is
    // made) or the bytes the first move reads; empty when it could. A planner
    // that could not read the image plans no move.
    const std::string& read_error() const { return read_error_; }

    // Bytes that the same write puts elsewhere in place: no move may take
    // their blocks, and no text they touch gives its space back.
    void note_in_place(std::int64_t offset, std::size_t size);

    struct Move {
        bool ok = false;
        std::int32_t new_address = 0;
        bool space_returned = false;          // the old bytes went back to the expansion pattern
        std::vector<std::int32_t> locations;  // the records given the new address
        // When no run is large enough: the largest there was (space returned included).
        std::int64_t largest_run_bytes = 0;
        std::int32_t largest_run_address = 0;
        std::string error;  // when the image could not be read (see read_error)
    };

    // Moves the text at `address` (old_size bytes) to the lowest free run for
    // `bytes` and points every TPT record that holds the address at it,
    // appending the ranges to `out`: the returned space first, then the text,
    // then the records' address fields (the record at `first_location` first,
    // whatever it holds, when it is not 0). Nothing is appended when no run is
    // large enough.
    Move plan(std::int32_t address, std::int32_t old_size, const Bytes& bytes, std::vector<WriteRange>& out,
              std::int32_t first_location = 0);

    // The map as the moves planned so far leave it (empty before the first).
    const FreeSpaceMap& map() const { return map_; }

private:
    void load();
    void mark_in_place(const std::pair<std::int64_t, std::int64_t>& range);

    const RomImage& image_;
    CodecState& codec_;
    std::int64_t image_size_ = 0;
    std::string read_error_;
    bool loaded_ = false;
    Bytes area_;
    std::vector<TextSpan> spans_;
    Bytes records_;
    FreeSpaceMap map_;
    std::vector<std::pair<std::int64_t, std::int64_t>> in_place_;
};

// Moves the text of pointer-table row `row` into free space: `bytes` (the
// encoding to write, packed or not, end code included) go to the lowest run of
// ceil(size / 256) free blocks inside one bank; every TPT record holding the
// row's address gets the new address (only its address field is written); the
// table rows that held the address are given the new one. A text that already
// lay in the expanded area, and that no record with another address points
// into, gives its bytes back to the expansion pattern first, in the same write.
// All of it is one group, described "relocate line 12 of the pointer table to
// $F00000". The refusals write nothing.
RelocationResult relocate_entry(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                CodecState& codec);

// Apply with relocation on: bytes no longer than the entry in the ROM are
// written at its address as apply does (one group described `what`); longer
// bytes on a pointer-table row move with relocate_entry whatever
// prevent_overwrites says; longer bytes on another row are refused while
// prevent_overwrites is set (kTooLarge) and written over what follows when it
// is not.
RelocationResult apply_relocating(RomImage& image, EntryTable& table, std::int32_t row, const Bytes& bytes,
                                  bool prevent_overwrites, CodecState& codec, std::string_view what);

// "relocated to $F00000; 3 records point there".
std::string describe_relocation(const RelocationResult& result);

}  // namespace stonehaven
