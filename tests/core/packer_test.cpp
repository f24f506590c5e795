// The packing encoder: which dictionary strings it uses and where, that its
// parse is the cheapest, and that on the sample's listings the packed bytes
// decode to the text that was packed and are never longer than the entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/byte_reader.h"
#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "core/test_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;

void set_slot(TextDictionary& dictionary, std::size_t slot, std::string_view s) {
    dictionary.slots[slot].fill('\0');
    std::copy(s.begin(), s.end(), dictionary.slots[slot].begin());
}

// The bracket text that the decoder makes of `bytes` followed by an end code
// (so that a decode never runs on into the end of the bytes).
std::string decode_bytes(Bytes bytes, const TextDictionary& dictionary) {
    bytes.push_back(0x02);
    auto codec = std::make_unique<CodecState>();
    codec->dictionary = dictionary;
    return decode(MemoryBytes(bytes), 0, {}, *codec).text;
}

TEST(PackText, SmallCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::string>> slots;
        std::string text;
        std::int32_t size;  // -1 for a bracket mismatch
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty text", {{1, "the "}}, "", 0, {}},
        {"exactly one slot's string", {{5, "the "}}, "the ", 2, {0x15, 0x05}},
        {"slot 256 is 16 00", {{256, "Lantern"}}, "Lantern", 2, {0x16, 0x00}},
        {"slot 511 is 16 FF", {{511, "Lantern"}}, "Lantern", 2, {0x16, 0xFF}},
        {"slot 512 is 17 00", {{512, "Lantern"}}, "Lantern", 2, {0x17, 0x00}},
        {"slot 767 is 17 FF", {{767, "Lantern Ford Ferry Docks"}}, "Lantern Ford Ferry Docks", 2, {0x17, 0xFF}},
        {"a string in the middle of a run",
         {{3, "the "}},
         "At the inn",
         8,
         {0x71, 0xA4, 0x50, 0x15, 0x03, 0x99, 0x9E, 0x9E}},
        {"the same string twice takes the lower slot", {{300, "the "}, {10, "the "}}, "the ", 2, {0x15, 0x0A}},
        // Taking the longest string at each position gives "abcd" + 4 characters,
        // 6 bytes; three characters + "defgh" is 5.
        {"greedy loses", {{1, "abcd"}, {2, "defgh"}}, "abcdefgh", 5, {0x91, 0x92, 0x93, 0x15, 0x02}},
        // Two references ("abc" twice) and one reference with two characters are
        // both 4 bytes: the one with fewer references wins.
        {"equal bytes, fewer references", {{1, "abc"}, {2, "bcab"}}, "abcabc", 4, {0x91, 0x15, 0x02, 0x93}},
        {"two characters stay plain", {{1, "ab"}}, "ab", 2, {0x91, 0x92}},
        {"a string with a bracket is never used", {{1, "a]bc"}}, "a]bc[", 4, {0x91, 0x8D, 0x92, 0x93}},
        {"a character that is not itself", {{1, "xyz{"}}, "xyz{", 4, {0xA8, 0xA9, 0xAA, 0xAB}},
        {"a line break is not itself", {{1, "ab\r\n"}}, "ab\r\n", 4, {0x91, 0x92, 0x3D, 0x3A}},
        {"slot 0 is never used", {{0, "abcd"}}, "abcd", 4, {0x91, 0x92, 0x93, 0x94}},
        {"before, between and after groups",
         {{1, "Hello"}},
         "Hello[00]Hello[02]Hello",
         8,
         {0x15, 0x01, 0x00, 0x15, 0x01, 0x02, 0x15, 0x01}},
        {"a string never spans a group", {{1, "Hello"}}, "Hel[00]lo", 6, {0x78, 0x95, 0x9C, 0x00, 0x9C, 0x9F}},
        // 1D reads the byte behind it as a sub-code and takes 15: the reference
        // would become part of the command, so the first character stays plain.
        {"a code that would take the reference behind it",
         {{1, "abc"}},
         "[1D]abc[02]",
         5,
         {0x1D, 0x91, 0x92, 0x93, 0x02}},
        {"the same reference behind a code that leaves it", {{1, "abc"}}, "[03]abc[02]", 4, {0x03, 0x15, 0x01, 0x02}},
        {"groups as the plain encoder reads them",
         {{1, "abc"}},
         "[ 0  00 ][15 01]abc",
         6,
         {0x00, 0x00, 0x15, 0x01, 0x15, 0x01}},
        // The group ends at the first "]"; the second is a character before the run.
        {"a \"]\" after a group", {{1, "abc"}}, "[[00]]abc", 4, {0x00, 0x8D, 0x15, 0x01}},
        {"an unclosed group in a balanced text", {{1, "abc"}}, "]abc[00", 4, {0x8D, 0x15, 0x01, 0x00}},
        {"a \"[\" without \"]\"", {{1, "abc"}}, "abc[02", -1, {}},
        {"a \"]\" without \"[\"", {{1, "abc"}}, "abc]", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDictionary dictionary;
        for (const auto& [slot, s] : c.slots) set_slot(dictionary, slot, s);
        const DictionaryPacker packer(dictionary);

        const PackedText packed = pack_text(c.text, dictionary);
        EXPECT_EQ(packed.size, c.size);
        EXPECT_EQ(packed.bytes, c.bytes);
        EXPECT_EQ(measure_packed_text(c.text, dictionary), c.size);
        EXPECT_EQ(packer.measure(c.text), c.size);
        EXPECT_EQ(packer.pack(c.text).bytes, c.bytes);
        if (c.size < 0) continue;
        EXPECT_LE(c.size, measure_text(c.text));
        // Packing changes nothing that the decoder shows.
        EXPECT_EQ(decode_bytes(packed.bytes, dictionary), decode_bytes(encode_text(c.text), dictionary));
    }
}

TEST(PackText, PackableStrings) {
    EXPECT_TRUE(packable_string(" "));
    EXPECT_TRUE(packable_string("z"));
    EXPECT_TRUE(packable_string("Lantern Ford, 12!"));
    EXPECT_FALSE(packable_string(""));
    EXPECT_FALSE(packable_string("a[b"));
    EXPECT_FALSE(packable_string("a]b"));
    EXPECT_FALSE(packable_string("{ab"));        // 0x7B: written as a control code
    EXPECT_FALSE(packable_string("ab\x1F"));     // below space
    EXPECT_FALSE(packable_string("\xE9t\xE9"));  // Latin-1 letters wrap to control codes
}

// A packer made before a load keeps the strings it was made from.
TEST(PackText, APackerKeepsItsOwnCopy) {
    TextDictionary dictionary;
    set_slot(dictionary, 1, "the ");
    const DictionaryPacker packer(dictionary);
    set_slot(dictionary, 1, "xyz");
    EXPECT_EQ(packer.pack("the ").bytes, (Bytes{0x15, 0x01}));
    EXPECT_EQ(pack_text("the ", dictionary).bytes, (Bytes{0xA4, 0x98, 0x95, 0x50}));
}

// A long text of many overlapping candidates: the parse stays the cheapest
// that a plain search over all parses finds, checked on short pieces.
TEST(PackText, TheParseIsTheCheapest) {
    TextDictionary dictionary;
    const char* const strings[] = {"aba", "bab", "abab", "baba", "aab", "abb", "bba", "aaaa", "babab", "ab"};
    for (std::size_t i = 0; i < std::size(strings); ++i) set_slot(dictionary, i + 1, strings[i]);
    const DictionaryPacker packer(dictionary);

    // The cheapest (bytes, references) by trying every split, for texts of up to
    // 12 characters.
    auto cheapest = [&](const std::string& text) {
        std::vector<std::pair<int, int>> best(text.size() + 1, {1 << 20, 0});
        best[0] = {0, 0};
        for (std::size_t k = 0; k < text.size(); ++k) {
            best[k + 1] = std::min(best[k + 1], std::pair{best[k].first + 1, best[k].second});
            for (const char* s : strings) {
                const std::string_view piece(s);
                if (k + piece.size() <= text.size() && text.compare(k, piece.size(), piece) == 0) {
                    auto& to = best[k + piece.size()];
                    to = std::min(to, std::pair{best[k].first + 2, best[k].second + 1});
                }
            }
        }
        return best.back();
    };
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t length = 1 + round % 12;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            text.push_back((state >> 16) & 1 ? 'b' : 'a');
        }
        SCOPED_TRACE(text);
        const PackedText packed = packer.pack(text);
        int references = 0;
        for (std::size_t i = 0; i < packed.bytes.size(); ++i) {
            if (packed.bytes[i] == 0x15) {
                ++references;
                ++i;
            }
        }
        EXPECT_EQ(std::pair(packed.size, references), cheapest(text));
        EXPECT_EQ(decode_bytes(packed.bytes, dictionary), text + "[02]");
    }
}

// ---------------------------------------------------------------------------
// The sample's listings

using sample::build_sample_image;

// One entry as the decoder walks it: its bytes with every dictionary reference
// replaced by the game bytes of its string, and the slots it refers to.
struct EntryWalk {
    Bytes expanded;
    std::vector<std::size_t> slots;
};

EntryWalk walk_entry(const Bytes& image, std::int32_t offset, CodecState& codec) {
    EntryWalk walk;
    SpanReader reader(image, static_cast<std::size_t>(offset));
    const auto next = [&reader] {
        const int c = reader.get();
        return c == EOF ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(c);
    };
    std::int32_t count = 0;
    std::string ignored;
    while (count < kEntryByteLimit) {
        const std::size_t at = reader.at;
        const std::uint8_t b = next();
        const int byte_class = classify_byte(b);
        if (byte_class == kPrintable) {
            walk.expanded.push_back(b);
            count += 1;
        } else if (byte_class == kDictionaryRef) {
            const std::uint8_t d = next();
            const std::size_t slot = TextDictionary::slot_index(b, d);
            walk.slots.push_back(slot);
            for (const char c : codec.dictionary.slot(slot))
                walk.expanded.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) + 0x30));
            count += 2;
        } else {
            count += 1;
            const bool end =
                interpret_control_code_from(reader, b, ignored, count, CodeRendering::kOmitted, nullptr, codec);
            walk.expanded.insert(walk.expanded.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                                 image.begin() + static_cast<std::ptrdiff_t>(reader.at));
            if (end) break;
        }
    }
    return walk;
}

struct ListingCase {
    const char* name;
    int mode;
    bool expanded;
};

void PrintTo(const ListingCase& listing, std::ostream* out) { *out << listing.name; }

class PackSampleListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(PackSampleListing, PackedEntriesDecodeToTheirTextAndNeverGrow) {
    static const Bytes plain_image = build_sample_image(false);
    static const Bytes grown_image = build_sample_image(true);
    const Bytes& image = GetParam().expanded ? grown_image : plain_image;
    testing::TestImage file = testing::open_test_image(image);
    auto codec = std::make_unique<CodecState>();
    auto table = std::make_unique<EntryTable>();
    load_text_dictionary(file.view(), codec->dictionary);
    build_entry_table(file.view(), GetParam().mode, *table, *codec);
    ASSERT_GT(table->entry_count, 0);
    const DictionaryPacker packer(codec->dictionary);

    int checked = 0, packed_smaller = 0;
    for (std::int32_t row = 0; row < table->entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset((*table)[row].snes_address);
        const DecodedText decoded_entry = decode(file.view(), offset, {}, *codec);
        const std::string& text = decoded_entry.text;
        const std::int32_t byte_count = decoded_entry.byte_count;
        SCOPED_TRACE(text);
        const PackedText packed = packer.pack(text);
        ASSERT_GE(packed.size, 0);
        const std::string decoded = decode_bytes(packed.bytes, codec->dictionary);
        // The end code is the text's own, so the one decode_bytes adds is not read.
        EXPECT_EQ(decoded, decode_bytes(encode_text(text), codec->dictionary));

        // An entry whose text encodes back to its bytes, with each reference as
        // its string's characters: packing may choose those very references, so
        // it never needs more bytes than the entry has.
        const EntryWalk walk = walk_entry(image, offset, *codec);
        const bool references_usable = std::all_of(walk.slots.begin(), walk.slots.end(), [&](std::size_t slot) {
            return slot == 0 || packable_string(codec->dictionary.slot(slot));
        });
        if (!references_usable || encode_text(text) != walk.expanded) continue;
        ++checked;
        EXPECT_LE(packed.size, byte_count);
        packed_smaller += packed.size < measure_text(text);
        // Without the empty slot, which alone can stand between two groups, the
        // packed bytes decode to exactly the text.
        if (std::find(walk.slots.begin(), walk.slots.end(), 0u) == walk.slots.end()) {
            EXPECT_EQ(decoded, text);
        }
    }
    EXPECT_GT(checked, table->entry_count / 2);
    if (GetParam().mode != kListingExpanded) {
        EXPECT_GT(packed_smaller, 0);
    }
}

const ListingCase kListings[] = {
    {"pointer", kListingPointerTable, false},
    {"raw", kListingRawText, false},
    {"expanded", kListingExpanded, true},
};

INSTANTIATE_TEST_SUITE_P(Listings, PackSampleListing, ::testing::ValuesIn(kListings),
                         [](const auto& listing) { return std::string(listing.param.name); });

}  // namespace
}  // namespace stonehaven
