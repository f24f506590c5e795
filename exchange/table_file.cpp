/*
 * Converts between a character table and the plain-text table file that describes it, one HEX=TEXT
 * line per byte or dictionary reference. Exporting walks the byte values and then the dictionary
 * slots. Importing cuts the text into lines and feeds them in order to a single reader, which
 * remembers earlier lines so that duplicates can be refused with both positions. The first refused
 * line ends the import, and a table is built only once the last line has passed. Dictionary lines
 * never change a dictionary: they are collected so that a later call can compare them with the
 * image and word a warning.
 */
#include "exchange/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>

#include "codec/text_decoder.h"
#include "platform/crc32.h"
#include "platform/input_file.h"
#include "platform/message_text.h"
#include "platform/platform_file.h"

namespace stonehaven {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// The one key that may carry a leading "/". Export writes the slash and import accepts the line
// with or without it.
constexpr std::uint8_t kEndCode = 0x02;

void append_hex(std::string& out, std::uint8_t b) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
}

std::string hex_byte(std::uint8_t b) {
    std::string text;
    append_hex(text, b);
    return text;
}

// "[XX]" for a byte, as the decoder writes a lone control code.
std::string bracket_group(std::uint8_t b) {
    std::string group = "[";
    append_hex(group, b);
    group.push_back(']');
    return group;
}

// The cast matters where char is signed: a byte such as 0x8B would otherwise compare as negative
// and be taken for a control code.
bool fits_on_a_line(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The text of a slot as its line gives it.
std::string slot_text(std::string_view characters, const CharacterTable& table) {
    return game_text_to_utf8(characters, table);
}

}  // namespace

// Writes single bytes first, in ascending order, then two-byte references. Bytes without a
// character and slots that cannot be shown on one line are left out, so the file may have gaps.
std::string make_table_file(const TextDictionary& dictionary, const CharacterTable& table) {
    std::string file;
    file.reserve(256 * 8 + kDictionarySlots * 16);

    // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int value = 0; value <= 0xFF; ++value) {
        const auto b = static_cast<std::uint8_t>(value);
        const int byte_class = classify_byte(b);
        if (byte_class == kDictionaryRef) continue;  // only ever the first of two bytes
        std::string text;
        if (byte_class == kPrintable) {
            const std::optional<char32_t> character = table.character(b);
            if (!character) continue;  // left out
            append_utf8(text, *character);
        } else {
            text = bracket_group(b);
        }
        if (b == kEndCode) file.push_back('/');
        append_hex(file, b);
        file.push_back('=');
        file += text;
        file.push_back('\n');
    }

    // Slot 0 is always empty, so the references start at 15 01.
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const std::string_view text = dictionary.slot(slot);
        // The test runs on the slot's game bytes, before conversion. Any byte below 0x20, a line
        // feed included, drops the whole slot; import loses nothing by this, since it only
        // compares dictionary lines.
        if (text.empty() || !fits_on_a_line(text)) continue;
        // Splits the slot number into the two key bytes: slot 259 is 1 * 256 + 3, so its key reads
        // 1603.
        append_hex(file, static_cast<std::uint8_t>(0x15 + slot / 256));
        append_hex(file, static_cast<std::uint8_t>(slot % 256));
        file.push_back('=');
        file += slot_text(text, table);
        file.push_back('\n');
    }
    return file;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Lower-case digits are accepted too, although export writes capitals. -1 marks a character that
// is no hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The code points of a line's text, a letter and a combining mark composed;
// none where the text is not UTF-8 (`bad_byte` then says where, from 1).
std::optional<std::u32string> code_points(std::string_view text, std::size_t& bad_byte) {
    // Composing as it goes lets an "e" followed by a combining acute accent count as one
    // character, which the one-character check on byte lines depends on. A composed letter stays
    // at the back, so a further mark is tried against it.
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character read = read_utf8_character(text, i);
        if (read.length == 0) {
            bad_byte = i + 1;
            return std::nullopt;
        }
        const std::optional<char32_t> composed =
            points.empty() ? std::nullopt : compose_letter(points.back(), read.code_point);
        if (composed) {
            points.back() = *composed;
        } else {
            points.push_back(read.code_point);
        }
        i += read.length;
    }
    return points;
}

// Checks and collects the lines of one file, so each file needs a fresh reader. It keeps a view of
// the shown name and a reference to the result, and both must outlive it.
class TableReader {
public:
    TableReader(std::string_view shown_name, TableFileRead& result) : shown_name_(shown_name), result_(result) {}

    // False with the error set when the line is refused.
    bool take(std::string_view line, std::size_t number) {
        // Set before any check, because refuse() and the duplicate maps take the line number from
        // here.
        line_ = number;
        const bool end_token = !line.empty() && line.front() == '/';
        if (end_token) line.remove_prefix(1);
        // Only the first "=" separates, so "3D==" gives key 3D and the text "=".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return refuse("not a table line: a line reads HEX=TEXT, such as 70=\xC3\xA9 or 1503=the ");
        }
        const std::string_view key_text = line.substr(0, equals);
        const std::string_view text = line.substr(equals + 1);
        std::vector<std::uint8_t> key;
        // Stops at the first pair that is not hex and ignores a last odd digit; the length check
        // that follows catches both. "703" yields one byte, and 1 * 2 differs from 3; "7G" yields
        // none, and 0 differs from 2.
        for (std::size_t i = 0; i + 1 < key_text.size(); i += 2) {
            const int high = hex_value(key_text[i]);
            const int low = hex_value(key_text[i + 1]);
            if (high < 0 || low < 0) break;
            key.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        if (key.size() * 2 != key_text.size() || (key.size() != 1 && key.size() != 2)) {
            return refuse("'" + std::string(key_text) +
                          "' is not a key: a key is one byte or a dictionary reference in hex digits (70, 1503)");
        }
        std::size_t bad_byte = 0;
        // Done before the line is sorted by kind, so the text of a dictionary line must be UTF-8
        // as well, although its code points are not used.
        const std::optional<std::u32string> points = code_points(text, bad_byte);
        if (!points) return refuse("the text is not UTF-8 (byte " + std::to_string(equals + 1 + bad_byte) + ")");
        if (end_token && (key.size() != 1 || key[0] != kEndCode)) {
            return refuse("only the end code 02 is written with '/' (/02=[02])");
        }
        if (key.size() == 2) return take_reference(key, text);
        return take_byte(key[0], text, *points);
    }

private:
    // Returns false so that a check can record its reason and end the line in one return
    // statement.
    bool refuse(std::string reason) {
        result_.error = std::string(shown_name_) + ": line " + std::to_string(line_) + ": " + reason;
        return false;
    }

    bool take_reference(const std::vector<std::uint8_t>& key, std::string_view text) {
        const std::string name = hex_byte(key[0]) + hex_byte(key[1]);
        if (classify_byte(key[0]) != kDictionaryRef) {
            return refuse(name + " is not a dictionary reference: those are 15xx, 16xx and 17xx");
        }
        const std::size_t slot = TextDictionary::slot_index(key[0], key[1]);
        // emplace leaves an existing entry alone, so on a duplicate `at` still holds the line that
        // gave the slot first.
        const auto [at, fresh] = reference_lines_.emplace(slot, line_);
        if (!fresh) return refuse(name + " is given twice (lines " + std::to_string(at->second) + " and here)");
        // The text is kept exactly as written, without composing letters, and is not judged here;
        // dictionary_lines_warning compares it later.
        result_.dictionary_lines.push_back({line_, slot, std::string(text)});
        return true;
    }

    // The order of the checks decides which message a user sees: a repeated byte is reported
    // before its kind or its text is looked at, control codes included.
    bool take_byte(std::uint8_t byte, std::string_view text, const std::u32string& points) {
        const std::string name = hex_byte(byte);
        const auto [at, fresh] = byte_lines_.emplace(byte, line_);
        if (!fresh)
            return refuse("byte " + name + " is given twice (lines " + std::to_string(at->second) + " and here)");
        const int byte_class = classify_byte(byte);
        if (byte_class == kDictionaryRef) {
            return refuse(name + " is the first byte of a dictionary reference: its lines read " + name +
                          "XX=TEXT, such as " + name + "01=the ");
        }
        if (byte_class == kControlCode) {
            // Accepted but not stored: the byte's entry in characters_ stays zero. For byte 02 the
            // only text that passes is "[02]".
            if (text == bracket_group(byte)) return true;
            return refuse("byte " + name + " is a control code, which shows no character: its line can only read " +
                          name + "=" + bracket_group(byte));
        }
        // Spaces are not trimmed, so "20= " gives one character, while "20=" gives none and is
        // refused.
        if (points.size() != 1) {
            return refuse(points.empty() ? "byte " + name + " is given no character"
                                         : "'" + std::string(text) + "' is not one character: byte " + name +
                                               " shows one character");
        }
        const char32_t c = points.front();
        if (is_control_or_format(c)) {
            return refuse(describe_character(c) + " is a control or format character, which no byte may show");
        }
        // "[" and "]" delimit bracket text's groups: only the game's own bytes
        // of them may show them (and stand as [8B] and [8D] when they do).
        const bool bracket = c == U'[' || c == U']';
        if (bracket && byte != kGameOpenBracket && byte != kGameCloseBracket) {
            return refuse(describe_character(c) + " is a group's delimiter in bracket text: only bytes 8B and 8D" +
                          " may show it");
        }
        // Keeps the table reversible: if 70 and 71 both showed the same letter, text holding it
        // could not be turned back into one definite byte.
        const auto [other, first] = character_lines_.emplace(c, std::pair{byte, line_});
        if (!first) {
            return refuse(describe_character(c) + " is given to byte " + hex_byte(other->second.first) + " (line " +
                          std::to_string(other->second.second) + ") and to byte " + name +
                          ": a character may have one byte only");
        }
        characters_[byte] = c;
        return true;
    }

    std::string_view shown_name_;
    TableFileRead& result_;
    std::size_t line_ = 0;
    std::map<std::uint8_t, std::size_t> byte_lines_;
    std::map<std::size_t, std::size_t> reference_lines_;
    std::map<char32_t, std::pair<std::uint8_t, std::size_t>> character_lines_;
    // Indexed by byte value and zero-filled at the start, so a byte with no line in the file keeps
    // zero.
    std::array<char32_t, 256> characters_{};

public:
    const std::array<char32_t, 256>& characters() const { return characters_; }
};

}  // namespace

TableFileRead parse_table_file(std::string_view bytes, std::string_view shown_name, std::string file_name) {
    TableFileRead result;
    // Taken over the bytes as given, before the byte order mark and carriage returns are dropped,
    // so two files that differ only in line endings get different checksums.
    const std::uint32_t crc = crc32_of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::string_view rest = bytes;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    TableReader reader(shown_name, result);
    std::size_t number = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a line feed `end` is npos and substr takes all that is left, so a last line
        // needs no line break.
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Counted before empty lines are skipped, so reported numbers match what an editor shows.
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only a truly empty line is skipped; one holding just spaces goes to the reader and is
        // refused for having no "=".
        if (line.empty()) continue;
        if (!reader.take(line, number)) {
            // Lines collected before the refusal are dropped, so a failed result carries the error
            // without half a dictionary.
            result.dictionary_lines.clear();
            return result;
        }
    }
    // Reached only when no line was refused. An empty file gets here too, with every character
    // entry zero.
    result.table = CharacterTable::from_file(reader.characters(), std::move(file_name), crc);
    result.ok = true;
    return result;
}

// The path serves as the name shown in errors, while the table is given only the file name taken
// from it.
TableFileRead read_table_file(const std::string& path) {
    const platform::InputFileRead read = platform::read_input_file(path, "the table file", kTableFileSizeLimit);
    if (!read.ok) {
        TableFileRead result;
        result.error = path + ": " + (read.error != 0 ? "cannot read it: " : "") + read.reason;
        return result;
    }
    return parse_table_file(read.bytes, path, platform::file_name_of(path));
}

// Expects a successful read, since it shows slots through read.table. Returns "" when every
// dictionary line matches or there are none; otherwise it spells out the first difference and
// gives the total.
std::string dictionary_lines_warning(const TableFileRead& read, std::string_view shown_name,
                                     const TextDictionary& dictionary) {
    const TableDictionaryLine* first = nullptr;
    std::size_t differ = 0;
    for (const TableDictionaryLine& line : read.dictionary_lines) {
        // As this table shows the string, or as the game's table did when the
        // file was exported and its bytes' lines changed afterwards.
        const std::string_view slot = dictionary.slot(line.slot);
        // Matching either rendering is enough. If a user changes only the line of byte 70,
        // exported dictionary lines still show the old character, and the second comparison keeps
        // them from being reported.
        if (line.text == slot_text(slot, read.table) || line.text == slot_text(slot, CharacterTable::game())) continue;
        if (first == nullptr) first = &line;
        ++differ;
    }
    if (first == nullptr) return {};
    std::string warning = std::string(shown_name) + ": line " + std::to_string(first->line) +
                          ": the dictionary string " + hex_byte(static_cast<std::uint8_t>(0x15 + first->slot / 256)) +
                          hex_byte(static_cast<std::uint8_t>(first->slot % 256)) + " is \"" + first->text +
                          "\" here and \"" + slot_text(dictionary.slot(first->slot), read.table) + "\" in the image";
    // The count includes the line already described, so it is added only from two upwards.
    if (differ > 1) warning += " (" + std::to_string(differ) + " dictionary lines differ)";
    return warning + "; a table's dictionary lines are read and ignored";
}

}  // namespace stonehaven
