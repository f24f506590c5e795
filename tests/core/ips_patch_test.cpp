// IPS patches: the records the encoder writes at the edges of the format (the
// offset that reads as "EOF", runs and records longer than 65535 bytes, images
// that shrink or grow, the 16 MiB reach), and what the reader accepts and
// refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "exchange/ips_patch.h"

namespace stonehaven {
namespace {

using Bytes = std::vector<std::uint8_t>;

// No two neighbouring bytes alike: no runs unless a case makes them.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes be(std::uint32_t value, int size) {
    Bytes bytes;
    for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// One record as the patch holds it, read here independently of the reader.
struct Record {
    std::uint32_t offset;
    std::size_t size;  // bytes it writes
    bool run;
};

// The records of a well-formed patch up to "EOF", and what follows it.
std::vector<Record> records_of(const Bytes& patch, Bytes* after_eof = nullptr) {
    std::vector<Record> records;
    std::size_t at = 5;
    while (at + 3 <= patch.size() && !(patch[at] == 'E' && patch[at + 1] == 'O' && patch[at + 2] == 'F')) {
        const std::uint32_t offset = patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
        const std::size_t size = patch[at + 3] << 8 | patch[at + 4];
        if (size == 0) {
            records.push_back({offset, static_cast<std::size_t>(patch[at + 5] << 8 | patch[at + 6]), true});
            at += 8;
        } else {
            records.push_back({offset, size, false});
            at += 5 + size;
        }
    }
    if (after_eof != nullptr) after_eof->assign(patch.begin() + static_cast<std::ptrdiff_t>(at + 3), patch.end());
    return records;
}

constexpr std::size_t kEofOffset = 0x454F46;

struct CreateCase {
    const char* name;
    std::size_t source_size;
    // Makes the target from a copy of the source; may change the source first.
    void (*edit)(Bytes& source, Bytes& target);
    std::size_t patch_max;  // the most bytes the patch may take (0: no bound)
    friend std::ostream& operator<<(std::ostream& os, const CreateCase& c) { return os << c.name; }
};

class IpsCreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(IpsCreateTest, RecordsRebuildTheTargetAndKeepToTheFormat) {
    const CreateCase& c = GetParam();
    Bytes source = patterned(c.source_size);
    Bytes target = source;
    c.edit(source, target);

    const PatchCreateResult made = create_ips_patch(source, target);
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_GE(made.patch.size(), 8u);
    EXPECT_TRUE(Bytes(made.patch.begin(), made.patch.begin() + 5) == text_bytes("PATCH"));
    if (c.patch_max != 0) {
        EXPECT_LE(made.patch.size(), c.patch_max);
    }

    Bytes after_eof;
    for (const Record& r : records_of(made.patch, &after_eof)) {
        EXPECT_NE(r.offset, kEofOffset) << "a record starts at the offset that reads as EOF";
        EXPECT_GE(r.size, 1u);
        EXPECT_LE(r.size, 0xFFFFu);
    }
    // A size after "EOF" exactly when the target is the shorter.
    if (target.size() < source.size()) {
        EXPECT_TRUE(after_eof == be(static_cast<std::uint32_t>(target.size()), 3));
    } else {
        EXPECT_TRUE(after_eof.empty());
    }

    const PatchApplyResult applied = apply_ips_patch(source, made.patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    ASSERT_EQ(applied.target.size(), target.size());
    EXPECT_TRUE(applied.target == target);
}

void fill(Bytes& target, std::size_t from, std::size_t count, std::uint8_t value) {
    std::fill_n(target.begin() + static_cast<std::ptrdiff_t>(from), count, value);
}

void flip(Bytes& target, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) target[i] ^= 0x5A;
}

const CreateCase kCreateCases[] = {
    {"Identical", 1000, [](Bytes&, Bytes&) {}, 8},
    {"OneByte", 1000, [](Bytes&, Bytes& t) { t[500] ^= 1; }, 14},
    {"ChangeAtEofOffset", kEofOffset + 16, [](Bytes&, Bytes& t) { t[kEofOffset] ^= 1; }, 15},
    {"RunFromEofOffset", kEofOffset + 200, [](Bytes&, Bytes& t) { fill(t, kEofOffset, 100, 0x33); }, 8 + 7 + 8},
    // The unchanged byte before is the run's: the run starts there.
    {"RunFromEofOffsetAfterItsByte", kEofOffset + 200,
     [](Bytes& s, Bytes& t) {
         s[kEofOffset - 1] = t[kEofOffset - 1] = 0x33;
         fill(t, kEofOffset, 100, 0x33);
     },
     8 + 8},
    // The 65535-byte pieces of a long stretch end right at the offset.
    {"LiteralPieceEndsAtEofOffset", kEofOffset + 100,
     [](Bytes&, Bytes& t) { flip(t, kEofOffset - 0xFFFF, 0xFFFF + 20); }, 0},
    {"RunPieceEndsAtEofOffset", kEofOffset + 100,
     [](Bytes&, Bytes& t) { fill(t, kEofOffset - 0xFFFF, 0xFFFF + 20, 0x44); }, 0},
    {"RunLongerThanARecord", 300000, [](Bytes&, Bytes& t) { fill(t, 0x1000, 200000, 0x11); }, 8 + 4 * 8},
    {"LiteralLongerThanARecord", 300000, [](Bytes&, Bytes& t) { flip(t, 10, 150000); }, 8 + 3 * 5 + 150000},
    // Few equal bytes between two changes go into one record.
    {"CloseChanges", 1000,
     [](Bytes&, Bytes& t) {
         t[100] ^= 1;
         t[104] ^= 1;
     },
     8 + 5 + 5},
    {"Shorter", 1000,
     [](Bytes&, Bytes& t) {
         t.resize(600);
         t[10] ^= 1;
     },
     8 + 6 + 3},
    {"ShorterOnly", 1000, [](Bytes&, Bytes& t) { t.resize(999); }, 11},
    {"ToEmpty", 1000, [](Bytes&, Bytes& t) { t.clear(); }, 11},
    {"FromEmpty", 0, [](Bytes&, Bytes& t) { t = patterned(300); }, 8 + 5 + 300},
    // Bytes past the source's end are written even where they are zero.
    {"LongerWithExpansionBlocks", 1000,
     [](Bytes&, Bytes& t) {
         for (int block = 0; block < 4; ++block) {
             t.insert(t.end(), 255, 0x00);
             t.push_back(0x02);
         }
     },
     0},
    {"LastReachableOffset", 0x1000000, [](Bytes&, Bytes& t) { t[0xFFFFFF] ^= 1; }, 14},
};

INSTANTIATE_TEST_SUITE_P(Edges, IpsCreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct UnreachableCase {
    const char* name;
    std::size_t source_size;
    std::size_t target_size;
    std::size_t changed;  // offset of a changed byte (past both ends: none)
    friend std::ostream& operator<<(std::ostream& os, const UnreachableCase& c) { return os << c.name; }
};

class IpsUnreachableTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(IpsUnreachableTest, IsRefusedWithAReason) {
    const UnreachableCase& c = GetParam();
    const Bytes source = patterned(c.source_size);
    Bytes target = patterned(c.target_size);
    if (c.changed < target.size()) target[c.changed] ^= 1;
    const PatchCreateResult made = create_ips_patch(source, target);
    EXPECT_FALSE(made.ok);
    EXPECT_TRUE(made.patch.empty());
    EXPECT_NE(made.error.find("16 MiB"), std::string::npos) << made.error;
}

const UnreachableCase kUnreachableCases[] = {
    {"ChangePast16MiB", 0x1000100, 0x1000100, 0x1000000},
    {"GrowsPast16MiB", 0xFFFFF0, 0x1000010, SIZE_MAX},
    // The truncation size has only three bytes.
    {"ShrinksTo16MiB", 0x1000010, 0x1000000, SIZE_MAX},
};

INSTANTIATE_TEST_SUITE_P(Reach, IpsUnreachableTest, ::testing::ValuesIn(kUnreachableCases),
                         [](const auto& row) { return std::string(row.param.name); });

const Bytes kSource{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

struct ApplyCase {
    const char* name;
    Bytes patch;
    Bytes target;
    friend std::ostream& operator<<(std::ostream& os, const ApplyCase& c) { return os << c.name; }
};

class IpsApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(IpsApplyTest, WritesTheRecords) {
    const PatchApplyResult applied = apply_ips_patch(kSource, GetParam().patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_TRUE(applied.error.empty());
    EXPECT_TRUE(applied.target == GetParam().target);
}

const Bytes kMagic = text_bytes("PATCH");
const Bytes kEof = text_bytes("EOF");

const ApplyCase kApplyCases[] = {
    {"NoRecords", kMagic + kEof, kSource},
    {"Literal",
     kMagic + be(2, 3) + be(2, 2) + Bytes{0xA0, 0xA1} + kEof,
     {0x10, 0x11, 0xA0, 0xA1, 0x14, 0x15, 0x16, 0x17}},
    {"Run",
     kMagic + be(1, 3) + be(0, 2) + be(3, 2) + Bytes{0xEE} + kEof,
     {0x10, 0xEE, 0xEE, 0xEE, 0x14, 0x15, 0x16, 0x17}},
    // A later record wins where two overlap.
    {"Overlapping",
     kMagic + be(0, 3) + be(3, 2) + Bytes{1, 2, 3} + be(1, 3) + be(1, 2) + Bytes{9} + kEof,
     {1, 9, 3, 0x13, 0x14, 0x15, 0x16, 0x17}},
    {"GrowsAtTheEnd",
     kMagic + be(8, 3) + be(2, 2) + Bytes{0xB0, 0xB1} + kEof,
     {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0xB0, 0xB1}},
    // A record beyond the end: zeros up to it.
    {"GrowsPastAGap",
     kMagic + be(10, 3) + be(0, 2) + be(2, 2) + Bytes{0xCC} + kEof,
     {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 0, 0xCC, 0xCC}},
    {"Truncated", kMagic + be(1, 3) + be(1, 2) + Bytes{0xAB} + kEof + be(3, 3), {0x10, 0xAB, 0x12}},
    {"TruncatedToNothing", kMagic + kEof + be(0, 3), {}},
    {"TruncatedToItsSize", kMagic + kEof + be(8, 3), kSource},
};

INSTANTIATE_TEST_SUITE_P(Records, IpsApplyTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RefusalCase {
    const char* name;
    Bytes patch;
    const char* says;  // a part of the message: what and where
    friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }
};

class IpsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IpsRefusalTest, RefusesWithWhatAndWhere) {
    const PatchApplyResult applied = apply_ips_patch(kSource, GetParam().patch);
    EXPECT_FALSE(applied.ok);
    EXPECT_TRUE(applied.target.empty());
    EXPECT_NE(applied.error.find(GetParam().says), std::string::npos) << applied.error;
}

const RefusalCase kRefusalCases[] = {
    {"Empty", {}, "does not start with \"PATCH\""},
    {"WrongMagic", text_bytes("PATCX") + kEof, "does not start with \"PATCH\""},
    {"BpsPatch", text_bytes("BPS1"), "does not start with \"PATCH\""},
    {"NoEof", kMagic, "ends at byte 0x5 without its \"EOF\""},
    {"NoEofAfterARecord", kMagic + be(0, 3) + be(1, 2) + Bytes{1}, "ends at byte 0xB without"},
    {"CutEof", kMagic + text_bytes("EO"), "without its \"EOF\""},
    {"CutInsideHeader", kMagic + be(0, 3) + Bytes{0}, "record at patch byte 0x5 ends inside its header"},
    {"CutInsideData", kMagic + be(0, 3) + be(4, 2) + Bytes{1, 2},
     "record at patch byte 0x5 holds 0x4 bytes, but only 0x2 follow"},
    // The record takes "EO" as data, and what is left is no "EOF".
    {"DataEatsTheEof", kMagic + be(0, 3) + be(4, 2) + Bytes{1, 2} + kEof, "ends at byte 0xF without"},
    {"CutInsideRun", kMagic + be(0, 3) + be(0, 2) + Bytes{0}, "run record at patch byte 0x5 ends inside"},
    {"RunOfNothing", kMagic + be(0, 3) + be(0, 2) + be(0, 2) + Bytes{7} + kEof,
     "run record at patch byte 0x5 of the IPS patch has a count of 0"},
    {"ByteAfterEof", kMagic + kEof + Bytes{0}, "0x1 bytes after its \"EOF\" marker at patch byte 0x5"},
    {"TwoBytesAfterEof", kMagic + kEof + Bytes{0, 0}, "0x2 bytes after"},
    {"FourBytesAfterEof", kMagic + kEof + Bytes{0, 0, 0, 0}, "0x4 bytes after"},
    // The offset 0x454F46 reads as the end: what follows is not a size.
    {"RecordAtEofOffset", kMagic + be(kEofOffset, 3) + be(1, 2) + Bytes{1} + kEof, "0x6 bytes after"},
    {"TruncationPastTheEnd", kMagic + kEof + be(9, 3), "truncation size 0x9 at patch byte 0x8 is larger"},
    // Offsets are 3 bytes: no record may write past 0xFFFFFF, as none made here does.
    {"RecordPast16MiB", kMagic + be(0xFFFFFF, 3) + be(2, 2) + Bytes{1, 2} + kEof,
     "record at patch byte 0x5 of the IPS patch reaches past 16 MiB"},
    {"RunPast16MiB", kMagic + be(0xFFFF00, 3) + be(0, 2) + be(0x101, 2) + Bytes{7} + kEof,
     "its 0x101 bytes from offset 0xFFFF00 end above"},
};

INSTANTIATE_TEST_SUITE_P(Malformed, IpsRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven
