// Moving a grown text into the expanded area's free space: where it goes, which
// records follow it, which bytes change (and which do not), the space a moved
// text gives back, the refusals, and undo of the whole move.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "codec/text_decoder.h"
#include "core/test_image.h"
#include "document/rom_document.h"
#include "rom/free_space.h"
#include "rom/relocation.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Image = std::vector<std::uint8_t>;

std::int32_t record_location(int index) { return kTptFirstRecord + index * kTptRecordSize; }

std::int32_t record_address(const Image& image, int index) {
    const auto p = static_cast<std::size_t>(record_location(index) + kTptAddressField);
    return static_cast<std::int32_t>(std::uint32_t{image[p]} | (std::uint32_t{image[p + 1]} << 8) |
                                     (std::uint32_t{image[p + 2]} << 16) | (std::uint32_t{image[p + 3]} << 24));
}

void set_record_address(Image& image, int index, std::int32_t address) {
    const auto p = static_cast<std::size_t>(record_location(index) + kTptAddressField);
    const auto a = static_cast<std::uint32_t>(address);
    for (std::size_t i = 0; i < 4; ++i) image[p + i] = static_cast<std::uint8_t>((a >> (8 * i)) & 0xFF);
}

void put(Image& image, std::int64_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

// n bytes: printable characters and a final end code.
Bytes text_of(std::size_t n) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < n; ++i) bytes.push_back(static_cast<std::uint8_t>(0x51 + i % 26));
    bytes.push_back(0x02);
    return bytes;
}

// Marks block `index` as used by something other than a pointed-at text.
void spoil_block(Image& image, std::int32_t index) { image[std::size_t(block_file_offset(index))] = 0x01; }

// An image opened as a document on the pointer-table listing.
struct Doc {
    testing::TestImage file;
    RomDocument document;

    explicit Doc(const Image& image, bool journal = false, int mode = kListingPointerTable) {
        file = testing::open_test_image(image);
        file.image.reset();
        DocumentOptions options;
        options.journal = journal;
        document.set_options(options);
        const DocumentOpen opened = document.open(file.path.string(), ImageAccess::kWrite);
        EXPECT_TRUE(opened.ok) << opened.message;
        document.set_listing(static_cast<Listing>(mode));
        document.rebuild();
    }
    Image bytes() const { return testing::read_file_bytes(file.path); }
    // Apply with relocation on, and overwrites prevented or not.
    void relocate_longer(bool prevent_overwrites) {
        DocumentOptions options = document.options();
        options.prevent_overwrites = prevent_overwrites;
        options.relocate = true;
        document.set_options(options);
    }
    RelocationResult relocate(std::int32_t row, const Bytes& text) {
        return relocate_entry(*document.image(), document.table(), row, text, document.codec());
    }
    // The row that shows TPT record `index`.
    std::int32_t row_of_record(int index) const {
        for (std::int32_t r = 0; r < document.table().entry_count; ++r) {
            if (document.table()[r].location == record_location(index)) return r;
        }
        ADD_FAILURE() << "record " << index << " is not listed";
        return 0;
    }
};

// `before` with the text at `offset` and every record that held `old_address`
// pointing at the text's new address.
Image expected_after(Image before, std::int32_t old_address, std::int64_t offset, const Bytes& text) {
    put(before, offset, text);
    const Image original = before;
    for (int r = 0; r < kTptRecordCount; ++r) {
        if (record_address(original, r) == old_address)
            set_record_address(before, r, file_offset_to_snes(static_cast<std::int32_t>(offset)));
    }
    return before;
}

struct SizeCase {
    std::size_t bytes;
    std::int32_t blocks;
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.bytes << " bytes"; }
};

class RelocateSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The text goes to $F0:0000; only its bytes and the address fields change; the
// map then holds its blocks and the next text goes right behind them.
TEST_P(RelocateSizeTest, TakesTheLowestBlocksAndChangesNothingElse) {
    const SizeCase& c = GetParam();
    const Image before = sample::build_sample_image(true);
    Doc doc(before);
    const std::int32_t row = doc.row_of_record(40);
    const std::int32_t old_address = doc.document.table()[row].snes_address;

    const RelocationResult moved = doc.relocate(row, text_of(c.bytes));
    ASSERT_EQ(moved.outcome, RelocationOutcome::kRelocated) << moved.message;
    EXPECT_EQ(moved.new_address, 0xF00000);
    EXPECT_EQ(moved.old_address, old_address);
    EXPECT_FALSE(moved.space_returned);
    EXPECT_EQ(doc.document.table()[row].snes_address, 0xF00000);
    const Image after = doc.bytes();
    EXPECT_EQ(after, expected_after(before, old_address, kExpandedAreaOffset, text_of(c.bytes)));

    const FreeSpaceMap map = build_free_space_map(*doc.document.image(), doc.document.codec());
    EXPECT_EQ(map.text_blocks, c.blocks);
    EXPECT_EQ(map.free_blocks, kExpandedBlockCount - c.blocks);
    EXPECT_EQ(map.blocks[0].line, row + 1);

    const std::int32_t next = doc.row_of_record(41);
    const RelocationResult second = doc.relocate(next, text_of(10));
    ASSERT_EQ(second.outcome, RelocationOutcome::kRelocated);
    EXPECT_EQ(second.new_address, 0xF00000 + c.blocks * kFreeBlockSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RelocateSizeTest,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{255, 1}, SizeCase{256, 1}, SizeCase{257, 2},
                                           SizeCase{4000, 16}));

// Bank $F0 has only its last two blocks free: a two-block text takes them, a
// three-block text goes to $F1:0000 rather than across the bank boundary.
TEST(RelocateTest, NeverCrossesABankBoundary) {
    Image before = sample::build_sample_image(true);
    for (std::int32_t b = 0; b < kBlocksPerBank - 2; ++b) spoil_block(before, b);
    Doc doc(before);
    const RelocationResult three = doc.relocate(doc.row_of_record(60), text_of(600));
    ASSERT_EQ(three.outcome, RelocationOutcome::kRelocated);
    EXPECT_EQ(three.new_address, 0xF10000);
    const RelocationResult two = doc.relocate(doc.row_of_record(61), text_of(300));
    ASSERT_EQ(two.outcome, RelocationOutcome::kRelocated);
    EXPECT_EQ(two.new_address, 0xF0FE00);
}

// Three records share a text: all three follow it, the table rows too, and
// their sprite and movement bytes stay.
TEST(RelocateTest, RepointsEveryRecordOfASharedText) {
    Image before = sample::build_sample_image(true);
    const std::int32_t shared = record_address(before, 100);
    set_record_address(before, 300, shared);
    set_record_address(before, 500, shared);
    std::vector<int> holders;
    for (int r = 0; r < kTptRecordCount; ++r) {
        if (record_address(before, r) == shared) holders.push_back(r);
    }
    ASSERT_GE(holders.size(), 3u);

    Doc doc(before);
    const std::int32_t row = doc.row_of_record(300);
    const RelocationResult moved = doc.relocate(row, text_of(700));
    ASSERT_EQ(moved.outcome, RelocationOutcome::kRelocated);
    EXPECT_EQ(moved.records_repointed, static_cast<std::int32_t>(holders.size()));
    ASSERT_EQ(moved.rows_repointed.size(), holders.size());
    for (const int r : holders) EXPECT_EQ(doc.document.table()[doc.row_of_record(r)].snes_address, 0xF00000);
    EXPECT_EQ(doc.bytes(), expected_after(before, shared, kExpandedAreaOffset, text_of(700)));
    EXPECT_EQ(describe_relocation(moved),
              "relocated to $F00000; " + std::to_string(holders.size()) + " records point there");
}

// A text in the expanded area that moves again returns its bytes to the pattern
// first, so its blocks are free for the next text.
TEST(RelocateTest, AMovedTextGivesItsSpaceBack) {
    const Image fresh = sample::build_sample_image(true);
    Doc doc(fresh);
    const std::int32_t first = doc.row_of_record(70);
    ASSERT_EQ(doc.relocate(first, text_of(300)).new_address, 0xF00000);                  // blocks 0 and 1
    ASSERT_EQ(doc.relocate(doc.row_of_record(71), text_of(100)).new_address, 0xF00200);  // block 2
    const Image before = doc.bytes();

    const RelocationResult again = doc.relocate(first, text_of(700));
    ASSERT_EQ(again.outcome, RelocationOutcome::kRelocated);
    EXPECT_TRUE(again.space_returned);
    EXPECT_EQ(again.new_address, 0xF00300);
    // Blocks 0 and 1 hold the pattern again; the rest is the new text and its record.
    Image expected = expected_after(before, 0xF00000, block_file_offset(3), text_of(700));
    std::copy(fresh.begin() + kExpandedAreaOffset, fresh.begin() + kExpandedAreaOffset + 300,
              expected.begin() + kExpandedAreaOffset);
    EXPECT_EQ(doc.bytes(), expected);

    const FreeSpaceMap map = build_free_space_map(*doc.document.image(), doc.document.codec());
    EXPECT_EQ(map.blocks[0].state, BlockState::kFree);
    EXPECT_EQ(map.blocks[1].state, BlockState::kFree);
    EXPECT_EQ(doc.relocate(doc.row_of_record(72), text_of(400)).new_address, 0xF00000);
}

// The planner keeps its map up to date move by move: after moves that take
// blocks, give blocks back, find no room and sit beside an in-place write, it
// is the map of the image the planned write makes.
TEST(RelocationPlannerTest, ItsMapAfterSeveralMovesIsTheMapOfTheWrittenImage) {
    Doc doc(sample::build_sample_image(true));
    const std::int32_t a = doc.row_of_record(70), b = doc.row_of_record(71), c = doc.row_of_record(72);
    ASSERT_EQ(doc.relocate(a, text_of(300)).new_address, 0xF00000);  // blocks 0 and 1
    ASSERT_EQ(doc.relocate(b, text_of(100)).new_address, 0xF00200);  // block 2
    ASSERT_EQ(doc.relocate(c, text_of(600)).new_address, 0xF00300);  // blocks 3 to 5
    const std::int32_t d = doc.row_of_record(73);
    RomImage& image = *doc.document.image();
    CodecState& codec = doc.document.codec();
    auto address = [&](std::int32_t row) { return doc.document.table()[row].snes_address; };
    auto size = [&](std::int32_t row) {
        return entry_byte_count(image.view(), snes_to_file_offset(address(row)), codec);
    };

    RelocationPlanner planner(image, codec);
    WriteRequest request;
    request.what = "moves";
    // c is written in place, as long as before: its blocks stay taken.
    Bytes in_place = text_of(600);
    in_place[0] = 0x60;
    request.ranges.push_back({snes_to_file_offset(address(c)), in_place});
    planner.note_in_place(snes_to_file_offset(address(c)), in_place.size());
    const std::vector<std::pair<std::int32_t, std::size_t>> moves = {
        {a, 900},    // gives blocks 0 and 1 back, takes 6 to 9
        {d, 400},    // takes the returned blocks 0 and 1
        {b, 70000},  // larger than a bank: no room, block 2 stays b's
    };
    for (const auto& [row, bytes] : moves) {
        SCOPED_TRACE(::testing::Message() << "row " << row << ", " << bytes << " bytes");
        const RelocationPlanner::Move move = planner.plan(address(row), size(row), text_of(bytes), request.ranges);
        EXPECT_EQ(move.ok, bytes < 70000);
    }
    ASSERT_TRUE(image.write(request).ok);

    const FreeSpaceMap& planned = planner.map();
    const FreeSpaceMap built = build_free_space_map(image, codec);
    ASSERT_EQ(planned.blocks.size(), built.blocks.size());
    for (std::size_t i = 0; i < built.blocks.size(); ++i) {
        EXPECT_EQ(planned.blocks[i].state, built.blocks[i].state) << "block " << i;
    }
    auto totals = [](const FreeSpaceMap& m) {
        return std::tie(m.free_blocks, m.text_blocks, m.used_blocks, m.largest_run_blocks, m.largest_run_address,
                        m.bank_free);
    };
    EXPECT_EQ(totals(planned), totals(built));
    for (const std::int32_t block : {0, 1, 2, 3, 6}) {
        EXPECT_EQ(built.blocks[std::size_t(block)].state, BlockState::kText) << "block " << block;
    }
}

// A grown text may land on its own returned blocks again.
TEST(RelocateTest, ReturnedSpaceCanTakeTheSameTextAgain) {
    Doc doc(sample::build_sample_image(true));
    const std::int32_t row = doc.row_of_record(80);
    ASSERT_EQ(doc.relocate(row, text_of(200)).new_address, 0xF00000);
    const RelocationResult again = doc.relocate(row, text_of(500));
    ASSERT_EQ(again.outcome, RelocationOutcome::kRelocated);
    EXPECT_TRUE(again.space_returned);
    EXPECT_EQ(again.new_address, 0xF00000);
    const Image after = doc.bytes();
    const Bytes text = text_of(500);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), after.begin() + kExpandedAreaOffset));
    EXPECT_EQ(after[std::size_t(kExpandedAreaOffset + 500)], 0x00);
    EXPECT_EQ(after[std::size_t(block_file_offset(2) - 1)], 0x02);
}

// Another record pointing into the old bytes keeps them where they are.
TEST(RelocateTest, SpaceAnotherRecordPointsIntoStays) {
    Doc doc(sample::build_sample_image(true));
    const std::int32_t row = doc.row_of_record(90);
    ASSERT_EQ(doc.relocate(row, text_of(300)).new_address, 0xF00000);
    WriteRequest point;
    point.what = "point a record into the moved text";
    point.ranges = {{record_location(95) + kTptAddressField, {0x10, 0x00, 0xF0, 0x00}}};  // $F0:0010
    ASSERT_TRUE(doc.document.image()->write(point).ok);
    const Image before = doc.bytes();

    const RelocationResult again = doc.relocate(row, text_of(600));
    ASSERT_EQ(again.outcome, RelocationOutcome::kRelocated);
    EXPECT_FALSE(again.space_returned);
    EXPECT_EQ(again.new_address, 0xF00200);
    EXPECT_EQ(doc.bytes(), expected_after(before, 0xF00000, block_file_offset(2), text_of(600)));
}

struct RefusalCase {
    const char* name;
    bool expanded;
    std::int32_t free_from;  // blocks free_from .. free_to - 1 stay free, the rest are spoiled (-1: all free)
    std::int32_t free_to;
    int mode;
    std::size_t bytes;
    RelocationOutcome outcome;
    const char* message;  // a part of the message
    friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }
};

class RelocateRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RelocateRefusalTest, WritesNothing) {
    const RefusalCase& c = GetParam();
    Image before = sample::build_sample_image(c.expanded);
    if (c.free_from >= 0) {
        for (std::int32_t b = 0; b < kExpandedBlockCount; ++b) {
            if (b < c.free_from || b >= c.free_to) spoil_block(before, b);
        }
    }
    Doc doc(before, false, c.mode);
    const RelocationResult result =
        doc.relocate(c.mode == kListingPointerTable ? doc.row_of_record(120) : 5, text_of(c.bytes));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    EXPECT_EQ(doc.bytes(), before);
}

using R = RelocationOutcome;
const RefusalCase kRefusals[] = {
    {"NotExpanded", false, -1, 0, kListingPointerTable, 300, R::kNotExpanded, "expand it first: Tools > Expand ROM"},
    {"NoRunLargeEnough", true, 5, 7, kListingPointerTable, 600, R::kNoRoom,
     "needs 600 bytes of free space inside one bank, but the largest free run is 512 bytes, at $F00500"},
    {"NothingFree", true, 0, 0, kListingPointerTable, 10, R::kNoRoom, "no free block is left"},
    {"LargerThanABank", true, -1, 0, kListingPointerTable, 65537, R::kNoRoom, "needs 65537 bytes"},
    {"RawListingRow", true, -1, 0, kListingRawText, 300, R::kNotPointerRow, "pointer-table listing"},
    {"ExpandedListingRow", true, -1, 0, kListingExpanded, 300, R::kNotPointerRow, "pointer-table listing"},
};
INSTANTIATE_TEST_SUITE_P(Refusals, RelocateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// One undo takes the text, the returned space and every record back.
TEST(RelocateTest, UndoRestoresTheImageByteForByte) {
    Image image = sample::build_sample_image(true);
    const std::int32_t shared = record_address(image, 200);
    set_record_address(image, 201, shared);
    Doc doc(image, true);
    const std::int32_t row = doc.row_of_record(200);
    ASSERT_EQ(doc.relocate(row, text_of(300)).outcome, RelocationOutcome::kRelocated);
    const Image before = doc.bytes();
    doc.document.rebuild();

    const RelocationResult again = doc.relocate(row, text_of(900));
    ASSERT_EQ(again.outcome, RelocationOutcome::kRelocated);
    ASSERT_TRUE(again.space_returned);
    const Image after = doc.bytes();
    // Its own blocks given back, the grown text starts where it started.
    EXPECT_EQ(again.new_address, 0xF00000);
    const JournalGroup& group = doc.document.image()->history().groups.back().group;
    EXPECT_EQ(group.what, "relocate line " + std::to_string(row + 1) + " of the pointer table to $F00000");
    EXPECT_EQ(group.data_value("old-address"), "$F00000");
    EXPECT_EQ(group.data_value("records"), "2");

    ASSERT_EQ(doc.document.undo().status, TurnStatus::kDone);
    EXPECT_EQ(doc.bytes(), before);
    ASSERT_EQ(doc.document.redo().status, TurnStatus::kDone);
    EXPECT_EQ(doc.bytes(), after);
}

// Apply with relocation on: what fits is written in place, a longer text on a
// pointer-table row moves whatever Prevent Overwrites says, and other rows
// follow Prevent Overwrites.
TEST(ApplyRelocatingTest, MovesOnlyLongerPointerTableTexts) {
    const Image before = sample::build_sample_image(true);
    for (const bool prevent : {true, false}) {
        SCOPED_TRACE(prevent ? "prevent overwrites" : "allow overwrites");
        Doc doc(before);
        doc.relocate_longer(prevent);
        const std::int32_t row = doc.row_of_record(150);
        const std::int32_t address = doc.document.table()[row].snes_address;
        const std::int32_t offset = snes_to_file_offset(address);

        const RelocationResult fits = doc.document.apply_text(row, "Hi[02]");
        EXPECT_EQ(fits.outcome, RelocationOutcome::kWrittenInPlace);
        EXPECT_EQ(fits.new_address, address);
        Image expected = before;
        put(expected, offset, {0x78, 0x99, 0x02});
        EXPECT_EQ(doc.bytes(), expected);

        const std::string longer(fits.old_size + 20, 'x');
        const RelocationResult moved = doc.document.apply_text(row, longer + "[02]");
        ASSERT_EQ(moved.outcome, RelocationOutcome::kRelocated) << moved.message;
        EXPECT_EQ(moved.new_address, 0xF00000);
        EXPECT_EQ(moved.new_size, fits.old_size + 21);

        EXPECT_EQ(doc.document.apply_text(row, "A [ B").outcome, RelocationOutcome::kBracketError);
    }
}

TEST(ApplyRelocatingTest, RowsThatCannotMoveFollowPreventOverwrites) {
    const Image before = sample::build_sample_image(true);
    for (const bool prevent : {true, false}) {
        SCOPED_TRACE(prevent ? "prevent overwrites" : "allow overwrites");
        Doc doc(before, false, kListingRawText);
        doc.relocate_longer(prevent);
        const std::int32_t offset = snes_to_file_offset(doc.document.table()[3].snes_address);
        const std::int32_t old_size = entry_byte_count(doc.document.image()->view(), offset, doc.document.codec());

        const RelocationResult result = doc.document.apply_text(3, std::string(old_size + 1, 'x') + "[02]");
        Image expected = before;
        if (prevent) {
            EXPECT_EQ(result.outcome, RelocationOutcome::kTooLarge);
        } else {
            EXPECT_EQ(result.outcome, RelocationOutcome::kWrittenInPlace);
            Bytes written(std::size_t(old_size + 1), 'x' + 0x30);
            written.push_back(0x02);
            put(expected, offset, written);
        }
        EXPECT_EQ(doc.bytes(), expected);
    }
}

// Packed bytes are what is measured: bytes no longer than the old entry stay.
TEST(ApplyRelocatingTest, MeasuresTheBytesToWrite) {
    const Image before = sample::build_sample_image(true);
    Doc doc(before);
    const std::int32_t row = doc.row_of_record(160);
    const std::int32_t offset = snes_to_file_offset(doc.document.table()[row].snes_address);
    const std::int32_t old_size = entry_byte_count(doc.document.image()->view(), offset, doc.document.codec());

    const RelocationResult same = apply_relocating(*doc.document.image(), doc.document.table(), row,
                                                   text_of(std::size_t(old_size)), true, doc.document.codec(), "apply");
    EXPECT_EQ(same.outcome, RelocationOutcome::kWrittenInPlace);
    const RelocationResult one_more =
        apply_relocating(*doc.document.image(), doc.document.table(), row, text_of(std::size_t(old_size) + 1), true,
                         doc.document.codec(), "apply");
    EXPECT_EQ(one_more.outcome, RelocationOutcome::kRelocated);
}

}  // namespace
}  // namespace stonehaven
