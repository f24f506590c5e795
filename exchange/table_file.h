// The table file of an image: the text every byte value and every dictionary
// reference stands for, in the one-entry-per-line form that hex editors and
// script tools read ("HEX=TEXT"). The `table` command writes it; a translator
// changes the characters of some printable bytes ("70=é") and gives it back
// as the character table (codec/charset.h) of every view and every write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/charset.h"
#include "codec/text_dictionary.h"
#include "platform/input_file.h"

namespace stonehaven {

// The table as UTF-8 text (no byte-order mark, no header, no comments), one
// entry per line, each line ended by LF. Keys are upper-case hex digits; the
// text runs from the "=" to the end of the line, a trailing space included.
// In ascending order of their keys:
// - every single byte: a printable byte (0x50 to 0xAA) as its character in
//   `table` (a byte the table leaves out has no line), the end code as the end
//   token "/02=[02]", every other byte except the dictionary prefixes 15 to 17
//   as its bracket group ("03=[03]");
// - then every two-byte reference to a slot that is not empty, with the slot's
//   string through `table` ("1501=the "). A slot whose string holds a
//   character below 0x20 (which no line could carry) is left out.
// A text can thus have two keys; the single byte always comes first.
std::string make_table_file(const TextDictionary& dictionary, const CharacterTable& table = CharacterTable::game());

// The most a table file may hold; a longer file is refused unread.
inline constexpr std::uint64_t kTableFileSizeLimit = platform::kInputFileLimit;

// A dictionary line as read: the slot it names and its text (UTF-8).
struct TableDictionaryLine {
    std::size_t line = 0;
    std::size_t slot = 0;
    std::string text;
};

struct TableFileRead {
    bool ok = false;
    CharacterTable table;  // when ok: the characters of the file's printable bytes
    // Why the file was refused: "fr.tbl: line 12: <reason>", or "fr.tbl:
    // <reason>" for the file as a whole. Nothing of a refused file is used.
    std::string error;
    // For dictionary_lines_warning.
    std::vector<TableDictionaryLine> dictionary_lines;
};

// Reads a table from the bytes of a table file. `shown_name` names the file in
// messages; `file_name` (the name without folders) and the CRC-32 of the bytes
// name the table (CharacterTable::file_name, file_crc). Takes every line that
// make_table_file writes, as it writes them (lower-case hex digits, CR LF line
// ends, a byte-order mark and empty lines are taken too):
// - a printable byte gives its byte one Unicode character (a letter and a
//   combining mark typed apart count as the composed letter), not a control or
//   format character; "[" and "]" only to 8B and 8D (bracket text keeps
//   them as its group delimiters, and those bytes as [8B] and [8D] then),
//   which may show any other character as well ("8B=«"). A byte without a
//   line is left out.
// - the end code's line "/02=[02]" and the control codes' lines ("03=[03]")
//   are read and ignored; the dictionary lines ("1503=the ") are read and
//   ignored, and compared with the image by dictionary_lines_warning.
// Refused, with the line and the reason: a line that is not HEX=TEXT, a key of
// another length, text that is not UTF-8, a printable byte with no character
// or more than one, a byte or a reference given twice, one character given to
// two bytes, a character no byte may show, a control code's line with another
// text.
TableFileRead parse_table_file(std::string_view bytes, std::string_view shown_name, std::string file_name);

// Reads and parses the table file at `path`: a regular file of at most
// kTableFileSizeLimit bytes (a FIFO, a device or a folder is refused unread),
// every read error an error.
TableFileRead read_table_file(const std::string& path);

// The one warning about the dictionary lines of a table that differ from the
// image's dictionary (the first of them, and how many there are), "" when
// every line agrees. A line agrees when it gives the image's string through the
// table read, or through the game's own (a table exported from the game's and
// then given other characters keeps its dictionary lines as they were).
std::string dictionary_lines_warning(const TableFileRead& read, std::string_view shown_name,
                                     const TextDictionary& dictionary);

}  // namespace stonehaven
