#include "codec/text_check.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"

namespace stonehaven {

namespace {

constexpr std::uint8_t kEndCode = 0x02;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// A character as a message names it: quoted when it is visible ASCII, by name
// or code point otherwise, so that the reason stays plain ASCII.
std::string describe(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (is_line_break(c)) return "a line break";
    if (c == '\t') return "a tab";
    if (c == ' ') return "a space";
    if (code > 0x20 && code < 0x7F) return std::string("'") + c + "'";
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

// Whether the encoder turns the character into a byte the game shows.
bool game_shows(char c) {
    const unsigned byte = static_cast<unsigned char>(c) + 0x30u;
    return byte >= 0x50 && byte <= 0xAA;
}

class Checker {
public:
    explicit Checker(std::string_view text) : text_(text) {}

    TextCheck fault(std::size_t offset, std::string reason) const {
        TextCheck check;
        check.ok = false;
        check.offset = offset;
        place(offset, check.line, check.column);
        check.reason = std::move(reason);
        return check;
    }

    // The form of the text; on success `sources_` holds, for each encoded
    // byte, the offset of the character or number it comes from.
    TextCheck check_form() {
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == ']') return fault(i, "']' closes no '['");
            if (c == '[') {
                TextCheck group = check_group(i);
                if (!group.ok) return group;
                continue;  // check_group moved i past the "]"
            }
            if (!game_shows(c)) {
                std::string reason = describe(c) + " is not a character the game shows";
                if (is_line_break(c)) reason += " (the game's own line break is [00])";
                return fault(i, reason);
            }
            sources_.push_back(i);
            ++i;
        }
        return {};
    }

    const std::vector<std::size_t>& sources() const { return sources_; }

private:
    // The line and column of an offset. A line break is always a fault, so
    // today every fault lies on line 1; the count is kept honest all the same.
    void place(std::size_t offset, std::size_t& line, std::size_t& column) const {
        line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            // "\r\n" is one line break; a lone "\r" or "\n" is one too.
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
                ++line;
                line_start = i + 1;
            }
        }
        column = offset - line_start + 1;
    }

    TextCheck nested_group(std::size_t at, std::size_t open) const {
        std::size_t line = 0, column = 0;
        place(open, line, column);
        return fault(at, "'[' inside the group opened at column " + std::to_string(column));
    }

    // Checks the group whose "[" stands at `position` and moves `position`
    // past its "]".
    TextCheck check_group(std::size_t& position) {
        const std::size_t open = position;
        std::size_t i = open + 1;
        if (i < text_.size() && text_[i] == ']') return fault(open, "an empty group '[]'");
        if (i < text_.size() && text_[i] == ' ') return fault(i, "a space after '['");
        for (;;) {
            if (i >= text_.size()) return fault(open, "'[' is not closed by ']'");
            // One number: up to the next space or bracket.
            const std::size_t start = i;
            while (i < text_.size() && text_[i] != ' ' && text_[i] != ']' && text_[i] != '[') {
                const char c = text_[i];
                if (!is_hex_digit(c)) {
                    if (std::isalnum(static_cast<unsigned char>(c)))
                        return fault(i, describe(c) + " is not a hex digit");
                    return fault(i, describe(c) +
                                        " in a group, which holds two-digit hex numbers separated by single spaces");
                }
                ++i;
            }
            if (i - start != 2) {
                if (i == start) {
                    // Right after "[" or after a space: "[[", "[03 [" or "[03  02]".
                    if (text_[i] == '[') return nested_group(i, open);
                    return fault(i, "two spaces in a row");
                }
                return fault(start, "'" + std::string(text_.substr(start, i - start)) +
                                        "' is not a two-digit hex number");
            }
            sources_.push_back(start);
            if (i >= text_.size()) return fault(open, "'[' is not closed by ']'");
            if (text_[i] == ']') {
                position = i + 1;
                return {};
            }
            if (text_[i] == '[') return nested_group(i, open);
            // A space: another number must follow it.
            ++i;
            if (i < text_.size() && text_[i] == ']') return fault(i - 1, "a space before ']'");
        }
    }

    std::string_view text_;
    std::vector<std::size_t> sources_;
};

// How many bytes the decoder takes for the entry held in `bytes` (not empty);
// reads past them give FF, as past the end of a ROM file. The count starts
// from a fresh codec state every time (no dictionary, default flags).
std::int32_t decoded_length(const std::vector<std::uint8_t>& bytes) {
    thread_local const auto codec = std::make_unique<CodecState>();
    codec->flags = CodecFlags{};
    return entry_byte_count(MemoryBytes(bytes), 0, *codec);
}

}  // namespace

TextCheck check_text_strict(std::string_view text, EndCodeRule end_code) {
    Checker checker(text);
    TextCheck form = checker.check_form();
    if (!form.ok || end_code == EndCodeRule::kNotChecked) return form;

    const std::string no_end_code = "the text does not end with the end code [02]";
    if (text.empty()) return checker.fault(0, no_end_code);

    const std::vector<std::uint8_t> bytes = encode_text(text);
    const std::vector<std::size_t>& sources = checker.sources();
    const auto size = static_cast<std::int32_t>(bytes.size());
    const std::int32_t taken = decoded_length(bytes);
    if (taken == size) return form;

    if (taken > size) {
        // The decode ran past the last byte: either there is no end code at the
        // end, or the last 02 went to the command before it.
        if (bytes.back() == kEndCode) {
            return checker.fault(sources.back(),
                                 "this 02 is taken as part of the command before it, so the entry has no end code");
        }
        return checker.fault(text.size(), no_end_code);
    }
    const auto next = static_cast<std::size_t>(taken);
    if (taken >= kEntryByteLimit) {
        return checker.fault(sources[next], "the entry is longer than the " + std::to_string(kEntryByteLimit) +
                                                " bytes a decode takes");
    }
    return checker.fault(sources[next], "text after the end code [02] that ends the entry");
}

bool text_has_end_code(std::string_view text) {
    const std::vector<std::uint8_t> bytes = encode_text(text);
    return !bytes.empty() && decoded_length(bytes) <= static_cast<std::int32_t>(bytes.size());
}

std::string format_text_check(const TextCheck& check) {
    if (check.ok) return "ok";
    return "line " + std::to_string(check.line) + ", column " + std::to_string(check.column) + ": " + check.reason;
}

}  // namespace stonehaven
