// Writing an edited entry back (Apply Changes) and finding the next entry that
// holds a text (Search): the steps the editor window and the command-line tool
// share, so that both behave alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"

namespace stonehaven {

struct CodecState;
class ByteSource;

enum class ApplyOutcome {
    kWritten,       // the text's bytes are in the file
    kBracketError,  // "[" and "]" counts differ: nothing written
    kTooLarge,      // longer than the old entry while overwrites are prevented
};

struct ApplyResult {
    ApplyOutcome outcome = ApplyOutcome::kWritten;
    std::int32_t new_size = 0;  // the size of the text's encoding (-1 on a bracket error)
    std::int32_t old_size = 0;  // byte_count of the entry that was in the ROM
    std::int32_t written = 0;   // bytes written
    bool write_ok = true;       // the bytes reached the image
    std::string write_error;    // why not, when write_ok is false
    std::string image_reason;   // the image's own write failure, if that was why
    std::int64_t group = 0;     // the journal group of the write
};

// Why an entry whose address maps to no file offset is not written.
inline constexpr std::string_view kEntryOutsideImage = "the entry's address lies outside the image";

// Checks and writes `text` over the entry at entry.snes_address: the bracket check,
// the old entry's size, the strict size test when prevent_overwrites is set, and
// the write of the whole encoding as one group described by `what`. The text is
// at most kEditTextCapacity characters. With `compress` the encoding is the
// packed one (pack_text with the dictionary in `codec`): the size test and the
// write both take the packed bytes.
ApplyResult apply_entry_text(RomImage& image, const TextEntry& entry, std::string_view text, bool prevent_overwrites,
                             CodecState& codec, std::string_view what = "apply", bool compress = false);

// The same with the bytes to write already encoded (packed or not): the size
// test and the write take them as they are.
ApplyResult apply_entry_text(RomImage& image, const TextEntry& entry, const Bytes& bytes, bool prevent_overwrites,
                             CodecState& codec, std::string_view what);

// The first row after `start` (start + 1 up to entry_count - 1, never wrapping)
// whose bracket text contains `needle`, letters compared without case (with the
// game's character table a-z; with another, every letter whose upper-case
// letter the table has too); -1 when none. Only the first kTextBufferSize - 1
// characters of the needle count.
std::int32_t find_next_entry(const ByteSource& image, const EntryTable& table, CodecState& codec, std::int32_t start,
                             std::string_view needle);

}  // namespace stonehaven
