// Writing to standard output and standard error, and reading the text a user
// gives. The game's text is its characters, one byte each; the tool writes it
// and reads it as UTF-8 through the character table in use (codec/charset.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "codec/charset.h"
#include "rom/entry_table.h"

namespace stonehaven::cli {

void print(std::string_view bytes);
void print_line(std::string_view bytes);
void print_error_line(std::string_view bytes);

// The game characters of a text the user gave as UTF-8 (an argument, a text
// file); stops the tool with a message that names `what` and the byte where the
// text is not UTF-8 or holds a character the table does not have.
std::string text_from_utf8(std::string_view utf8, std::string_view what, const CharacterTable& table);
// The same for a text to write: a character the table does not have stays in
// it, for the strict check to name with every other fault of the text.
Utf8Decoded typed_text_from_utf8(std::string_view utf8, std::string_view what, const CharacterTable& table);

// The first line of a message text (the editor's boxes often add a second one).
std::string_view first_line(std::string_view text);

// One line of the `list` command (without its line break): line number, SNES
// address as six upper-case hex digits, TPT record location in hex, sprite,
// movement, size in bytes and the row text, separated by tabs.
std::string list_line(std::int32_t line, const TextEntry& entry, std::int32_t byte_count, std::string_view row_text);

// Quoted for a message: 'name'.
std::string quoted(std::string_view text);

// A write to the image that failed, for a message: "could not write the new
// text to 'a.smc': " and the image's own failure when there was one (it says
// what became of the write), else the error. Nothing is added to either.
std::string write_failure(std::string_view what, std::string_view rom, std::string_view error,
                          std::string_view image_reason);

// Whether an open stream is on a regular file (and not a device such as
// /dev/full): only such a file is removed after a failed write.
bool is_regular_file(std::FILE* file);

// The text of an errno value for a message; a failure that left errno at 0
// reads as an input/output error.
std::string reason(int error);

}  // namespace stonehaven::cli
