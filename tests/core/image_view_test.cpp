// The image's bytes read from memory: the view RomImage keeps of its file (reads
// past the end, the image's own writes, changes made by another program, blocks
// that cannot be read) and the decoder and listings over it and over bytes in
// memory, which must give what a decode that tests for the end at every byte
// gives on every entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "codec/byte_source.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "core/test_image.h"
#include "image/rom_image.h"
#include "platform/platform_file.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/listing_dump.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::fresh_temp_dir;

std::unique_ptr<RomImage> open_image(const std::string& path, ImageAccess access, bool journal = false) {
    RomImage::OpenResult opened = RomImage::open(path, access, journal);
    EXPECT_TRUE(opened.image != nullptr) << opened.message;
    return std::move(opened.image);
}

std::string write_image(const Bytes& bytes, const std::string& name = "image.smc") {
    const std::string path = (fresh_temp_dir() / name).string();
    EXPECT_TRUE(sample::write_image(path, bytes));
    return path;
}

Bytes view_bytes(const RomImage& image, std::int64_t offset, std::size_t count) {
    const std::span<const std::uint8_t> got = image.view().bytes(offset, count);
    return {got.begin(), got.end()};
}

// Another program's change: its own stream, written and closed.
void write_outside(const std::string& path, std::int64_t offset, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, static_cast<long>(offset), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// Long enough for a view checked just before to read its blocks again even
// when the file's times did not move (they move once a clock tick).
void let_a_moment_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

// Long enough for the file's times to lie well behind the clock, so that only a
// change of its stamp tells a change.
void let_the_file_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

// --- Reads past the end ----------------------------------------------------

TEST(ImageView, GivesOnlyTheBytesInsideTheFile) {
    Bytes image(0x20010);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = write_image(image);
    const auto rom = open_image(path, ImageAccess::kRead);
    const auto size = static_cast<std::int64_t>(image.size());
    struct Case {
        const char* what;
        std::int64_t offset;
        std::size_t count;
        std::size_t expected;  // bytes given, from image[offset] on
    };
    const Case cases[] = {
        {"inside", 0x100, 32, 32},
        {"across a block boundary", 0xFFF0, 64, 64},
        {"up to the end", size - 16, 16, 16},
        {"running past the end", size - 2, 10, 2},
        {"at the end", size, 1, 0},
        {"past the end", size + 100, 4, 0},
        {"before the start", -1, 4, 0},
        {"nothing asked", 0x10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes got = view_bytes(*rom, c.offset, c.count);
        ASSERT_EQ(got.size(), c.expected);
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], image[static_cast<std::size_t>(c.offset) + i]);
    }
    EXPECT_EQ(rom->view().size(), size);
}

// The image's own read gives the bytes of a range inside the file, or an error
// that says why: no byte of it is ever made up.
TEST(ImageRead, GivesTheBytesInsideTheFileOrSaysWhyNot) {
    Bytes image(0x1000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 3);
    const auto rom = open_image(write_image(image), ImageAccess::kRead);
    const ImageSize size = rom->size();
    ASSERT_TRUE(size.ok) << size.error;
    EXPECT_EQ(size.bytes, 0x1000);
    struct Case {
        const char* what;
        std::int64_t offset;
        std::size_t count;
        bool ok;
        const char* error;  // a piece of it
    };
    const Case cases[] = {
        {"inside", 0x10, 4, true, ""},
        {"up to the end", 0xFF0, 16, true, ""},
        {"nothing asked", 0x20, 0, true, ""},
        {"running past the end", 0xFFE, 4, false, "ends at 0x1000"},
        {"past the end", 0x2000, 1, false, "ends at 0x2000"},
        {"before the start", -1, 2, false, "outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageRead read = rom->read(c.offset, c.count);
        EXPECT_EQ(read.ok, c.ok) << read.error;
        if (c.ok) {
            EXPECT_EQ(read.bytes,
                      Bytes(image.begin() + c.offset, image.begin() + c.offset + static_cast<std::ptrdiff_t>(c.count)));
        } else {
            EXPECT_TRUE(read.bytes.empty());
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        }
    }
    const ImageState state = rom->state();
    EXPECT_TRUE(state.known()) << state.error;
    EXPECT_EQ(state.size, 0x1000);
}

// A file cut behind the view's back reads as ending early, which is no failed
// read: the view counts only reads the system refused.
TEST(ImageView, ACutFileIsNoFailedRead) {
    const std::string path = write_image(Bytes(0x30000, 0x50));
    const auto rom = open_image(path, ImageAccess::kRead);
    const ImageView& view = rom->view();  // still of 0x30000 bytes, none read
    const ViewReads reads(view);
    ASSERT_EQ(::truncate(path.c_str(), 0x100), 0);
    const std::span<const std::uint8_t> cut = view.bytes(0x20000, 4);
    EXPECT_EQ(Bytes(cut.begin(), cut.end()), Bytes(4, 0xFF));
    EXPECT_FALSE(reads.failed());
    EXPECT_EQ(reads.error(), "");
    // The next view reads the file as it is now.
    EXPECT_EQ(rom->view().size(), 0x100);
    EXPECT_EQ(view_bytes(*rom, 0xFE, 4), Bytes(2, 0x50));
}

TEST(ImageView, ReadsPastTheEndShowAsFF) {
    sample::ImageBuilder builder(0x20000, 0x00);
    builder.bytes(0x1FFFE, {0x78, 0x95});
    const std::string path = write_image(builder.image());
    const auto rom = open_image(path, ImageAccess::kRead);
    EXPECT_EQ(render_codes_only(rom->view(), 0x1FFFE, 5), "[78 95 FF FF FF]");
    EXPECT_EQ(render_codes_only(rom->view(), -4, 2), "[FF FF]");
}

// --- The decoder over the view and over memory, against a reference --------

// The reference decode reads the entry from a copy of the image that ends just
// short of the decoder's longest reach from the entry's start, so that it goes
// through the reader that tests for the end at every byte; the view and the
// bytes in memory mostly go through the one that need not. No decode reads as
// far as the copy's end.
constexpr std::int64_t kReferenceReach = kEntryByteLimit + 15;

MemoryBytes reference_source(std::span<const std::uint8_t> image, std::int32_t offset) {
    const auto end =
        std::clamp<std::int64_t>(std::int64_t{offset} + kReferenceReach, 0, static_cast<std::int64_t>(image.size()));
    return MemoryBytes(image.first(static_cast<std::size_t>(end)));
}

struct DecodeResult {
    DecodedText decoded;
    CodecFlags flags;
};

void expect_same(const DecodeResult& reference, const DecodeResult& got, const std::string& what) {
    EXPECT_EQ(got.decoded.text, reference.decoded.text) << what;
    EXPECT_EQ(got.decoded.byte_count, reference.decoded.byte_count) << what;
    EXPECT_EQ(got.decoded.interpreter_text, reference.decoded.interpreter_text) << what;
    EXPECT_EQ(got.flags.first_token, reference.flags.first_token) << what;
    EXPECT_EQ(got.flags.last_code_described, reference.flags.last_code_described) << what;
}

DecodeResult decode_one(const ByteSource& source, std::int32_t offset, const DecodeOptions& options,
                        CodecState& codec) {
    DecodeResult r;
    r.decoded = decode(source, offset, options, codec);
    r.flags = codec.flags;
    return r;
}

// Every way the entry is decoded: both renderings, with and without
// interpretation, cut at the edit box's buffer, at a list row and not at all.
std::vector<std::pair<std::string, DecodeOptions>> every_decode() {
    std::vector<std::pair<std::string, DecodeOptions>> all;
    for (const CodeRendering codes : {CodeRendering::kOmitted, CodeRendering::kBrackets}) {
        for (const bool interpret : {false, true}) {
            for (const std::size_t cut : {kTextBufferSize - 1, kWholeText, std::size_t{0}, kListRowLength}) {
                const std::string name = std::string(codes == CodeRendering::kBrackets ? " brackets" : " plain") +
                                         (interpret ? " interpreted" : "") + " cut " + std::to_string(cut);
                all.push_back({name, {codes, interpret, cut}});
            }
        }
    }
    return all;
}

// Decodes the entry at `offset` every way, by the reference and from each
// source, with codec states that have seen the same decodes before (the flag
// that carries over is compared too), and checks the count-only decode and the
// codes-only view alike.
void expect_same_decodes(std::span<const std::uint8_t> image, const std::vector<const ByteSource*>& sources,
                         std::int32_t offset, CodecState& reference_codec, std::vector<CodecState*>& codecs,
                         const std::string& what) {
    const MemoryBytes reference = reference_source(image, offset);
    for (const auto& [name, options] : every_decode()) {
        const DecodeResult expected = decode_one(reference, offset, options, reference_codec);
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const DecodeResult got = decode_one(*sources[s], offset, options, *codecs[s]);
            expect_same(expected, got, what + name + " source " + std::to_string(s));
        }
    }
    const DecodeResult bracketed = decode_one(reference, offset, {}, reference_codec);
    const std::string codes = render_codes_only(reference, offset, bracketed.decoded.byte_count);
    for (std::size_t s = 0; s < sources.size(); ++s) {
        CodecState& codec = *codecs[s];
        EXPECT_EQ(entry_byte_count(*sources[s], offset, codec), bracketed.decoded.byte_count) << what;
        EXPECT_EQ(codec.flags.first_token, bracketed.flags.first_token) << what;
        EXPECT_EQ(codec.flags.last_code_described, bracketed.flags.last_code_described) << what;
        EXPECT_EQ(render_codes_only(*sources[s], offset, bracketed.decoded.byte_count), codes) << what;
    }
}

// One image read three ways: by the reference, through the view RomImage keeps
// of its file and from memory (the caller's bytes, which must outlive this),
// each with a codec state of its own.
struct ThreeReaders {
    explicit ThreeReaders(const Bytes& image, const std::string& name = "image.smc")
        : bytes(image), rom(open_image(write_image(image, name), ImageAccess::kRead)), memory(image) {}
    ThreeReaders(const ThreeReaders&) = delete;
    ThreeReaders& operator=(const ThreeReaders&) = delete;

    // The image's dictionary in every codec state.
    void load_dictionary() {
        for (CodecState* codec : {&reference_codec, &view_codec, &memory_codec})
            load_text_dictionary(rom->view(), codec->dictionary);
    }

    std::span<const std::uint8_t> bytes;
    std::unique_ptr<RomImage> rom;
    const MemoryBytes memory;
    CodecState reference_codec;
    CodecState view_codec;
    CodecState memory_codec;
    const std::vector<const ByteSource*> sources{&rom->view(), &memory};  // each checked against the reference
    std::vector<CodecState*> codecs{&view_codec, &memory_codec};          // in step with sources
};

// The same, on the three readers of one image.
void expect_same_decodes(ThreeReaders& readers, std::int32_t offset, const std::string& what) {
    expect_same_decodes(readers.bytes, readers.sources, offset, readers.reference_codec, readers.codecs, what);
}

struct ListingCase {
    const char* name;
    bool expanded_image;
    int mode;
};

class ViewListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ViewListing, GivesWhatTheReferenceGivesOnEveryEntry) {
    const ListingCase& param = GetParam();
    const Bytes image = sample::build_sample_image(param.expanded_image);
    ThreeReaders readers(image);
    readers.load_dictionary();
    const std::vector<const ByteSource*>& sources = readers.sources;
    std::vector<CodecState*>& codecs = readers.codecs;
    CodecState& reference_codec = readers.reference_codec;

    // The table from memory is the one the view must give.
    auto memory_table = std::make_unique<EntryTable>();
    build_entry_table(readers.memory, param.mode, *memory_table, reference_codec);
    ASSERT_GT(memory_table->entry_count, 0);
    for (std::size_t s = 0; s < sources.size(); ++s) {
        auto table = std::make_unique<EntryTable>();
        build_entry_table(*sources[s], param.mode, *table, *codecs[s]);
        ASSERT_EQ(table->entry_count, memory_table->entry_count);
        EXPECT_EQ(table->cut, memory_table->cut);
        for (std::int32_t r = 0; r < kEntryCapacity; ++r) {
            const TextEntry& a = (*memory_table)[r];
            const TextEntry& b = (*table)[r];
            ASSERT_TRUE(a.location == b.location && a.snes_address == b.snes_address && a.sprite == b.sprite &&
                        a.movement == b.movement)
                << "row " << r;
        }
        EXPECT_EQ(codecs[s]->flags.first_token, reference_codec.flags.first_token);
        EXPECT_EQ(codecs[s]->flags.last_code_described, reference_codec.flags.last_code_described);
    }

    // Each row by the reference: its text, its list row and its line of the dump.
    const EntryTable& table = *memory_table;
    std::vector<std::string> bracket_texts;
    std::string expected_dump;
    for (std::int32_t r = 0; r < table.entry_count; ++r) {
        const std::int32_t offset = snes_to_file_offset(table[r].snes_address);
        const std::string what = "row " + std::to_string(r);
        expect_same_decodes(readers, offset, what);
        const MemoryBytes reference = reference_source(readers.bytes, offset);
        const std::string row =
            decode(reference, offset, {.codes = CodeRendering::kOmitted, .max_length = kListRowLength}, reference_codec)
                .text;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            EXPECT_EQ(entry_row_text(*sources[s], table[r], *codecs[s]), row) << what;
        }
        bracket_texts.push_back(decode(reference, offset, {}, reference_codec).text);
        expected_dump += bracket_texts.back() + "\n";
        if (::testing::Test::HasFailure()) return;  // one entry's failures are enough to read
    }

    for (const std::string needle : {"the", "[1c", "[02]", "no such text"}) {
        std::string wanted = needle;
        for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::int32_t start : {-1, 0, table.entry_count / 2, table.entry_count - 1}) {
            std::int32_t expected = -1;
            for (std::int32_t r = std::max(start + 1, 0); r < table.entry_count && expected < 0; ++r) {
                std::string text = bracket_texts[static_cast<std::size_t>(r)];
                for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (text.find(wanted) != std::string::npos) expected = r;
            }
            for (std::size_t s = 0; s < sources.size(); ++s) {
                EXPECT_EQ(find_next_entry(*sources[s], table, *codecs[s], start, needle), expected)
                    << needle << " after " << start;
            }
        }
    }

    EXPECT_FALSE(expected_dump.empty());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        EXPECT_EQ(listing_dump_text(*sources[s], table, *codecs[s]), expected_dump);
    }
}

INSTANTIATE_TEST_SUITE_P(SampleImages, ViewListing,
                         ::testing::Values(ListingCase{"PointerTable", false, kListingPointerTable},
                                           ListingCase{"RawText", false, kListingRawText},
                                           ListingCase{"ExpandedPointerTable", true, kListingPointerTable},
                                           ListingCase{"ExpandedRawText", true, kListingRawText},
                                           ListingCase{"Expanded", true, kListingExpanded}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Entries the sample image does not hold: cut by the end of the file (where a
// command's sub-code or arguments are missing and what was read only to choose
// a row is given back), at offsets outside the file, and longer than the byte
// limit in the middle of it.
TEST(ViewDecoder, GivesWhatTheReferenceGivesAtTheEdges) {
    constexpr std::int32_t kSize = 0x100000;  // holds the dictionary region
    struct Case {
        const char* what;
        Bytes bytes;  // placed so that they end the file (or at kMiddle)
        bool in_middle;
    };
    constexpr std::int32_t kMiddle = 0x8000;
    Bytes long_text = sample::game_bytes(std::string(4100, 'a'));
    long_text.push_back(0x02);
    Bytes long_codes(4100, 0x00);
    long_codes.push_back(0x02);
    Bytes text_and_menu = sample::game_bytes("Pick one");
    text_and_menu.insert(text_and_menu.end(), {0x19, 0x55, 0x15, 0x03, 0x1C, 0x99});
    const Case cases[] = {
        {"characters running off the end", sample::game_bytes("Hello there, traveller"), false},
        {"a dictionary reference as the last byte", {0x55, 0x15}, false},
        {"a code with sub-codes as the last byte", {0x55, 0x1C}, false},
        {"the menu code as the last byte", {0x55, 0x19}, false},
        {"a selector missing", {0x55, 0x18, 0x01}, false},
        {"arguments cut off", {0x55, 0x06, 0x01, 0x02}, false},
        {"an unlisted sub-code, then the end", {0x55, 0x19, 0x55}, false},
        {"an unlisted selector, then the end", {0x19, 0x10, 0x07}, false},
        {"characters up to the byte limit", long_text, true},
        {"codes up to the byte limit", long_codes, true},
        {"text, the menu code and undescribed codes", text_and_menu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample::ImageBuilder builder(kSize, 0x00);
        builder.dictionary({"the ", "shop", "forest"});
        const std::int32_t offset = c.in_middle ? kMiddle : kSize - static_cast<std::int32_t>(c.bytes.size());
        builder.bytes(offset, c.bytes);
        ThreeReaders readers(builder.image());
        readers.load_dictionary();
        for (const std::int32_t at : {offset, offset + 1, kSize - 1}) {
            expect_same_decodes(readers, at, "at " + std::to_string(at));
        }
    }
    // Offsets outside the file read as FF throughout.
    sample::ImageBuilder builder(kSize, 0x00);
    ThreeReaders readers(builder.image(), "outside.smc");
    for (const std::int32_t at : {-1, -0x10000, kSize, kSize + 100}) {
        expect_same_decodes(readers, at, "at " + std::to_string(at));
    }
}

// --- The image's own writes -------------------------------------------------

struct OwnWriteCase {
    const char* what;
    WriteRequest request;
    std::int64_t probe;  // where to look afterwards
    std::size_t length;
};

TEST(ImageView, SeesEveryWriteOfTheImageAndItsUndoAndRedo) {
    constexpr std::size_t kSize = 0x30000;
    Bytes original(kSize);
    for (std::size_t i = 0; i < kSize; ++i) original[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const OwnWriteCase cases[] = {
        {"a range inside", {"inside", {{0x1000, {1, 2, 3}}}, -1, {}, false, {}}, 0x1000, 3},
        {"a range across a block boundary", {"across", {{0xFFFE, {9, 8, 7, 6}}}, -1, {}, false, {}}, 0xFFFE, 4},
        {"ranges in two blocks", {"two", {{0x10, {5}}, {0x20010, {6, 6}}}, -1, {}, false, {}}, 0x20010, 2},
        {"the image grown", {"grow", {}, kSize + 8, Bytes(8, 0x42), false, {}}, kSize - 4, 12},
        {"the image cut", {"cut", {}, kSize - 0x100, {}, false, {}}, kSize - 0x104, 0x104},
    };
    for (const OwnWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_image(original);
        const auto rom = open_image(path, ImageAccess::kWrite, true);
        // The view has read the blocks before the write.
        view_bytes(*rom, 0, kSize);
        const Bytes before = view_bytes(*rom, c.probe, c.length);
        ASSERT_TRUE(rom->write(c.request).ok);
        const Bytes on_disk = testing::read_file_bytes(path);
        const auto expected = [&](const Bytes& file) {
            const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(c.probe), file.size());
            const std::size_t to = std::min(file.size(), from + c.length);
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from),
                         file.begin() + static_cast<std::ptrdiff_t>(to));
        };
        EXPECT_EQ(view_bytes(*rom, c.probe, c.length), expected(on_disk));
        EXPECT_EQ(rom->view().size(), static_cast<std::int64_t>(on_disk.size()));
        ASSERT_EQ(rom->undo().status, TurnStatus::kDone);
        EXPECT_EQ(view_bytes(*rom, c.probe, c.length), before);
        EXPECT_EQ(rom->view().size(), static_cast<std::int64_t>(kSize));
        ASSERT_EQ(rom->redo().status, TurnStatus::kDone);
        EXPECT_EQ(view_bytes(*rom, c.probe, c.length), expected(testing::read_file_bytes(path)));
    }
}

TEST(ImageView, SeesTheExpansion) {
    const std::string path = write_image(sample::build_sample_image(false));
    const auto rom = open_image(path, ImageAccess::kWrite, true);
    view_bytes(*rom, 0, 0x10000);
    ASSERT_TRUE(rom->expand(static_cast<std::uint32_t>(expanded_rom_size), "expand").ok);
    const Bytes on_disk = testing::read_file_bytes(path);
    EXPECT_EQ(rom->view().size(), static_cast<std::int64_t>(on_disk.size()));
    EXPECT_EQ(view_bytes(*rom, 0x300200, 64), Bytes(on_disk.begin() + 0x300200, on_disk.begin() + 0x300240));
    ASSERT_EQ(rom->undo().status, TurnStatus::kDone);
    EXPECT_EQ(rom->view().size(), 0x300200);
}

// --- Changes made by another program ----------------------------------------

struct OutsideCase {
    const char* what;
    bool settle_first;  // the file's times lie well behind the clock before the view reads it
    ImageAccess access;
};

class ImageViewOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(ImageViewOutside, SeesBytesChangedInPlace) {
    const OutsideCase& c = GetParam();
    const std::string path = write_image(Bytes(0x30000, 0x50));
    if (c.settle_first) let_the_file_settle();
    const auto rom = open_image(path, c.access);
    ASSERT_EQ(view_bytes(*rom, 0x12345, 3), Bytes(3, 0x50));
    write_outside(path, 0x12345, {0x61, 0x62, 0x63});
    if (!c.settle_first) let_a_moment_pass();
    EXPECT_EQ(view_bytes(*rom, 0x12345, 3), (Bytes{0x61, 0x62, 0x63}));
    // And the decoder reads them: "123" then FF... as codes.
    CodecState codec;
    EXPECT_EQ(decode(rom->view(), 0x12345, {.codes = CodeRendering::kOmitted}, codec).text.substr(0, 4), "123 ");
}

TEST_P(ImageViewOutside, SeesTheFileGrownAndCut) {
    const OutsideCase& c = GetParam();
    const std::string path = write_image(Bytes(0x20000, 0x50));
    if (c.settle_first) let_the_file_settle();
    const auto rom = open_image(path, c.access);
    ASSERT_EQ(rom->view().size(), 0x20000);
    view_bytes(*rom, 0, 0x20000);
    write_outside(path, 0x20000, {1, 2, 3, 4});
    EXPECT_EQ(rom->view().size(), 0x20004);
    EXPECT_EQ(view_bytes(*rom, 0x1FFFF, 8), (Bytes{0x50, 1, 2, 3, 4}));
    ASSERT_EQ(::truncate(path.c_str(), 0x10000), 0);
    EXPECT_EQ(rom->view().size(), 0x10000);
    EXPECT_TRUE(view_bytes(*rom, 0x10000, 4).empty());
    EXPECT_EQ(render_codes_only(rom->view(), 0xFFFE, 4), "[50 50 FF FF]");
}

INSTANTIATE_TEST_SUITE_P(Images, ImageViewOutside,
                         ::testing::Values(OutsideCase{"JustWrittenRead", false, ImageAccess::kRead},
                                           OutsideCase{"SettledRead", true, ImageAccess::kRead},
                                           OutsideCase{"JustWrittenWrite", false, ImageAccess::kWrite}),
                         [](const auto& case_info) { return std::string(case_info.param.what); });

TEST(ImageView, KeepsAnOutsideChangeUnderTheImagesOwnWrite) {
    const std::string path = write_image(Bytes(0x30000, 0x50));
    const auto rom = open_image(path, ImageAccess::kWrite);
    view_bytes(*rom, 0, 0x30000);
    write_outside(path, 0x100, {0x70});
    let_a_moment_pass();
    WriteRequest request;
    request.what = "own";
    request.ranges.push_back({0x200, {0x71}});
    ASSERT_TRUE(rom->write(request).ok);
    EXPECT_EQ(view_bytes(*rom, 0x100, 1), Bytes{0x70});
    EXPECT_EQ(view_bytes(*rom, 0x200, 1), Bytes{0x71});
}

}  // namespace
}  // namespace stonehaven
