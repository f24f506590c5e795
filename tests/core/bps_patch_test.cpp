// BPS patches: the numbers and the header as the format lays them out, every
// action on hand-made patches, the checks that refuse a patch before and after
// its actions, and the encoder's patches for assorted images.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "exchange/bps_patch.h"
#include "platform/crc32.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the view's own length, so no terminating zero gets into a patch; "BPS1" gives four bytes.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The left operand is taken by value and returned, so a chain of + keeps appending to one buffer
// instead of copying it at each step. The operands named in the call stay unchanged, which lets
// shared constants such as kSource and kGood be used in sums.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The format's numbers, written out here from its description: seven bits a
// byte, the last byte marked, one less for each further byte.
Bytes number(std::uint64_t value) {
    // Worked example: 128 has low bits 0 and leaves 1 after the shift, so 00 is written and the 1
    // drops to 0; the next round writes 80 and ends. 16511 leaves 128 after its first byte 7F,
    // which drops to 127 and closes as FF.
    Bytes bytes;
    for (;;) {
        const auto low = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            bytes.push_back(0x80 | low);
            return bytes;
        }
        bytes.push_back(low);
        // Without this step 128 would come out as 00 81, and 00 80 would be a second spelling of
        // zero. Taking one off gives every value exactly one spelling. The value is not zero here,
        // so it can't wrap.
        --value;
    }
}

// Lowest byte first by shifts, so the result does not depend on the byte order of the machine
// running the tests.
Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The number that opens an action holds the length less one above two bits for the kind. A length
// of 3 with kind value 1 is 2 << 2 | 1 = 9, the single byte 89. The length must be at least 1,
// since 0 would wrap to a huge number.
Bytes action(BpsAction kind, std::uint64_t length) {
    return number((length - 1) << 2 | static_cast<std::uint64_t>(kind));
}

// Relative move of a copy cursor: the sign sits in the lowest bit and the magnitude above it. A
// move of 4 becomes 8, the byte 88; a move of -6 becomes 13, the byte 8D. Zero is written with a
// clear sign bit.
Bytes distance(std::int64_t d) {
    const std::uint64_t magnitude = d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
    return number(magnitude << 1 | (d < 0 ? 1u : 0u));
}

// The source for the hand-made patches. Eight bytes keep its size a one-byte number, which the
// patch offsets in the expected messages rely on. It has to stand above the case tables: globals
// in one file are initialised in order of definition, and patch_for reads it while the tables are
// built.
const Bytes kSource = text_bytes("ABCDEFGH");

// A patch with the given header and actions, closed by the three CRC-32s (the
// patch's own always right).
Bytes make_patch(std::uint64_t source_size, std::uint64_t target_size, const Bytes& metadata, const Bytes& actions,
                 std::uint32_t source_crc, std::uint32_t target_crc) {
    // Sizes and the first two CRC-32s are written as given, even when they contradict the actions,
    // so a case can state a false one. Only the metadata size is taken from the data itself.
    Bytes patch = text_bytes("BPS1") + number(source_size) + number(target_size) + number(metadata.size()) + metadata +
                  actions + le32(source_crc) + le32(target_crc);
    // Covers everything before it, the source and target CRC-32s included. With this one right, a
    // bad patch gets beyond the damage check and is refused for the fault the case is about.
    return patch + le32(crc32_of(patch));
}

// A patch for kSource that should make `target`.
Bytes patch_for(const Bytes& target, const Bytes& actions, const Bytes& metadata = {}) {
    // Sizes and CRC-32s are all true here, which leaves the actions as the only thing that can be
    // wrong with the patch.
    return make_patch(kSource.size(), target.size(), metadata, actions, crc32_of(kSource), crc32_of(target));
}

// A value and its expected spelling, written out by hand so that the code under test is held
// against fixed bytes and not only against number().
struct NumberCase {
    std::uint64_t value;
    Bytes bytes;
};

// The smallest and largest numbers of one, two and three bytes.
const NumberCase kNumberCases[] = {
    {0, {0x80}}, {127, {0xFF}}, {128, {0x00, 0x80}}, {16511, {0x7F, 0xFF}}, {16512, {0x00, 0x00, 0x80}},
};

// Each number is tested as a source size, so the source is really made that long, from empty up to
// 16512 bytes.
TEST(BpsCreate, WritesTheHeaderAndChecksumsAsTheFormatSays) {
    for (const NumberCase& c : kNumberCases) {
        const Bytes source(c.value, 0x55);
        const Bytes target{1, 2, 3};
        const PatchCreateResult made = create_bps_patch(source, target, "<m/>");
        ASSERT_TRUE(made.ok) << made.error;
        // 83 and 84 are the one-byte numbers 3 and 4: the target's size and the length of "<m/>".
        const Bytes header = text_bytes("BPS1") + c.bytes + Bytes{0x83, 0x84} + text_bytes("<m/>");
        // Must stop the test on failure, because the slices below take header.size() bytes from
        // the front and 12 from the back without looking at the length again.
        ASSERT_GE(made.patch.size(), header.size() + 12);
        EXPECT_TRUE(Bytes(made.patch.begin(), made.patch.begin() + static_cast<std::ptrdiff_t>(header.size())) ==
                    header)
            << c.value;
        const Bytes footer(made.patch.end() - 12, made.patch.end());
        // Leaves off only the last four bytes: the patch's own checksum includes the two CRC-32s
        // stored before it.
        const Bytes body(made.patch.begin(), made.patch.end() - 4);
        EXPECT_TRUE(footer == le32(crc32_of(source)) + le32(crc32_of(target)) + le32(crc32_of(body))) << c.value;
    }
}

TEST(BpsCreate, TellsTheHeaderOfThePatchItMade) {
    // What the maker tells, field by field, is what reading the patch gives.
    const Bytes target = text_bytes("ABCxyzGH") + Bytes(3000, 0x00);
    // Run without metadata and with it, since the metadata's length moves actions_offset.
    for (const std::string_view metadata : {std::string_view{}, std::string_view{"<patch>for a copy</patch>"}}) {
        SCOPED_TRACE(std::string(metadata));
        const BpsCreateResult made = create_bps_patch(kSource, target, metadata);
        ASSERT_TRUE(made.ok) << made.error;
        const BpsHeaderResult read = read_bps_header(made.patch);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(made.header.source_size, read.header.source_size);
        EXPECT_EQ(made.header.target_size, read.header.target_size);
        EXPECT_EQ(made.header.metadata, read.header.metadata);
        EXPECT_EQ(made.header.source_crc, read.header.source_crc);
        EXPECT_EQ(made.header.target_crc, read.header.target_crc);
        EXPECT_EQ(made.header.patch_crc, read.header.patch_crc);
        EXPECT_EQ(made.header.actions_offset, read.header.actions_offset);
        // Hands over the maker's header along with the patch, unlike the two-argument calls in the
        // other tests, so the header is also tried out in use.
        const BpsApplyResult applied = apply_bps_patch(kSource, made.patch, made.header);
        ASSERT_TRUE(applied.ok) << applied.error;
        EXPECT_TRUE(applied.target == target);
    }
}

TEST(BpsCreate, ChecksumsAreZlibsCrc32) {
    // The CRC-32 of "123456789", the usual check value of this polynomial.
    EXPECT_EQ(crc32_of(text_bytes("123456789")), 0xCBF43926u);
    // The second argument is the CRC-32 of the bytes so far, which lets a checksum be built up
    // piece by piece: "1234" and then "56789" must equal the whole.
    EXPECT_EQ(crc32_of(text_bytes("56789"), crc32_of(text_bytes("1234"))), 0xCBF43926u);
    // No bytes leave the running value as it was, so an empty piece may come anywhere in a
    // sequence.
    EXPECT_EQ(crc32_of({}, 0x1234u), 0x1234u);
}

TEST(BpsHeader, ReadsSizesMetadataAndChecksums) {
    const Bytes target = text_bytes("ABCxyzGH") + Bytes(3000, 0x00);
    const PatchCreateResult made = create_bps_patch(kSource, target, "<patch>for a copy</patch>");
    ASSERT_TRUE(made.ok) << made.error;
    const BpsHeaderResult read = read_bps_header(made.patch);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.header.source_size, 8u);
    EXPECT_EQ(read.header.target_size, target.size());
    EXPECT_EQ(read.header.metadata, "<patch>for a copy</patch>");
    EXPECT_EQ(read.header.source_crc, crc32_of(kSource));
    EXPECT_EQ(read.header.target_crc, crc32_of(target));
    EXPECT_EQ(read.header.patch_crc, crc32_of(ByteView(made.patch).first(made.patch.size() - 4)));
    // "BPS1", 8, 3000 + 8 (two bytes), 25, the metadata.
    EXPECT_EQ(read.header.actions_offset, 4u + 1 + 2 + 1 + 25);

    for (const NumberCase& c : kNumberCases) {
        // Only the header is read here and no source is given, so the source CRC-32 of 0 and the
        // absence of actions do not matter. The large sizes need no data behind them either.
        const Bytes patch = make_patch(c.value, 0, {}, {}, 0, crc32_of({}));
        const BpsHeaderResult numbers = read_bps_header(patch);
        ASSERT_TRUE(numbers.ok) << numbers.error;
        EXPECT_EQ(numbers.header.source_size, c.value);
    }
}

struct ApplyCase {
    const char* name;
    Bytes actions;
    Bytes target;
    // Lets the test framework print a case by its name.
    friend std::ostream& operator<<(std::ostream& os, const ApplyCase& c) { return os << c.name; }
};

class BpsApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(BpsApplyTest, BuildsTheTarget) {
    const ApplyCase& c = GetParam();
    // The one byte of metadata puts the actions one byte further on, so every case also checks
    // that they are looked for behind the metadata.
    const BpsApplyResult applied = apply_bps_patch(kSource, patch_for(c.target, c.actions, text_bytes("m")));
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(applied.refusal, BpsRefusal::kNone);
    EXPECT_TRUE(applied.target == c.target);
    EXPECT_TRUE(applied.header_read);
    EXPECT_EQ(applied.header.metadata, "m");
}

using A = BpsAction;

// Each copy kind has its own cursor, which starts at 0, moves by the signed distance and then past
// what it copied. In SourceCopies, +4 reads EF and leaves 6, -6 reads AB from 0 and leaves 2, and
// +5 reads H at 7. In AllFour the SourceRead does not move the source cursor: the distance 6 still
// counts from 0 and gives GH, and the target cursor goes to 1 and reads Bxy.
const ApplyCase kApplyCases[] = {
    {"Nothing", {}, {}},
    {"SourceRead", action(A::kSourceRead, 8), kSource},
    {"TargetRead", action(A::kTargetRead, 3) + text_bytes("xyz"), text_bytes("xyz")},
    // A SourceRead reads at the target's offset, whatever came before.
    {"SourceReadAfterTargetRead", action(A::kTargetRead, 1) + text_bytes("x") + action(A::kSourceRead, 3),
     text_bytes("xBCD")},
    // The source cursor moves forward to E, then back from G to A.
    {"SourceCopies",
     action(A::kSourceCopy, 2) + distance(4) + action(A::kSourceCopy, 2) + distance(-6) + action(A::kSourceCopy, 1) +
         distance(5),
     text_bytes("EFABH")},
    // A copy that reads what it writes: a run.
    {"TargetCopyOverlapping", action(A::kTargetRead, 1) + text_bytes("Z") + action(A::kTargetCopy, 5) + distance(0),
     text_bytes("ZZZZZZ")},
    {"TargetCopies",
     action(A::kTargetRead, 3) + text_bytes("abc") + action(A::kTargetCopy, 3) + distance(0) +
         action(A::kTargetCopy, 2) + distance(-2),
     text_bytes("abcabcbc")},
    {"AllFour",
     action(A::kSourceRead, 2) + action(A::kTargetRead, 2) + text_bytes("xy") + action(A::kSourceCopy, 2) +
         distance(6) + action(A::kTargetCopy, 3) + distance(1),
     text_bytes("ABxyGHBxy")},
};

// The case names become part of the test names, so they must be unique within the table and made
// of letters, digits or underscores. The same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(Actions, BpsApplyTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
    const char* name;
    Bytes patch;
    BpsRefusal refusal;
    const char* says;  // a part of the message: what and where
    friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }
};

class BpsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refusal leaves no partial target behind, even when actions before the bad one had already
// produced bytes, as in TargetCopyAhead.
TEST_P(BpsRefusalTest, RefusesWithWhatAndWhere) {
    const RefusalCase& c = GetParam();
    const BpsApplyResult applied = apply_bps_patch(kSource, c.patch);
    EXPECT_FALSE(applied.ok);
    EXPECT_TRUE(applied.target.empty());
    EXPECT_EQ(applied.refusal, c.refusal);
    EXPECT_NE(applied.error.find(c.says), std::string::npos) << applied.error;
    // The header is the patch's whenever it could be read.
    const BpsHeaderResult header = read_bps_header(c.patch);
    // A patch can have a readable header and still be refused for its actions or for the wrong
    // source, so header_read is compared with a separate read of the header instead of a fixed
    // value.
    EXPECT_EQ(applied.header_read, header.ok);
    if (!header.ok) {
        // When the header itself is at fault, applying must pass on the reader's message word for
        // word.
        EXPECT_EQ(applied.error, header.error);
    }
}

// Takes AB from the source, xy from the patch and EFGH from the source, as the second SourceRead
// reads at target offset 4. The patch is 24 bytes long: the actions take up bytes 7 to 11 and the
// three checksums the last 12.
const Bytes kGood = patch_for(text_bytes("ABxyEFGH"), action(A::kSourceRead, 2) + action(A::kTargetRead, 2) +
                                                          text_bytes("xy") + action(A::kSourceRead, 4));

// Flips one bit and leaves the patch's CRC-32 as it was, which is what makes the damage show. The
// index must lie inside the patch; byte 8 of kGood is its TargetRead number.
Bytes damaged(Bytes patch, std::size_t at) {
    patch[at] ^= 0x01;
    return patch;
}

// Drops bytes from the end, so the last four no longer are the checksum that was stored. The count
// must not exceed the patch's size, or the subtraction wraps.
Bytes cut(Bytes patch, std::size_t count) {
    patch.resize(patch.size() - count);
    return patch;
}

// Actions start at patch byte 7 in the patches for the 8-byte source below:
// "BPS1", then three one-byte numbers.
const RefusalCase kRefusalCases[] = {
    {"Empty", {}, BpsRefusal::kMalformed, "does not start with \"BPS1\""},
    {"IpsPatch", text_bytes("PATCHEOF"), BpsRefusal::kMalformed, "does not start with \"BPS1\""},
    {"OnlyTheMark", text_bytes("BPS1") + Bytes(14, 0x80), BpsRefusal::kMalformed,
     "cut short: 0x12 bytes, fewer than the 0x13"},
    {"DamagedAction", damaged(kGood, 8), BpsRefusal::kMalformed, "damaged or cut short: the CRC-32 at patch byte"},
    {"DamagedChecksum", damaged(kGood, kGood.size() - 1), BpsRefusal::kMalformed, "damaged or cut short"},
    {"CutShort", cut(kGood, 1), BpsRefusal::kMalformed, "damaged or cut short"},
    {"SourceSizeDiffers", make_patch(9, 1, {}, action(A::kTargetRead, 1) + Bytes{0}, 0, 0), BpsRefusal::kOtherImage,
     "This patch is for another image: it was made for an image of 0x9 bytes, and this one has 0x8."},
    {"SourceCrcDiffers", make_patch(8, 8, {}, action(A::kSourceRead, 8), 0x12345678, crc32_of(kSource)),
     BpsRefusal::kOtherImage, "This patch is for another image: it was made for an image whose CRC-32 is 12345678"},
    {"TargetTooLarge", make_patch(8, (64u << 20) + 1, {}, {}, crc32_of(kSource), 0), BpsRefusal::kMalformed,
     "target size at patch byte 0x5 is 0x4000001 bytes, more than the 0x4000000 (64 MiB)"},
    {"LargestNumber", make_patch(8, UINT64_MAX, {}, {}, crc32_of(kSource), 0), BpsRefusal::kMalformed,
     "is 0xFFFFFFFFFFFFFFFF bytes"},
    {"NumberOverflows",
     [] {
         // Ten bytes without the end mark and an eleventh with it carry more than 64 bits. They
         // are spelled out because number() takes a 64-bit value and can't produce them. The other
         // two numbers are valid, so the overflow is the only fault.
         Bytes patch = text_bytes("BPS1") + Bytes(10, 0x00) + Bytes{0x80} + number(0) + number(0) +
                       le32(crc32_of(kSource)) + le32(crc32_of({}));
         // The checksum is worked out over the finished patch, which is why these cases are built
         // in a lambda called on the spot.
         return patch + le32(crc32_of(patch));
     }(),
     BpsRefusal::kMalformed, "The number at patch byte 0x4 of the BPS patch does not fit in 64 bits."},
    {"ActionNumberOverflows", patch_for(Bytes(1, 0), Bytes(10, 0x00) + Bytes{0x80}), BpsRefusal::kMalformed,
     "number at patch byte 0x7 of the BPS patch does not fit in 64 bits"},
    {"NumberRunsIntoChecksums",
     [] {
         // The metadata size at byte 6 has two bytes and no end mark, and the checksums follow at
         // once. The reader must stop in front of them and not take a checksum byte as the rest of
         // the number.
         Bytes patch = text_bytes("BPS1") + number(8) + number(0) + Bytes{0x00, 0x00} + le32(crc32_of(kSource)) +
                       le32(crc32_of({}));
         return patch + le32(crc32_of(patch));
     }(),
     BpsRefusal::kMalformed, "cut short: it ends inside the number at patch byte 0x6"},
    {"MetadataPastTheChecksums",
     [] {
         // Claims 100 bytes of metadata, 0x64 in the message, where only the two bytes "ab" stand
         // before the checksums.
         Bytes patch = text_bytes("BPS1") + number(8) + number(0) + number(100) + text_bytes("ab") +
                       le32(crc32_of(kSource)) + le32(crc32_of({}));
         return patch + le32(crc32_of(patch));
     }(),
     BpsRefusal::kMalformed, "metadata of 0x64 bytes (size at patch byte 0x6) runs past the checksums"},
    {"SourceReadPastTheSource", patch_for(Bytes(10, 0), action(A::kSourceRead, 10)), BpsRefusal::kMalformed,
     "SourceRead at patch byte 0x7 reads 0xA bytes at offset 0x0, past the end of the source"},
    {"TargetReadPastThePatch", patch_for(Bytes(5, 0), action(A::kTargetRead, 5) + Bytes{1, 2}), BpsRefusal::kMalformed,
     "cut short: the TargetRead at patch byte 0x7 holds 0x5 bytes, but only 0x2"},
    {"SourceCopyBeforeTheStart", patch_for(Bytes(1, 0), action(A::kSourceCopy, 1) + distance(-1)),
     BpsRefusal::kMalformed, "SourceCopy at patch byte 0x7 reads outside the source"},
    {"SourceCopyPastTheEnd", patch_for(Bytes(2, 0), action(A::kSourceCopy, 2) + distance(7)), BpsRefusal::kMalformed,
     "SourceCopy at patch byte 0x7 reads outside the source"},
    {"SourceCopyFarAway", patch_for(Bytes(2, 0), action(A::kSourceCopy, 2) + number(UINT64_MAX - 1)),
     BpsRefusal::kMalformed, "SourceCopy at patch byte 0x7 reads outside"},
    {"TargetCopyOfNothing", patch_for(Bytes(1, 0), action(A::kTargetCopy, 1) + distance(0)), BpsRefusal::kMalformed,
     "TargetCopy at patch byte 0x7 reads target bytes not yet written"},
    {"TargetCopyAhead",
     patch_for(Bytes(3, 0), action(A::kTargetRead, 1) + Bytes{0} + action(A::kTargetCopy, 2) + distance(1)),
     BpsRefusal::kMalformed, "TargetCopy at patch byte 0x9 reads target bytes not yet written"},
    {"TargetCopyBeforeTheStart",
     patch_for(Bytes(3, 0), action(A::kTargetRead, 1) + Bytes{0} + action(A::kTargetCopy, 2) + distance(-1)),
     BpsRefusal::kMalformed, "TargetCopy at patch byte 0x9 reads target bytes not yet written"},
    {"WritesPastTheTarget", patch_for(Bytes(4, 0), action(A::kSourceRead, 8)), BpsRefusal::kMalformed,
     "action at patch byte 0x7 writes 0x8 bytes at target offset 0x0, past the end of the 0x4-byte target"},
    {"LongestAction", patch_for(Bytes(4, 0), number(UINT64_MAX)), BpsRefusal::kMalformed,
     "writes 0x4000000000000000 bytes"},
    {"ActionsEndEarly", patch_for(kSource, action(A::kSourceRead, 4)), BpsRefusal::kMalformed,
     "actions end after 0x4 of the 0x8 target bytes"},
    {"TargetCrcDiffers", make_patch(8, 8, {}, action(A::kSourceRead, 8), crc32_of(kSource), 0xDEADBEEF),
     BpsRefusal::kWrongTarget, "CRC-32 is"},
};

INSTANTIATE_TEST_SUITE_P(Malformed, BpsRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Patches the encoder makes, each applied again to its source.
struct CreateCase {
    const char* name;
    Bytes source;
    Bytes target;
    // Also guards how compact the encoder is: a patch that rebuilds the target but misses the
    // copies in it fails on this bound.
    std::size_t patch_max;  // the most bytes the patch may take
    friend std::ostream& operator<<(std::ostream& os, const CreateCase& c) { return os << c.name; }
};

class BpsCreateTest : public ::testing::TestWithParam<CreateCase> {};

// The round trip checks the result and not the choice of actions, so the encoder may pick others
// as long as the target comes back and the patch stays within its bound.
TEST_P(BpsCreateTest, ThePatchRebuildsTheTarget) {
    const CreateCase& c = GetParam();
    const PatchCreateResult made = create_bps_patch(c.source, c.target);
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_LE(made.patch.size(), c.patch_max);
    const BpsApplyResult applied = apply_bps_patch(c.source, made.patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_TRUE(applied.target == c.target);
}

// Bytes with no repeats of 8 bytes or more: nothing in them to copy.
Bytes scrambled(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& b : bytes) {
        // The arithmetic is unsigned and wraps at 32 bits, so the same seed gives the same bytes
        // on every platform. The byte is taken from the upper half because the lowest bits of such
        // a generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// Overwrites in a copy and keeps the length. The new bytes must fit between the position and the
// end, as std::copy does not grow the vector.
Bytes replaced(Bytes bytes, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Blocks of 256 bytes, 255 zeros and a closing 02. The 4096 blocks used below add 1 MiB to the
// target, yet the patch may take only 60 bytes, so the encoder has to find the repetition.
Bytes expansion_blocks(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), 255, 0x00);
        bytes.push_back(0x02);
    }
    return bytes;
}

Bytes repeated(const Bytes& block, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes = bytes + block;
    return bytes;
}

// At 20000 bytes its size takes three bytes as a number, and the bounds below count on that.
// Defined before the table that copies it.
const Bytes kImage = scrambled(20000, 7);

// Some bounds leave no slack. BothEmpty is the mark, three one-byte numbers and 12 bytes of
// checksums: 4 + 3 + 12 = 19. ToNothing needs two bytes more for the source size, 21. Identical
// has three bytes for each size, one for the empty metadata and one SourceRead of three bytes: 4 +
// 3 + 3 + 1 + 3 + 12 = 26. The others have a few bytes to spare.
const CreateCase kCreateCases[] = {
    {"BothEmpty", {}, {}, 19},
    {"Identical", kImage, kImage, 26},
    {"FromNothing", {}, kImage, 20000 + 30},
    {"ToNothing", kImage, {}, 21},
    {"Shorter", kImage, Bytes(kImage.begin(), kImage.begin() + 5000), 30},
    {"ScatteredChanges", kImage, replaced(replaced(kImage, 100, {1, 2, 3}), 15000, {4}), 40},
    // Equal bytes among changed ones stay in the TargetRead when too few to split it.
    {"ChangesCloseTogether", kImage, replaced(kImage, 300, {1, kImage[301], 3, kImage[303], kImage[304], 6}), 40},
    {"ExpansionBlocks", kImage, kImage + expansion_blocks(4096), 60},
    {"ExpansionWithATextInTheFirstBlock", kImage,
     replaced(kImage + expansion_blocks(4096), 20000, text_bytes("Hello there.") + Bytes{0x02}), 80},
    // A block of any bytes repeated past the source's end.
    {"RepeatedBlock", kImage, kImage + repeated(scrambled(100, 3), 1000), 100 + 40},
    // A stretch copied from earlier in the image.
    {"MovedText", kImage, replaced(kImage, 12000, Bytes(kImage.begin() + 500, kImage.begin() + 900)), 40},
    {"LongRun", kImage, replaced(kImage, 1000, Bytes(10000, 0xFF)), 40},
};

INSTANTIATE_TEST_SUITE_P(Images, BpsCreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& row) { return std::string(row.param.name); });

// One byte above the limit must give an error and no patch, in line with the refusal of such a
// target size when a patch is applied.
TEST(BpsCreate, RefusesATargetAboveTheLimit) {
    const Bytes target(kPatchTargetLimit + 1, 0);
    const PatchCreateResult made = create_bps_patch({}, target);
    EXPECT_FALSE(made.ok);
    EXPECT_TRUE(made.patch.empty());
    EXPECT_NE(made.error.find("64 MiB"), std::string::npos) << made.error;
}

struct FitCase {
    std::uint64_t image_size;
    std::uint64_t source_size;
    CopierHeaderFit fit;
};

// The sizes tell the copies apart by a difference of exactly 512 bytes, 0x200: a patch made for
// 0x300200 bytes fits an image of 0x300000 once a header is put in front. The cases with 0 and 100
// bytes and the largest number cover sizes where an unsigned subtraction could wrap.
TEST(CopierHeaderFit, TellsWhichCopyAPatchIsFor) {
    const FitCase cases[] = {
        {0x300200, 0x300200, CopierHeaderFit::kSameSize},
        {0x300000, 0x300200, CopierHeaderFit::kPatchForHeadered},
        {0x300200, 0x300000, CopierHeaderFit::kPatchForHeaderless},
        {0x300200, 0x300201, CopierHeaderFit::kOtherSize},
        {0x300200, 0x400200, CopierHeaderFit::kOtherSize},
        {0, 512, CopierHeaderFit::kPatchForHeadered},
        {512, 0, CopierHeaderFit::kPatchForHeaderless},
        {100, 0, CopierHeaderFit::kOtherSize},
        {0, UINT64_MAX, CopierHeaderFit::kOtherSize},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(copier_header_fit(c.image_size, c.source_size), c.fit) << c.image_size << " " << c.source_size;
    }
}

TEST(CopierHeader, SlicesOffAndPutsBackTheFirst512Bytes) {
    const Bytes image = scrambled(2000, 9);
    const ByteView body = without_copier_header(image);
    ASSERT_EQ(body.size(), 1488u);
    // The same address shows that the body is a view into the image and not a copy, so the image
    // must outlive it.
    EXPECT_EQ(body.data(), image.data() + 512);
    EXPECT_TRUE(with_copier_header(image, body) == image);
    // An image of just 512 bytes has an empty body, and so has a shorter one, where skipping 512
    // bytes would run past the end.
    EXPECT_TRUE(without_copier_header(Bytes(512, 1)).empty());
    EXPECT_TRUE(without_copier_header(Bytes(3, 1)).empty());
    // An image shorter than a header gives what it has, here two bytes. The parentheses around the
    // last value keep its commas from being read as separate macro arguments.
    EXPECT_TRUE(with_copier_header(Bytes{1, 2}, Bytes{3}) == (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace stonehaven
