// The decoder: game bytes to bracket text, plain text and interpreter text, and
// the codes-only view of a stretch of the file.
#pragma once

#include <cstdint>
#include <limits>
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

// How a decode shows control codes: as bracket groups ("[04 12 00]", the
// editable bracket text) or not at all (the plain text of the list rows).
enum class CodeRendering { kBrackets, kOmitted };

// A text cut nowhere: the entry's whole text, however long (three characters
// per control-code byte and a dictionary string per reference make it at most
// some tens of kilobytes). For files that carry every entry whole.
inline constexpr std::size_t kWholeText = std::numeric_limits<std::size_t>::max();

// How bracket text shows the bytes whose characters would not read back as
// themselves: the game's own "[" and "]" (8B, 8D) and references to dictionary
// strings that are empty or hold such characters. kRoundTrip shows them as hex
// groups ("[8B]", "[15 00]"), so that the text always encodes to the bytes it
// came from; kEarlier as their characters, as bracket text was shown before
// (kept only to recognise texts written then, such as the msgids of old PO
// files; a decode in it makes no interpreter text).
enum class BracketNotation { kRoundTrip, kEarlier };

struct DecodeOptions {
    CodeRendering codes = CodeRendering::kBrackets;
    // Also make the interpreter text, the plain-language rendering of the entry.
    bool interpret = false;
    // The text is cut here, the rest left out: by default at the edit box's
    // buffer (kTextBufferSize - 1 characters); kWholeText cuts nothing.
    std::size_t max_length = kTextBufferSize - 1;
    BracketNotation notation = BracketNotation::kRoundTrip;
};

struct DecodedText {
    std::string text;             // at most options.max_length characters
    std::int32_t byte_count = 0;  // the bytes the entry occupies, its end code included; never cut
    // With options.interpret: the interpreter text, lines separated by "\r\n",
    // at most kInterpreterBufferSize - 1 characters. Empty otherwise.
    std::string interpreter_text;
};

// Decodes the entry at `offset` of the image's bytes. Every byte past what the
// source gives (past the end of the image, or at a negative offset) reads as
// FF, as past the end of a file. The codec's flags carry over from one decode
// to the next as the game's tools carried them: first_token is set at the start
// and cleared by the first token rendered; last_code_described follows the last
// control code decoded in any entry.
DecodedText decode(const ByteSource& source, std::int32_t offset, const DecodeOptions& options, CodecState& codec);

// The entry's byte count alone, as decode counts it, leaving the codec's flags
// as decode leaves them; no text is made.
std::int32_t entry_byte_count(const ByteSource& source, std::int32_t offset, CodecState& codec);

// All `length` bytes from `offset` as one bracket group, "[78 95 02]", as stored
// (bytes past the end of the image show as FF). A group that would not fit the
// text buffer holds as many whole bytes as fit and is still closed with "]". A
// length below 1 gives "[]".
std::string render_codes_only(const ByteSource& source, std::int32_t offset, std::int32_t length);

}  // namespace stonehaven
