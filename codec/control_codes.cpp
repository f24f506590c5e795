#include "codec/control_codes.h"

#include <algorithm>

#include "codec/byte_reader.h"

namespace stonehaven {

namespace {

constexpr int N = kNoByte;
constexpr int ANY = kAnyOther;
using L = LayoutRole;

// The known commands. Length counts the bytes after the code byte (sub-code and
// selector included); fill lists, for each "%.2X" of the description in order,
// the argument byte a1..a6 that prints there; layout, where there is one, what
// the command does to the text window.
constexpr ControlCodeRow kTable[] = {
    // code  sub   sel  len  description                                      fill  layout
    {0x00, N, N, 0, "NEWLINE", {}, L::kLineBreak},
    {0x01, N, N, 0, "CLEAR WINDOW", {}, L::kWindowBreak},
    {0x02, N, N, 0, "END OF STRING", {}},
    {0x03, N, N, 0, "WAIT FOR USER - PROMPT", {}, L::kWindowBreak},
    {0x04, N, N, 2, "SET FLAG %.2X%.2X", {2, 1}},
    {0x05, N, N, 2, "CLEAR FLAG %.2X%.2X", {2, 1}},
    {0x06, N, N, 6, "IF FLAG %.2X%.2X IS SET GOTO %.2X%.2X%.2X%.2X", {2, 1, 6, 5, 4, 3}, L::kJump},
    {0x08, N, N, 4, "BRANCH TO %.2X%.2X%.2X%.2X", {4, 3, 2, 1}, L::kJump},
    {0x0A, N, N, 4, "GOTO %.2X%.2X%.2X%.2X", {4, 3, 2, 1}, L::kJump},
    {0x0D, N, N, 1, "SET VARIABLE TO %.2X", {1}},
    {0x10, N, N, 1, "PAUSE FOR %.2X", {1}},
    {0x13, N, N, 0, "WAIT FOR USER - NO PROMPT", {}, L::kWindowBreak},
    {0x14, N, N, 0, "WAIT FOR USER - BATTLE TEXT PROMPT", {}, L::kWindowBreak},
    {0x18, 0x00, N, 1, "CLOSE WINDOW IN BATTLE", {}, L::kWindowBreak},
    {0x18, 0x01, 0x01, 2, "OPEN MAIN WINDOW", {}},
    {0x18, 0x01, 0x0E, 2, "OPEN BATTLE WINDOW", {}},
    {0x18, 0x04, N, 1, "CLOSE WINDOW OUT OF BATTLE", {}, L::kWindowBreak},
    {0x18, 0x0A, N, 1, "OPEN MONEY WINDOW", {}},
    {0x18, 0x0B, N, 1, "CLOSE MONEY WINDOW", {}},
    {0x18, 0x0D, N, 1, "OPEN STATUS WINDOW", {}},
    {0x19, 0x10, 0x01, 2, "SELECT FIRST CHARACTER IN PARTY", {}},
    {0x19, ANY, N, 0, "MENU", {}},
    {0x1A, 0x0A, N, 1, "PHONE MENU", {}},
    {0x1B, 0x03, N, 5, "IF FALSE GOTO %.2X%.2X%.2X%.2X", {4, 3, 2, 1}, L::kJump},
    {0x1B, 0x04, N, 1, "PREPARE VARIABLE", {}},
    {0x1C, 0x01, N, 2, "PLAYER STAT %.2X", {1}, L::kNumber},
    {0x1C, 0x02, N, 2, "PLAYER NAME %.2X", {1}, L::kName},
    {0x1C, 0x03, N, 2, "DISPLAY CHARACTER %.2X", {1}, L::kCharacter},
    {0x1C, 0x04, N, 1, "DISPLAY HP/PP BOXES", {}},
    {0x1C, 0x05, N, 2, "ITEM NAME %.2X", {1}, L::kItem},
    {0x1C, 0x06, N, 2, "TELEPORT NAME %.2X", {1}, L::kTeleport},
    {0x1C, 0x08, N, 2, "TEXT IMG %.2X", {1}},
    {0x1C, 0x0A, N, 5, "NUMBER AMOUNT %.2X%.2X%.2X%.2X", {4, 3, 2, 1}, L::kNumber},
    {0x1C, 0x0D, N, 1, "SOURCE NAME", {}, L::kName},
    {0x1C, 0x0E, N, 1, "TARGET NAME", {}, L::kName},
    {0x1C, 0x0F, N, 1, "NUMERICAL AMOUNT", {}, L::kNumber},
    {0x1D, 0x01, N, 3, "TAKE ITEM %.2X FROM %.2X", {2, 1}},
    {0x1D, 0x08, N, 3, "ADD $%.2X%.2X", {2, 1}},
    {0x1D, 0x09, N, 3, "SUBTRACT $%.2X%.2X", {2, 1}},
    {0x1D, 0x0E, N, 3, "GIVE ITEM %.2X TO %.2X", {2, 1}},
    {0x1D, 0x14, N, 5, "CHECK IF PARTY HAS >= $%.2X%.2X%.2X%.2X", {4, 3, 2, 1}},
    {0x1D, 0x15, N, 3, "MULTIPLY PARTY SIZE AND %.2X%.2X", {2, 1}},
    {0x1E, 0x07, N, 3, "DECREASE %.2X'S CURRENT PP BY %.2X", {1, 2}},
    {0x1E, 0x08, N, 3, "CHANGE %.2X'S LEVEL TO %.2X", {1, 2}},
    {0x1E, 0x09, N, 6, "INCREASE %.2X'S EXP BY %.2X%.2X%.2X%.2X", {1, 5, 4, 3, 2}},
    {0x1E, 0x0A, N, 3, "INCREASE %.2X'S IQ BY %.2X", {1, 2}},
    {0x1E, 0x0B, N, 3, "INCREASE %.2X'S GUTS BY %.2X", {1, 2}},
    {0x1E, 0x0C, N, 3, "INCREASE %.2X'S SPEED BY %.2X", {1, 2}},
    {0x1E, 0x0D, N, 3, "INCREASE %.2X'S VITALITY BY %.2X", {1, 2}},
    {0x1E, 0x0E, N, 3, "INCREASE %.2X'S LUCK BY %.2X", {1, 2}},
    {0x1F, 0x00, N, 3, "PLAY MUSIC %.2X", {2}},
    {0x1F, 0x02, N, 2, "PLAY SOUND %.2X", {1}},
    {0x1F, 0x03, N, 1, "RELOAD MUSIC", {}},
    {0x1F, 0x11, N, 2, "ADD %.2X TO PARTY", {1}},
    {0x1F, 0x12, N, 2, "REMOVE %.2X FROM PARTY", {1}},
    {0x1F, 0x1A, N, 4, "MANIP CHAR %.2X%.2X WITH SPRITE %.2X", {2, 1, 3}},
    {0x1F, 0x1B, N, 3, "RESET CHAR %.2X%.2X", {2, 1}},
    {0x1F, 0x1C, N, 3, "DISPLAY SPRITE %.2X ABOVE CHAR %.2X", {2, 1}},
    {0x1F, 0x1D, N, 2, "RESET CHAR SPRITE %.2X", {1}},
    {0x1F, 0x1E, N, 4, "REMOVE SPRITE %.2X%.2X METHOD %.2X", {2, 1, 3}},
    {0x1F, 0x21, N, 2, "TELEPORT TO %.2X", {1}},
    {0x1F, 0x23, N, 3, "FIGHT ENEMY %.2X%.2X", {2, 1}},
    {0x1F, 0x30, N, 1, "REGULAR FONT", {}},
    {0x1F, 0x31, N, 1, "MR. PEBBLE FONT", {}},
    {0x1F, 0x41, N, 2, "SPECIAL EVENT %.2X", {1}},
    {0x1F, 0x52, N, 2, "NUMBER CHOOSER SIZE %.2X", {1}},
    {0x1F, 0x71, N, 3, "GIVE PSI %.2X TO %.2X", {2, 1}},
    {0x1F, 0xE1, N, 4, "CHANGE TO PALETTE %.2X%.2X", {2, 1}},
    {0x1F, 0xF0, N, 1, "RIDE BICYCLE", {}},
};

constexpr bool has_sub_code(std::uint8_t code) { return code >= 0x18 && code <= 0x1F; }

// Bytes of a row that select it (sub-code, selector) before its arguments.
constexpr int selector_bytes(const ControlCodeRow& row) {
    return (row.sub_code >= 0 ? 1 : 0) + (row.selector >= 0 ? 1 : 0);
}

constexpr int placeholder_count(std::string_view description) {
    int count = 0;
    for (std::size_t at = description.find("%.2X"); at != std::string_view::npos;
         at = description.find("%.2X", at + 4)) {
        ++count;
    }
    return count;
}

// Each row's fill names exactly its placeholders, only argument bytes the command
// covers, and the row is selected by bytes it covers itself (or, for "MENU", by
// a sub-code it gives back).
constexpr bool row_is_consistent(const ControlCodeRow& row) {
    const int arguments = row.length - selector_bytes(row);
    if (row.sub_code == kAnyOther) {
        if (row.length != 0 || row.selector != kNoByte) return false;
    } else if (arguments < 0 || arguments > 6) {
        return false;
    }
    if (has_sub_code(row.code) != (row.sub_code != kNoByte)) return false;
    const int placeholders = placeholder_count(row.description);
    for (int i = 0; i < 6; ++i) {
        const int a = row.fill[static_cast<std::size_t>(i)];
        if ((i < placeholders) != (a != 0)) return false;
        if (a > arguments) return false;
    }
    return true;
}

constexpr bool table_is_consistent() {
    for (const auto& row : kTable) {
        if (!row_is_consistent(row)) return false;
    }
    return true;
}
static_assert(table_is_consistent(), "control-code table row does not match its description");

// Rows by the bytes that select them, built at compile time: each entry is a
// position in kTable, or kNoRow. A sub-code whose rows are chosen by a further
// selector byte (18 01, 19 10) holds kBySelector + k instead, k being its list
// of rows by selector.
constexpr std::uint8_t kNoRow = 0xFF;
constexpr std::uint8_t kBySelector = 0xF0;
constexpr std::size_t kSelectorLists = 2;
static_assert(std::size(kTable) < kBySelector, "row positions must stay below the markers");

struct RowIndex {
    std::array<std::uint8_t, 256> by_code{};                     // 00..14 and the rest
    std::array<std::array<std::uint8_t, 256>, 8> by_sub_code{};  // 18..1F
    std::array<std::uint8_t, 8> any_other{};                     // 19 "MENU"
    std::array<std::array<std::uint8_t, 256>, kSelectorLists> by_selector{};
};

constexpr RowIndex build_row_index() {
    RowIndex index;
    index.by_code.fill(kNoRow);
    for (auto& family : index.by_sub_code) family.fill(kNoRow);
    index.any_other.fill(kNoRow);
    for (auto& list : index.by_selector) list.fill(kNoRow);
    std::size_t selector_lists = 0;
    for (std::size_t r = 0; r < std::size(kTable); ++r) {
        const ControlCodeRow& row = kTable[r];
        const auto position = static_cast<std::uint8_t>(r);
        if (!has_sub_code(row.code)) {
            index.by_code[row.code] = position;
            continue;
        }
        const std::size_t family = row.code - 0x18u;
        if (row.sub_code == kAnyOther) {
            index.any_other[family] = position;
            continue;
        }
        std::uint8_t& entry = index.by_sub_code[family][static_cast<std::size_t>(row.sub_code)];
        if (row.selector == kNoByte) {
            entry = position;
            continue;
        }
        if (entry == kNoRow) {
            // A sub-code's first row with a selector opens its list; more lists
            // than kSelectorLists make the index fail to compile.
            if (selector_lists == kSelectorLists) throw "too many sub-codes with a selector";
            entry = static_cast<std::uint8_t>(kBySelector + selector_lists++);
        }
        index.by_selector[entry - kBySelector][static_cast<std::size_t>(row.selector)] = position;
    }
    return index;
}

constexpr RowIndex kRowIndex = build_row_index();

const ControlCodeRow* row_at(std::uint8_t position) { return position == kNoRow ? nullptr : &kTable[position]; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends as much of `piece` as the text buffer has room for.
void append_bounded(std::string& text, std::string_view piece) {
    const std::size_t limit = kTextBufferSize - 1;
    if (text.size() >= limit) return;
    text.append(piece.substr(0, limit - text.size()));
}

std::string format_description(const ControlCodeRow& row, const std::uint8_t* arguments) {
    std::string line;
    line.reserve(row.description.size() + 8);
    std::size_t next_fill = 0;
    const std::string_view d = row.description;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d.compare(i, 4, "%.2X") == 0) {
            const std::uint8_t value = arguments[row.fill[next_fill++] - 1];
            line.push_back(kHexDigits[value >> 4]);
            line.push_back(kHexDigits[value & 0x0F]);
            i += 3;
        } else {
            line.push_back(d[i]);
        }
    }
    return line;
}

}  // namespace

std::span<const ControlCodeRow> control_code_table() { return kTable; }

namespace {

// Everything but the commonest case: reads the sub-code, selector and argument
// bytes, writes them and the interpreter piece. Kept out of line so that the
// common case pays for none of its set-up.
template <typename Reader>
[[gnu::noinline]] bool interpret_command(Reader& reader, std::uint8_t code, std::string& out_text,
                                         std::int32_t& byte_count, CodeRendering codes, BoundedText* interpreter,
                                         CodecState& codec) {
    // The bytes after the code byte, in file order. At most a sub-code, a
    // selector and six arguments are ever read.
    std::array<std::uint8_t, 8> bytes{};
    int read = 0;
    int from_file = 0;  // reads that got a byte; past the end the reader stays put
    auto next = [&] {
        const int c = reader.get();
        if (c != EOF) ++from_file;
        bytes[static_cast<std::size_t>(read++)] = c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
        return bytes[static_cast<std::size_t>(read - 1)];
    };

    const ControlCodeRow* row = nullptr;
    if (has_sub_code(code)) {
        const std::size_t family = code - 0x18u;
        const std::uint8_t sub_code = next();
        const std::uint8_t entry = kRowIndex.by_sub_code[family][sub_code];
        if (entry >= kBySelector && entry != kNoRow) {
            const std::uint8_t selector = next();
            row = row_at(kRowIndex.by_selector[entry - kBySelector][selector]);
        } else {
            row = row_at(entry != kNoRow ? entry : kRowIndex.any_other[family]);
        }
    } else {
        row = row_at(kRowIndex.by_code[code]);
    }

    const int length = row != nullptr ? row->length : 0;
    if (read > length) {
        // Give back what was read only to choose the row (an unlisted sub-code or
        // selector, or the sub-code of "MENU"): the decoder reads it next as a
        // byte of the stream. A described row covers every byte it was chosen by,
        // so this happens only for commands of length 0.
        const int kept_from_file = std::min(from_file, length);
        if (from_file > kept_from_file) reader.give_back(from_file - kept_from_file);
        read = length;
    }
    while (read < length) next();

    if (codes == CodeRendering::kBrackets) {
        for (int i = 0; i < length; ++i) {
            const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
            const char hex[3] = {' ', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
            append_bounded(out_text, {hex, 3});
        }
    }
    byte_count += length;

    const bool described = row != nullptr;
    if (interpreter != nullptr) {
        if (described) {
            if (!codec.flags.first_token) interpreter->append("\r\n");
            interpreter->append(format_description(*row, bytes.data() + selector_bytes(*row)));
        } else {
            if (!codec.flags.first_token && codec.flags.last_code_described) {
                interpreter->append("\r\n");
            }
            const char hex[3] = {kHexDigits[code >> 4], kHexDigits[code & 0x0F], ' '};
            interpreter->append({hex, 3});
        }
    }

    codec.flags.last_code_described = described ? 1 : 0;
    codec.flags.first_token = 0;
    return code == 0x02;
}

template <typename Reader>
bool interpret_with(Reader& reader, std::uint8_t code, std::string& out_text, std::int32_t& byte_count,
                    CodeRendering codes, BoundedText* interpreter, CodecState& codec) {
    // A code outside 18..1F whose command covers nothing (a run of 00 or of FF
    // bytes) reads nothing and, without interpretation, only sets the flags.
    if (interpreter == nullptr && !has_sub_code(code)) {
        const std::uint8_t position = kRowIndex.by_code[code];
        if (position == kNoRow || kTable[position].length == 0) {
            codec.flags.last_code_described = position != kNoRow ? 1 : 0;
            codec.flags.first_token = 0;
            return code == 0x02;
        }
    }
    return interpret_command(reader, code, out_text, byte_count, codes, interpreter, codec);
}

}  // namespace

bool interpret_control_code_from(SpanReader& reader, std::uint8_t code, std::string& out_text, std::int32_t& byte_count,
                                 CodeRendering codes, BoundedText* interpreter, CodecState& codec) {
    return interpret_with(reader, code, out_text, byte_count, codes, interpreter, codec);
}

bool interpret_control_code_from(FullSpanReader& reader, std::uint8_t code, std::string& out_text,
                                 std::int32_t& byte_count, CodeRendering codes, BoundedText* interpreter,
                                 CodecState& codec) {
    return interpret_with(reader, code, out_text, byte_count, codes, interpreter, codec);
}

namespace {

constexpr std::array<std::uint8_t, 256> build_plain_lengths() {
    std::array<std::uint8_t, 256> lengths{};
    for (std::size_t code = 0; code < 256; ++code) {
        const std::uint8_t position = kRowIndex.by_code[code];
        lengths[code] = position == kNoRow ? kUndescribedCode : static_cast<std::uint8_t>(kTable[position].length);
    }
    return lengths;
}

constexpr std::array<std::uint8_t, 256> kPlainLengths = build_plain_lengths();

constexpr SubCodeLengths build_sub_code_lengths() {
    SubCodeLengths lengths{};
    static_assert(kBySelector == kSelectorList && kSelectorLists <= 2, "selector lists are marked alike");
    for (std::size_t family = 0; family < 8; ++family) {
        for (std::size_t sub_code = 0; sub_code < 256; ++sub_code) {
            const std::uint8_t entry = kRowIndex.by_sub_code[family][sub_code];
            std::uint8_t& length = lengths.by_sub_code[family][sub_code];
            if (entry == kNoRow) {
                length = kRowIndex.any_other[family] != kNoRow ? kAnyOtherRow : kUndescribedCode;
            } else if (entry >= kBySelector) {
                length = entry;
            } else {
                length = static_cast<std::uint8_t>(kTable[entry].length);
            }
        }
    }
    for (std::size_t list = 0; list < kSelectorLists; ++list) {
        for (std::size_t selector = 0; selector < 256; ++selector) {
            const std::uint8_t row = kRowIndex.by_selector[list][selector];
            lengths.by_selector[list][selector] =
                row == kNoRow ? kUndescribedCode : static_cast<std::uint8_t>(kTable[row].length);
        }
    }
    return lengths;
}

constexpr SubCodeLengths kSubCodeLengths = build_sub_code_lengths();

}  // namespace

const std::uint8_t* command_lengths_without_sub_code() { return kPlainLengths.data(); }
const SubCodeLengths& sub_code_lengths() { return kSubCodeLengths; }

}  // namespace stonehaven
