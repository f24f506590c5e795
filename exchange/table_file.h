// The table file of an image: the text every byte value and every dictionary
// reference stands for, in the one-entry-per-line form that hex editors and
// script tools read ("HEX=TEXT").
#pragma once

#include <string>

#include "codec/text_dictionary.h"

namespace stonehaven {

// The table as UTF-8 text (no byte-order mark, no header, no comments), one
// entry per line, each line ended by LF. Keys are upper-case hex digits; the
// text runs from the "=" to the end of the line, a trailing space included.
// In ascending order of their keys:
// - every single byte: a printable byte (0x50 to 0xAA) as its character, the
//   end code as the end token "/02=[02]", every other byte except the
//   dictionary prefixes 15 to 17 as its bracket group ("03=[03]");
// - then every two-byte reference to a slot that is not empty, with the slot's
//   string ("1501=the "). A slot whose string holds a character below 0x20
//   (which no line could carry) is left out.
// A text can thus have two keys; the single byte always comes first.
std::string make_table_file(const TextDictionary& dictionary);

}  // namespace stonehaven
