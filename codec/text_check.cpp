#include "codec/text_check.h"

#include <algorithm>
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

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

class Checker {
public:
    Checker(std::string_view text, const CharacterTable& table, std::span<const ForeignCharacter> foreign)
        : text_(text), table_(table), foreign_(foreign) {}

    void add(std::size_t offset, std::string reason) {
        TextFault f;
        f.offset = offset;
        f.reason = std::move(reason);
        faults_.push_back(std::move(f));
    }

    // Every fault found so far, placed and in the order of the text.
    TextCheck result() {
        TextCheck check;
        if (faults_.empty()) return check;
        std::stable_sort(faults_.begin(), faults_.end(),
                         [](const TextFault& a, const TextFault& b) { return a.offset < b.offset; });
        Place place(text_);
        for (TextFault& f : faults_) place.move_to(f.offset, f.line, f.column);
        check.ok = false;
        static_cast<TextFault&>(check) = faults_.front();
        check.faults = faults_;
        return check;
    }

    // The form of the text, every fault of it. When it has none, `sources_`
    // holds, for each encoded byte, the offset of the character or number it
    // comes from.
    void check_form() {
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '[') {
                check_group(i);
                continue;  // check_group moved i past the group
            }
            if (c == ']') {
                add(i, "']' closes no '['");
            } else if (!table_.byte_shows_as_character(table_.byte_of(c))) {
                std::string reason = describe(i, false) + " is not in the character table";
                if (is_line_break(c)) reason += " (the game's own line break is [00])";
                add(i, reason);
            } else {
                sources_.push_back(i);
            }
            ++i;
        }
    }

    bool has_faults() const { return !faults_.empty(); }
    const std::vector<std::size_t>& sources() const { return sources_; }

private:
    // Lines and columns of offsets taken in rising order, in one pass over
    // the text.
    class Place {
    public:
        explicit Place(std::string_view text) : text_(text) {}

        void move_to(std::size_t offset, std::size_t& line, std::size_t& column) {
            for (; at_ < offset && at_ < text_.size(); ++at_) {
                // "\r\n" is one line break; a lone "\r" or "\n" is one too.
                if (text_[at_] == '\n' || (text_[at_] == '\r' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n'))) {
                    ++line_;
                    line_start_ = at_ + 1;
                }
            }
            line = line_;
            column = offset - line_start_ + 1;
        }

    private:
        std::string_view text_;
        std::size_t at_ = 0;
        std::size_t line_ = 1;
        std::size_t line_start_ = 0;
    };

    void nested_group(std::size_t at, std::size_t open) {
        std::size_t line = 0, column = 0;
        Place(text_).move_to(open, line, column);
        add(at, "'[' inside the group opened at column " + std::to_string(column));
    }

    // Checks the group whose "[" stands at `position` and moves `position`
    // past its "]", to a "[" inside it (which opens the next group), or to the
    // end of a text that never closes it.
    void check_group(std::size_t& position) {
        const std::size_t open = position;
        const std::size_t size = text_.size();
        std::size_t i = open + 1;
        if (i < size && text_[i] == ']') {
            add(open, "an empty group '[]'");
            position = i + 1;
            return;
        }
        if (i < size && text_[i] == ' ') {
            add(i, "a space after '['");
            while (i < size && text_[i] == ' ') ++i;
        }
        std::size_t spaces = 0;  // in a row, since the last number
        for (;;) {
            if (i >= size) {
                add(open, "'[' is not closed by ']'");
                position = size;
                return;
            }
            const char c = text_[i];
            if (c == ']') {
                if (spaces > 0) add(i - 1, "a space before ']'");
                position = i + 1;
                return;
            }
            if (c == '[') {
                nested_group(i, open);
                position = i;
                return;
            }
            if (c == ' ') {
                if (++spaces == 2) add(i, "two spaces in a row");
                ++i;
                continue;
            }
            i = check_number(i);
            spaces = 0;
        }
    }

    // One number of a group, from `start` up to the next space or bracket,
    // with at most one fault: its first character that is not a hex digit,
    // or else its length. Gives the offset after it.
    std::size_t check_number(std::size_t start) {
        std::size_t i = start;
        bool digits = true;
        for (; i < text_.size() && text_[i] != ' ' && text_[i] != ']' && text_[i] != '['; ++i) {
            const char c = text_[i];
            if (is_hex_digit(c) || !digits) continue;
            digits = false;
            if (std::isalnum(static_cast<unsigned char>(c))) {
                add(i, describe(i, true) + " is not a hex digit");
            } else {
                add(i, describe(i, true) + " in a group, which holds two-digit hex numbers separated by single spaces");
            }
        }
        if (digits && i - start == 2) {
            sources_.push_back(start);
        } else if (digits) {
            add(start, "'" + std::string(text_.substr(start, i - start)) + "' is not a two-digit hex number");
        }
        return i;
    }

    // The character at `offset` as a message names it (codec/charset.h): a
    // foreign one as it was typed, one outside groups through the table, and
    // one inside a group (which the table never sees) by its own value.
    std::string describe(std::size_t offset, bool in_group) const {
        const auto foreign = std::lower_bound(foreign_.begin(), foreign_.end(), offset,
                                              [](const ForeignCharacter& f, std::size_t at) { return f.offset < at; });
        if (foreign != foreign_.end() && foreign->offset == offset) return describe_character(foreign->code_point);
        const char c = text_[offset];
        const std::optional<char32_t> shown =
            in_group ? static_cast<char32_t>(static_cast<unsigned char>(c)) : table_.unicode_of(c);
        if (!shown) {
            char name[64];
            std::snprintf(name, sizeof name, "the character of byte %02X, which the table leaves out,",
                          static_cast<unsigned>(table_.byte_of(c)));
            return name;
        }
        return describe_character(*shown);
    }

    std::string_view text_;
    const CharacterTable& table_;
    std::span<const ForeignCharacter> foreign_;
    std::vector<TextFault> faults_;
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

TextCheck check_text_strict(std::string_view text, EndCodeRule end_code, const CharacterTable& table) {
    return check_text_strict(text, {}, end_code, table);
}

TextCheck check_text_strict(const Utf8Decoded& typed, EndCodeRule end_code, const CharacterTable& table) {
    return check_text_strict(typed.bytes, typed.foreign, end_code, table);
}

TextCheck check_text_strict(std::string_view text, std::span<const ForeignCharacter> foreign, EndCodeRule end_code,
                            const CharacterTable& table) {
    Checker checker(text, table, foreign);
    checker.check_form();
    if (checker.has_faults() || end_code == EndCodeRule::kNotChecked) return checker.result();

    const std::string no_end_code = "the text does not end with the end code [02]";
    if (text.empty()) {
        checker.add(0, no_end_code);
        return checker.result();
    }

    const std::vector<std::uint8_t> bytes = encode_text(text, table);
    const std::vector<std::size_t>& sources = checker.sources();
    const auto size = static_cast<std::int32_t>(bytes.size());
    const std::int32_t taken = decoded_length(bytes);
    if (taken == size) return checker.result();

    if (taken > size) {
        // The decode ran past the last byte: either there is no end code at the
        // end, or the last 02 went to the command before it.
        if (bytes.back() == kEndCode) {
            checker.add(sources.back(),
                        "this 02 is taken as part of the command before it, so the entry has no end code");
        } else {
            checker.add(text.size(), no_end_code);
        }
        return checker.result();
    }
    const auto next = static_cast<std::size_t>(taken);
    if (taken >= kEntryByteLimit) {
        checker.add(sources[next],
                    "the entry is longer than the " + std::to_string(kEntryByteLimit) + " bytes a decode takes");
    } else {
        checker.add(sources[next], "text after the end code [02] that ends the entry");
    }
    return checker.result();
}

bool text_has_end_code(std::string_view text, const CharacterTable& table) {
    const std::vector<std::uint8_t> bytes = encode_text(text, table);
    return !bytes.empty() && decoded_length(bytes) <= static_cast<std::int32_t>(bytes.size());
}

namespace {

void append_fault(std::string& text, const TextFault& f) {
    if (!text.empty()) text += kTextFaultSeparator;
    text += "line " + std::to_string(f.line) + ", column " + std::to_string(f.column) + ": " + f.reason;
}

}  // namespace

std::string format_text_check(const TextCheck& check) {
    if (check.ok) return "ok";
    std::string text;
    for (const TextFault& f : check.faults) append_fault(text, f);
    return text;
}

std::string format_foreign_characters(const Utf8Decoded& typed, const CharacterTable& table) {
    if (typed.foreign.empty()) return {};
    std::string text;
    for (const TextFault& f : check_text_strict(typed, EndCodeRule::kNotChecked, table).faults) {
        const bool foreign = std::any_of(typed.foreign.begin(), typed.foreign.end(),
                                         [&](const ForeignCharacter& c) { return c.offset == f.offset; });
        if (foreign) append_fault(text, f);
    }
    return text;
}

}  // namespace stonehaven
