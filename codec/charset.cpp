#include "codec/charset.h"

#include <algorithm>
#include <cstdio>

namespace stonehaven {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The combining marks that may follow a letter (Combining Diacritical Marks).
constexpr bool combining_mark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

std::string code_point_name(char32_t cp) {
    char name[32];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// Whether a code point is the character of a printable byte of the game's
// table (space to "z"): one that only the table can give a byte.
constexpr bool game_character_range(char32_t cp) { return cp >= 0x20 && cp <= 0x7A; }

}  // namespace

// ---------------------------------------------------------------------------
// The table

CharacterTable::CharacterTable() {
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b) {
        characters_[static_cast<std::size_t>(b)] =
            static_cast<char32_t>(static_cast<unsigned char>(character_of_byte(static_cast<std::uint8_t>(b))));
    }
    index();
}

const CharacterTable& CharacterTable::game() {
    static const CharacterTable table;
    return table;
}

CharacterTable CharacterTable::from_file(const std::array<char32_t, 256>& characters, std::string file_name,
                                         std::uint32_t crc) {
    CharacterTable table;
    table.characters_.fill(0);
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b) {
        table.characters_[static_cast<std::size_t>(b)] = characters[static_cast<std::size_t>(b)];
    }
    table.game_ = false;
    table.file_name_ = std::move(file_name);
    table.file_crc_ = crc;
    table.index();
    return table;
}

void CharacterTable::index() {
    bytes_.clear();
    shows_.fill(false);
    for (int b = kFirstPrintableByte; b <= kLastPrintableByte; ++b) {
        const char32_t c = characters_[static_cast<std::size_t>(b)];
        if (c == 0) continue;
        bytes_.emplace_back(c, static_cast<std::uint8_t>(b));
        shows_[static_cast<std::size_t>(b)] = c != U'[' && c != U']';
    }
    brackets_are_characters_ = shows_[kGameOpenBracket] || shows_[kGameCloseBracket];
    std::sort(bytes_.begin(), bytes_.end());
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        fold_[static_cast<std::size_t>(value)] = c;
        // The delimiters stay themselves; a printable byte's character (8B and
        // 8D as the values that stand for them) folds to its upper case.
        if (c == '[' || c == ']') continue;
        const std::uint8_t byte = byte_of(c);
        const std::optional<char32_t> shown = character(byte);
        if (!shown) continue;
        const std::optional<std::uint8_t> upper = byte_for(simple_upper_case(*shown));
        if (upper) fold_[static_cast<std::size_t>(value)] = character_of(*upper);
    }
}

std::string CharacterTable::text_of_string(std::string_view stored) const {
    std::string text(stored);
    if (brackets_are_characters_) {
        for (char& c : text) c = character_of(byte_of_character(c));
    }
    return text;
}

std::optional<std::uint8_t> CharacterTable::byte_for(char32_t c) const {
    const auto at =
        std::lower_bound(bytes_.begin(), bytes_.end(), c,
                         [](const std::pair<char32_t, std::uint8_t>& e, char32_t key) { return e.first < key; });
    if (at == bytes_.end() || at->first != c) return std::nullopt;
    return at->second;
}

bool CharacterTable::string_shows_as_characters(std::string_view characters) const {
    if (characters.empty()) return false;
    return std::all_of(characters.begin(), characters.end(),
                       [this](char c) { return byte_shows_as_character(byte_of_character(c)); });
}

void CharacterTable::append_utf8(std::string& out, char c) const {
    const auto value = static_cast<unsigned char>(c);
    if (game_ && value < 0x80) {
        out.push_back(c);
        return;
    }
    const std::optional<char32_t> shown = unicode_of(c);
    if (shown) {
        stonehaven::append_utf8(out, *shown);
        return;
    }
    const std::uint8_t byte = byte_of(c);
    out += '[';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
    out += ']';
}

// ---------------------------------------------------------------------------
// UTF-8

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string describe_character(char32_t c) {
    if (c == '\n' || c == '\r') return "a line break";
    if (c == '\t') return "a tab";
    if (c == ' ') return "a space";
    if (is_control_or_format(c) || combining_mark(c)) return code_point_name(c);
    std::string quoted = "'";
    append_utf8(quoted, c);
    quoted += '\'';
    return quoted;
}

Utf8Character read_utf8_character(std::string_view utf8, std::size_t at) {
    Utf8Character result;
    const auto lead = static_cast<unsigned char>(utf8[at]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return result;
    }
    if (at + length > utf8.size()) {
        // A cut sequence, unless a byte before the end already breaks it.
        for (std::size_t k = at + 1; k < utf8.size(); ++k) {
            if ((static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80) return result;
        }
        result.cut = true;
        return result;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto cont = static_cast<unsigned char>(utf8[at + k]);
        if ((cont & 0xC0) != 0x80) return result;
        cp = (cp << 6) | (cont & 0x3F);
    }
    static constexpr char32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLowest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return result;
    result.code_point = cp;
    result.length = length;
    return result;
}

std::string game_text_to_utf8(std::string_view text, const CharacterTable& table) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) table.append_utf8(out, c);
    return out;
}

std::string bracket_text_to_utf8(std::string_view text, const CharacterTable& table) {
    // The game's table shows ASCII as itself, and the decoder's bracket text
    // is ASCII throughout: nothing to convert.
    if (table.is_game() &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool in_group = false;
    for (const char c : text) {
        if (c == '[') in_group = true;
        if (in_group || c == ']') {
            out.push_back(c);
        } else {
            table.append_utf8(out, c);
        }
        if (c == ']') in_group = false;
    }
    return out;
}

namespace {

// Where a code point of typed text goes in the library's text: the
// character of its byte in the table, else its own value where that is no
// printable byte's character; none for a foreign character.
std::optional<char> game_character_of(char32_t cp, const CharacterTable& table) {
    const std::optional<std::uint8_t> byte = table.byte_for(cp);
    if (byte) return table.character_of(*byte);
    if (cp > 0xFF || game_character_range(cp)) return std::nullopt;
    const char own = static_cast<char>(static_cast<unsigned char>(cp));
    // Where a table makes 8B and 8D characters, their values stand for them.
    if (table.brackets_are_characters() && table.byte_of(own) != byte_of_character(own)) return std::nullopt;
    return own;
}

}  // namespace

Utf8Decoded utf8_to_game_text(std::string_view utf8, const CharacterTable& table, ForeignCharacters foreign) {
    Utf8Decoded result;
    result.bytes.reserve(utf8.size());
    std::size_t column = 0;
    auto fault = [&](std::size_t at, std::string what) {
        result.ok = false;
        result.error_offset = at;
        result.error_column = column;
        result.error = std::move(what);
        result.bytes.clear();
        result.foreign.clear();
        return result;
    };
    bool in_group = false;
    // The code point the last character of the text came from, for a mark to
    // compose with; 0 where there is none to compose.
    char32_t last = 0;
    // The character of a code point: outside groups the table's; inside one,
    // where the table is never asked, its own value up to U+00FF.
    auto character_of = [&](char32_t cp) -> std::optional<char> {
        if (!in_group) return game_character_of(cp, table);
        if (cp <= 0xFF) return static_cast<char>(static_cast<unsigned char>(cp));
        return std::nullopt;
    };
    // Puts a character that is not a delimiter, or a foreign one.
    auto put = [&](char32_t cp, std::size_t at) -> bool {
        const std::optional<char> c = character_of(cp);
        if (c) {
            result.bytes.push_back(*c);
            return true;
        }
        if (foreign == ForeignCharacters::kRefused) {
            fault(at, code_point_name(cp) + " has no game character: " + describe_character(cp) +
                          " is not in the character table");
            return false;
        }
        result.foreign.push_back({result.bytes.size(), cp});
        result.bytes.push_back(kForeignCharacter);
        return true;
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        ++column;
        const Utf8Character read = read_utf8_character(utf8, i);
        if (read.length == 0) return fault(i, read.cut ? "not UTF-8 (a cut sequence)" : "not UTF-8");
        const char32_t cp = read.code_point;
        if (combining_mark(cp)) {
            // A letter and a mark typed apart: the composed letter, where the
            // table (or Latin-1) has one; else the mark itself, where the table
            // has it; else the composed letter as a foreign character.
            const std::optional<char32_t> composed = last != 0 ? compose_letter(last, cp) : std::nullopt;
            const bool composed_known = composed && character_of(*composed);
            if (composed && (composed_known || !table.byte_for(cp))) {
                --column;
                result.bytes.pop_back();
                if (!result.foreign.empty() && result.foreign.back().offset == result.bytes.size()) {
                    result.foreign.pop_back();
                }
                if (!put(*composed, i)) return result;
                last = *composed;
            } else if (table.byte_for(cp)) {
                result.bytes.push_back(table.character_of(*table.byte_for(cp)));
                last = 0;
            } else {
                return fault(i, "the combining mark " + code_point_name(cp) +
                                    " makes no single letter with the character before it; type the letter itself");
            }
            i += read.length;
            continue;
        }
        if (cp == '[' || cp == ']') {
            in_group = cp == '[';
            result.bytes.push_back(static_cast<char>(cp));
            last = 0;
        } else if (in_group && cp < 0x80) {
            // Hex digits, spaces and whatever else is typed inside a group: ASCII as it is.
            result.bytes.push_back(static_cast<char>(cp));
            last = cp;
        } else {
            if (!put(cp, i)) return result;
            last = cp;
        }
        i += read.length;
    }
    return result;
}

}  // namespace stonehaven
