// The strict check of bracket text: refuses whatever the encoder would not
// write as it was typed, naming where and why. The encoder itself accepts far
// more (lower-case digits, stray brackets, any character); text that comes from
// outside the editor's own box, a command-line edit or an imported translation,
// passes this check before it is written.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/charset.h"

namespace stonehaven {

// One fault of a text. Lines and columns are 1-based and count characters of
// the library's text (one byte each, one typed character each); `offset` is
// the same place as a 0-based index into the text. A fault at the end of the
// text stands one column after its last character.
struct TextFault {
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t offset = 0;
    // UTF-8: a character is named as typed, between single quotes ("'é' is not
    // in the character table"), or by name where it shows nothing ("a tab",
    // "U+0001").
    std::string reason;
};

// The faults of a text, or ok. The inherited fields are the first fault;
// `faults` holds every one, in the order of the text, the first included.
struct TextCheck : TextFault {
    bool ok = true;
    std::vector<TextFault> faults;
};

// Between two faults of one text in a message: "line 1, column 3: ...; line 1,
// column 9: ...".
inline constexpr std::string_view kTextFaultSeparator = "; ";

enum class EndCodeRule {
    kNotChecked,  // any well-formed text, as for a piece of an entry
    kRequired,    // the text is a whole entry: it ends exactly at its end code
};

// Accepts only:
// - outside brackets, the characters of the character table (with the game's
//   own, space to "z", bytes 0x50 to 0xAA), "[" and "]" aside;
// - groups "[" ... "]" that each close before the next "[" opens, holding one
//   or more numbers of exactly two hex digits (either case) separated by single
//   spaces, with no space after "[" or before "]".
// Every fault is named: after a fault the check goes on with the next
// character, the next number of a group (at most one fault for each number),
// or, for a "[" inside a group, a new group at that "["; a "[" never closed
// is one fault. Whether the text ends at its end code is asked only of a text
// without faults of form.
// With EndCodeRule::kRequired the encoded bytes must also decode as one entry
// that ends at its last byte: an end code 02 read as a code, not as an
// argument, and nothing after it.
TextCheck check_text_strict(std::string_view text, EndCodeRule end_code = EndCodeRule::kNotChecked,
                            const CharacterTable& table = CharacterTable::game());
// The same for typed text as utf8_to_game_text gives it with
// ForeignCharacters::kKept: each character the table does not have is named
// as it was typed.
TextCheck check_text_strict(const Utf8Decoded& typed, EndCodeRule end_code, const CharacterTable& table);
TextCheck check_text_strict(std::string_view text, std::span<const ForeignCharacter> foreign, EndCodeRule end_code,
                            const CharacterTable& table);

// Whether the text, encoded as it is typed, ends its entry with an end code
// 02 read as a code: without one the game reads on into the bytes after it.
bool text_has_end_code(std::string_view text, const CharacterTable& table = CharacterTable::game());

// "line 1, column 7: <reason>", each fault so, joined by kTextFaultSeparator;
// "ok" for a text that passed.
std::string format_text_check(const TextCheck& check);

// The faults of a typed text's foreign characters alone, as format_text_check
// words them ("line 1, column 3: 'ő' is not in the character table; ..."); ""
// when it has none. No byte stands for them, so nothing can encode them.
std::string format_foreign_characters(const Utf8Decoded& typed, const CharacterTable& table);

}  // namespace stonehaven
