// The strict check of bracket text: refuses whatever the encoder would not
// write as it was typed, naming where and why. The encoder itself accepts far
// more (lower-case digits, stray brackets, any character); text that comes from
// outside the editor's own box, a command-line edit or an imported translation,
// passes this check before it is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stonehaven {

// The first fault of a text, or ok. Lines and columns are 1-based and count
// characters of the 8-bit text (one byte each); `offset` is the same place as
// a 0-based index into the text. A fault at the end of the text stands one
// column after its last character.
struct TextCheck {
    bool ok = true;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t offset = 0;
    std::string reason;  // ASCII; a character outside space to "~" is named as U+00XX
};

enum class EndCodeRule {
    kNotChecked,  // any well-formed text, as for a piece of an entry
    kRequired,    // the text is a whole entry: it ends exactly at its end code
};

// Accepts only:
// - outside brackets, the characters the game shows, space to "z" (bytes 0x50
//   to 0xAA), "[" and "]" aside;
// - groups "[" ... "]" that each close before the next "[" opens, holding one
//   or more numbers of exactly two hex digits (either case) separated by single
//   spaces, with no space after "[" or before "]".
// With EndCodeRule::kRequired the encoded bytes must also decode as one entry
// that ends at its last byte: an end code 02 read as a code, not as an
// argument, and nothing after it.
TextCheck check_text_strict(std::string_view text, EndCodeRule end_code = EndCodeRule::kNotChecked);

// Whether the text, encoded as it is typed, ends its entry with an end code
// 02 read as a code: without one the game reads on into the bytes after it.
bool text_has_end_code(std::string_view text);

// "line 1, column 7: <reason>"; "ok" for a text that passed.
std::string format_text_check(const TextCheck& check);

}  // namespace stonehaven
