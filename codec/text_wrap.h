// Wrapping a text to the game's window (see codec/text_layout.h): every line
// that is too wide is broken at its last space that leaves it within the width,
// the space becoming NEWLINE [00]; a word wider than a line is left on a line of
// its own and reported. Where a window then holds too many lines, the break
// before its first line that does not fit becomes WAIT FOR USER and CLEAR
// WINDOW, [03 01]. Only spaces and line breaks change: every other byte stays,
// in its order, and no command reads differently (a space that a command before
// it reads to choose its row is never a break). A text that fits comes back
// unchanged, and wrapping a wrapped text changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text_dictionary.h"
#include "codec/text_layout.h"

namespace stonehaven {

// A line still wider than the line width after wrapping: a word with no space
// to break it at (or no space where a break may go).
struct LongWord {
    int window = 0;  // counted from 0, in the wrapped text's layout
    int line = 0;
    // From the line's first character or inserted text to its last: bytes, or
    // characters of the bracket text (with a group's brackets where the word
    // starts or ends with the group).
    std::int32_t begin = 0;
    std::int32_t end = 0;
    int width = 0;
    std::string text;   // as the line shows it (LayoutLine::text)
    std::string shown;  // the same in UTF-8 (LayoutLine::shown)
};

struct WrappedBytes {
    std::vector<std::uint8_t> bytes;
    bool changed = false;
    std::vector<LongWord> long_words;
    EntryLayout layout;  // of the wrapped bytes
};

// Wraps an entry's bytes: the unpacked encoding of a text (pack it with the
// dictionary after wrapping, since a reference is never broken). Bytes past the
// end code stay as they are.
WrappedBytes wrap_text(std::span<const std::uint8_t> bytes, const TextLayout& layout, const TextDictionary& dictionary,
                       const CharacterTable& table = CharacterTable::game());

struct WrappedText {
    std::string text;
    bool changed = false;
    // False where the text's "[" and "]" do not pair up (measure_text gives -1):
    // the text is then left as it was.
    bool brackets_match = true;
    std::vector<LongWord> long_words;  // begin and end in characters of `text`
    EntryLayout layout;
};

// Wraps bracket text as the editor holds it: encoded, wrapped and written back
// with each change in place, every other character as it was (a space becomes
// "[00]" or "[03 01]", a number 00 in a group "03 01").
WrappedText wrap_bracket_text(std::string_view text, const TextLayout& layout, const TextDictionary& dictionary,
                              const CharacterTable& table = CharacterTable::game());

}  // namespace stonehaven
