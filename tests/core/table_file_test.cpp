// The table file: its entries for the sample image, the syntax of every line,
// decoding entries with nothing but the table, and dictionaries with empty,
// full, odd and unprintable slots.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "core/test_image.h"
#include "exchange/table_file.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sample::ImageBuilder;

const Bytes& sample_image() {
    static const Bytes image = sample::build_sample_image();
    return image;
}

// One line of a table: its key bytes and its text (UTF-8, as in the file).
struct TableLine {
    Bytes key;
    bool end_token = false;
    std::string text;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case does not count: the table writes upper case
}

// "HEX=TEXT" or "/HEX=TEXT"; nothing when the line is anything else.
std::optional<TableLine> parse_line(const std::string& line) {
    TableLine parsed;
    std::size_t i = 0;
    if (i < line.size() && line[i] == '/') {
        parsed.end_token = true;
        ++i;
    }
    const std::size_t equals = line.find('=', i);
    if (equals == std::string::npos || equals == i || (equals - i) % 2 != 0) return std::nullopt;
    for (; i < equals; i += 2) {
        const int high = hex_value(line[i]), low = hex_value(line[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        parsed.key.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    parsed.text = line.substr(equals + 1);
    return parsed;
}

// The table's lines; every line ends in LF, none holds CR.
std::vector<std::string> split_lines(const std::string& table) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line has no line end";
            lines.push_back(table.substr(start));
            break;
        }
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<TableLine> parse_table(const std::string& table) {
    std::vector<TableLine> parsed;
    for (const std::string& line : split_lines(table)) {
        const auto entry = parse_line(line);
        EXPECT_TRUE(entry.has_value()) << "not HEX=TEXT: \"" << line << "\"";
        if (entry) parsed.push_back(*entry);
    }
    return parsed;
}

// A reader that knows only the table: at each position the longest key that
// matches wins; an end token's text ends the decode. Nothing when some byte
// matches no key or the bytes run out first.
std::optional<std::string> decode_with_table(const std::vector<TableLine>& table, const Bytes& bytes) {
    std::map<Bytes, const TableLine*> keys;
    std::size_t longest = 0;
    for (const TableLine& line : table) {
        keys.emplace(line.key, &line);  // the first of two equal keys would win
        longest = std::max(longest, line.key.size());
    }
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const TableLine* match = nullptr;
        for (std::size_t length = std::min(longest, bytes.size() - i); length > 0 && !match; --length) {
            const auto found = keys.find(Bytes(bytes.begin() + i, bytes.begin() + i + length));
            if (found != keys.end()) match = found->second;
        }
        if (!match) return std::nullopt;
        text += match->text;
        i += match->key.size();
        if (match->end_token) return text;
    }
    return std::nullopt;
}

// Whether the entry is only printable bytes and dictionary references, ended by
// its end code.
bool only_characters_and_references(const Bytes& entry) {
    if (entry.empty() || entry.back() != 0x02) return false;
    for (std::size_t i = 0; i + 1 < entry.size(); ++i) {
        const int byte_class = classify_byte(entry[i]);
        if (byte_class == kControlCode) return false;
        if (byte_class == kDictionaryRef) ++i;  // its slot number may be any byte
    }
    return true;
}

class SampleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = testing::open_test_image(sample_image());
        load_text_dictionary(image_.view(), codec_->dictionary);
        table_ = make_table_file(codec_->dictionary);
    }

    testing::TestImage image_;
    std::unique_ptr<CodecState> codec_ = std::make_unique<CodecState>();
    std::string table_;
};

TEST_F(SampleTableTest, HoldsEveryCharacterSlotAndCodeOnce) {
    ASSERT_FALSE(table_.empty());
    EXPECT_NE(table_.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
    EXPECT_EQ(table_.find('\r'), std::string::npos);
    const std::vector<TableLine> lines = parse_table(table_);

    int printable = 0, references = 0, codes = 0, end_tokens = 0;
    std::set<Bytes> keys;
    for (const TableLine& line : lines) {
        SCOPED_TRACE(line.text);
        EXPECT_TRUE(keys.insert(line.key).second) << "a key given twice";
        if (line.end_token) {
            ++end_tokens;
            EXPECT_EQ(line.key, Bytes{0x02});
            EXPECT_EQ(line.text, "[02]");
        } else if (line.key.size() == 2) {
            ++references;
            const std::size_t slot = TextDictionary::slot_index(line.key[0], line.key[1]);
            ASSERT_GE(line.key[0], 0x15);
            ASSERT_LE(line.key[0], 0x17);
            EXPECT_NE(slot, 0u);
            EXPECT_EQ(line.text, game_text_to_utf8(codec_->dictionary.slot(slot)));
        } else {
            ASSERT_EQ(line.key.size(), 1u);
            const std::uint8_t b = line.key[0];
            EXPECT_NE(classify_byte(b), kDictionaryRef);
            if (classify_byte(b) == kPrintable) {
                ++printable;
                EXPECT_EQ(line.text, std::string(1, static_cast<char>(b - 0x30)));
            } else {
                ++codes;
                char group[5];
                std::snprintf(group, sizeof group, "[%02X]", b);
                EXPECT_EQ(line.text, group);
            }
        }
    }
    std::size_t filled_slots = 0;
    for (std::size_t slot = 0; slot < kDictionarySlots; ++slot) filled_slots += !codec_->dictionary.slot(slot).empty();

    EXPECT_EQ(printable, 0xAA - 0x50 + 1);
    EXPECT_EQ(static_cast<std::size_t>(references), filled_slots);
    EXPECT_EQ(codes, 256 - 91 - 3 - 1);
    EXPECT_EQ(end_tokens, 1);
}

TEST_F(SampleTableTest, LinesAreExactlyAsWritten) {
    const std::vector<std::string> lines = split_lines(table_);
    const std::set<std::string> all(lines.begin(), lines.end());
    for (const std::string expected :
         {"50= ", "71=A", "9C=l", "AA=z", "8B=[", "8D=]", "00=[00]", "14=[14]", "18=[18]", "4F=[4F]", "AB=[AB]",
          "FF=[FF]", "/02=[02]", "1503=the ", "17FF=Lantern Ford Ferry Docks"}) {
        EXPECT_TRUE(all.count(expected)) << expected;
    }
    for (const std::string absent : {"02=[02]", "15=[15]", "16=[16]", "17=[17]", "1500="})
        EXPECT_FALSE(all.count(absent)) << absent;
}

TEST_F(SampleTableTest, SingleBytesComeFirstInAscendingOrder) {
    std::vector<Bytes> keys;
    for (const TableLine& line : parse_table(table_)) keys.push_back(line.key);
    ASSERT_FALSE(keys.empty());
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Bytes& before = keys[i - 1];
        const Bytes& after = keys[i];
        const bool in_order = before.size() < after.size() || (before.size() == after.size() && before < after);
        EXPECT_TRUE(in_order) << "line " << i + 1;
    }
}

TEST_F(SampleTableTest, DecodesEntriesOfCharactersAndReferencesToTheirPlainText) {
    const std::vector<TableLine> table = parse_table(table_);
    auto listing = std::make_unique<EntryTable>();
    build_entry_table(image_.view(), kListingRawText, *listing, *codec_);
    ASSERT_GT(listing->entry_count, 0);

    int decoded = 0, with_references = 0;
    for (std::int32_t row = 0; row < listing->entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset((*listing)[row].snes_address);
        const DecodedText decoded_entry = decode(image_.view(), offset, {.codes = CodeRendering::kOmitted}, *codec_);
        const std::string& plain = decoded_entry.text;
        const Bytes entry(sample_image().begin() + offset, sample_image().begin() + offset + decoded_entry.byte_count);
        if (!only_characters_and_references(entry)) continue;
        SCOPED_TRACE(plain);
        ++decoded;
        with_references += std::any_of(entry.begin(), entry.end() - 1,
                                       [](std::uint8_t b) { return classify_byte(b) == kDictionaryRef; });
        const auto text = decode_with_table(table, entry);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, game_text_to_utf8(plain) + "[02]");
    }
    // The sample must hold such entries, some of them compressed, or this
    // test shows nothing.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(with_references, 0);
}

TEST(TableFile, SlotsAreWrittenAsTheDictionaryHoldsThem) {
    // Strings the builder stores as characters + 0x30; the slots after them hold "?".
    const std::vector<std::string> strings{
        "",                    // slot 1: empty
        std::string(24, 'q'),  // slot 2: a full slot
        "[03]x",               // slot 3: brackets
        "A",                   // slot 4: the text of byte 71 too
        "H\ne",                // slot 5: a line feed
        "\xE9",                // slot 6: e acute
        " x ",                 // slot 7: spaces at both ends
        "=\x7F\xFF",           // slot 8: "=", DEL and y diaeresis
    };
    auto rom = testing::open_test_image(ImageBuilder(0x100000).dictionary(strings).image());
    TextDictionary dictionary;
    load_text_dictionary(rom.view(), dictionary);
    ASSERT_EQ(dictionary.slot(2).size(), kDictionaryStringMax);

    const std::vector<std::string> lines = split_lines(make_table_file(dictionary));
    const auto position = [&](const std::string& line) -> std::ptrdiff_t {
        const auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : found - lines.begin();
    };

    struct Case {
        const char* name;
        std::string line;
        bool present;
    };
    const Case cases[] = {
        {"the empty slot 0", "1500=", false},
        {"an empty slot", "1501=", false},
        {"a full slot", "1502=" + std::string(24, 'q'), true},
        {"brackets as they stand", "1503=[03]x", true},
        {"a text that a byte has too", "1504=A", true},
        {"a line break cannot stand on a line", "1505=H\ne", false},
        {"Latin-1 as UTF-8", "1506=\xC3\xA9", true},
        {"spaces kept", "1507= x ", true},
        {"only the first \"=\" separates", "1508==\x7F\xC3\xBF", true},
        {"the filler of the remaining slots", "17FF=?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(position(c.line) >= 0, c.present) << c.line;
    }
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("1501", 0), 0u) << "the empty slot has a line";
        EXPECT_NE(line.rfind("1505", 0), 0u) << "the slot with a line feed has a line";
    }
    // Where two keys give "A", the byte comes first.
    ASSERT_GE(position("71=A"), 0);
    EXPECT_LT(position("71=A"), position("1504=A"));
    // Every line, the odd ones included, still reads as HEX=TEXT.
    for (const std::string& line : lines) EXPECT_TRUE(parse_line(line).has_value()) << line;
}

}  // namespace
}  // namespace stonehaven
