// The decoder: game bytes to bracket text, plain text and interpreter text, and
// the codes-only view of a stretch of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/byte_source.h"
#include "codec/codec_state.h"

namespace stonehaven {

enum ByteClass : int {
    kPrintable = 0,      // 0x50..0xAA, character = byte - 0x30
    kDictionaryRef = 1,  // 0x15..0x17, followed by the slot's low byte
    kControlCode = 2,    // everything else
};

inline constexpr std::int32_t kEntryByteLimit = 4000;  // a decode stops taking tokens here

int classify_byte(std::uint8_t b);

// Decodes the entry at `offset` into `out_text` (cleared first, at most
// kTextBufferSize - 1 characters, the rest cut off). bracket_mode 1 writes
// control codes as bracket groups, 0 leaves them out; interpret_mode 1 fills
// codec.interpreter_text (which every decode empties). byte_count receives the
// number of bytes the entry occupies, its end code included; it is not cut by
// the text buffer. Reads past the end of the file give FF.
void decode_text(std::FILE* file, std::int32_t offset, std::string& out_text, int bracket_mode,
                 int interpret_mode, std::int32_t& byte_count, CodecState& codec);

// The same decode with nothing cut: the entry's whole text, however long (three
// characters per control-code byte and a dictionary string per reference make
// it at most some tens of kilobytes). For files that carry every entry whole.
void decode_whole_text(std::FILE* file, std::int32_t offset, std::string& out_text,
                       int bracket_mode, int interpret_mode, std::int32_t& byte_count,
                       CodecState& codec);

// All `length` bytes from `offset` as one bracket group, "[78 95 02]", as stored
// (bytes past the end of the file show as FF). A group that would not fit the
// text buffer holds as many whole bytes as fit and is still closed with "]".
void render_codes_only(std::FILE* file, std::int32_t offset, std::int32_t length,
                       std::string& out_text);

// The same three over bytes in memory: the same text, count, flags and
// interpreter text as from a stream holding those bytes (every byte past what
// the source gives reads as FF).
void decode_text(const ByteSource& source, std::int32_t offset, std::string& out_text, int bracket_mode,
                 int interpret_mode, std::int32_t& byte_count, CodecState& codec);
void decode_whole_text(const ByteSource& source, std::int32_t offset, std::string& out_text,
                       int bracket_mode, int interpret_mode, std::int32_t& byte_count,
                       CodecState& codec);
void render_codes_only(const ByteSource& source, std::int32_t offset, std::int32_t length,
                       std::string& out_text);

// decode_text with the text cut at `max_length` characters (at most
// kTextBufferSize - 1): the first max_length characters of decode_text's text,
// the same count and the same state left in the codec. For a list row.
void decode_text_cut(const ByteSource& source, std::int32_t offset, std::size_t max_length,
                     std::string& out_text, int bracket_mode, int interpret_mode,
                     std::int32_t& byte_count, CodecState& codec);

// The entry's byte count alone, as decode_text counts it, leaving the codec's
// flags as decode_text leaves them (and its interpreter text empty); no text is
// made.
std::int32_t entry_byte_count(const ByteSource& source, std::int32_t offset, CodecState& codec);

}  // namespace stonehaven
