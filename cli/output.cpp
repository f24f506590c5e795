/*
 * Passes bytes unchanged to the standard streams, turns a user's UTF-8 into game characters, and
 * builds strings for messages and rows. The print functions do not look at the result of a write:
 * the stream keeps its error flag, which main checks for standard output after the command has
 * run.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "codec/charset.h"
#include "platform/platform_file.h"

namespace stonehaven::cli {

void print(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void print_line(std::string_view bytes) {
    print(bytes);
    std::fputc('\n', stdout);
}

void print_error_line(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {

// The message gives both a byte and a character position, since one UTF-8 character can take up to
// four bytes. `foreign` decides what becomes of a character the table lacks.
Utf8Decoded decoded_or_fail(std::string_view utf8, std::string_view what, const CharacterTable& table,
                            ForeignCharacters foreign) {
    Utf8Decoded decoded = utf8_to_game_text(utf8, table, foreign);
    if (!decoded.ok) {
        fail(kExitProblem, std::string(what) + ", byte " + std::to_string(decoded.error_offset) + " (character " +
                               std::to_string(decoded.error_column) + "): " + decoded.error);
    }
    return decoded;
}

}  // namespace

std::string text_from_utf8(std::string_view utf8, std::string_view what, const CharacterTable& table) {
    return std::move(decoded_or_fail(utf8, what, table, ForeignCharacters::kRefused).bytes);
}

Utf8Decoded typed_text_from_utf8(std::string_view utf8, std::string_view what, const CharacterTable& table) {
    return decoded_or_fail(utf8, what, table, ForeignCharacters::kKept);
}

// Without a line break, find returns npos and the whole text comes back. The result is a view into
// the caller's text and must not outlive it.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The buffer holds only the numbers: four of up to 11 characters, two of up to 8 hex digits and
// six tabs make 66 at most. The row text can have any length, so it is appended outside.
std::string list_line(std::int32_t line, const TextEntry& entry, std::int32_t byte_count, std::string_view row_text) {
    char fields[96];
    std::snprintf(fields, sizeof fields, "%d\t%06X\t%X\t%d\t%d\t%d\t", line, static_cast<unsigned>(entry.snes_address),
                  static_cast<unsigned>(entry.location), entry.sprite, entry.movement, byte_count);
    std::string out(fields);
    out += row_text;
    return out;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string write_failure(std::string_view what, std::string_view rom, std::string_view error,
                          std::string_view image_reason) {
    return "could not write " + std::string(what) + " to " + quoted(rom) + ": " +
           std::string(image_reason.empty() ? error : image_reason);
}

// A file whose information cannot be read counts as not regular.
bool is_regular_file(std::FILE* file) {
    const platform::FileInfo info = platform::file_info(::fileno(file));
    return info.ok && info.regular;
}

std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace stonehaven::cli
