// Patches of whole image files: the original rebuilt from the write history,
// a patch applied as one write group that undo takes back, refusals of patches
// for other images, and the files patches are read from and saved to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "core/test_image.h"
#include "exchange/image_patch.h"
#include "exchange/ips_patch.h"
#include "platform/crc32.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

namespace fs = std::filesystem;

// Checks the making, applying and undoing of whole-image patches against files in temporary
// directories. A typical test edits a copy of the shared sample bytes, makes a patch from the two,
// applies it to a test image opened with its write history, and compares the file with the edited
// bytes, then again after undo. The sample is built once, on first use, and handed out as const,
// so tests take a copy before they change anything. Refusal tests look for a piece of the error
// text and for an empty result or an unchanged file.
const Bytes& sample_image() {
    static const Bytes image = sample::build_sample_image();
    return image;
}

// The last argument opens the image together with its write history, which the rebuild of the
// original needs. A failed open leaves `image` null and gives its reason in `message`, so callers
// check `image` before using it.
RomImage::OpenResult open_for(const fs::path& path, ImageAccess access) {
    return RomImage::open(path.string(), access, true);
}

// Appending keeps the journal's existing lines, so only the added text can be at fault. Binary
// mode keeps the line ends as given on every platform.
void append_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// ---------------------------------------------------------------------------
// The original from the write history

struct HistoryCase {
    const char* name;
    bool texts;       // three entries get new texts
    bool expand;      // the image is expanded (a grown group with the pattern)
    bool grow_bytes;  // 300 bytes are added with given bytes
    bool shrink;      // the last 1000 bytes are cut off
    bool undo_redo;   // a write is undone and another written in its place
    friend std::ostream& operator<<(std::ostream& os, const HistoryCase& c) { return os << c.name; }
};

class OriginalFromHistoryTest : public ::testing::TestWithParam<HistoryCase> {};

// The flags are handled in a fixed order, each step working on what the one before left, so that
// with all of them set the history holds text edits, an expansion, a growth, a cut and an undone
// write on top of each other.
TEST_P(OriginalFromHistoryTest, TheHistoryGivesTheImageBeforeTheFirstWrite) {
    const HistoryCase& c = GetParam();
    auto t = testing::open_test_image(sample_image());
    RomImage& image = t.writer(true);
    if (c.texts) {
        auto table = std::make_unique<EntryTable>();
        CodecState codec;
        // The codec needs the image's dictionary before it is passed to the table builder and to
        // the text edits below.
        load_text_dictionary(image.view(), codec.dictionary);
        build_entry_table(image.view(), kListingPointerTable, *table, codec);
        for (const int row : {3, 400, 900}) {
            // Any outcome other than a write would leave the case without the edit it is there to
            // test, so it stops the test here.
            ASSERT_EQ(apply_entry_text(image, (*table)[row], "Hi[02]", true, codec).outcome, ApplyOutcome::kWritten);
        }
    }
    if (c.expand) {
        ASSERT_TRUE(image.expand(expanded_rom_size, "expand to 4 MB").ok);
    }
    if (c.grow_bytes) {
        // The new size is counted from the size at this moment, not from the sample's, so the step
        // also works after an expansion. The 300 bytes of 0x5A are exactly what the larger size
        // needs at its end.
        WriteRequest grow{"grow", {{0x100, {1, 2, 3}}}, image.size().bytes + 300, Bytes(300, 0x5A), false, {}};
        ASSERT_TRUE(image.write(grow).ok);
    }
    if (c.shrink) {
        // The cut is larger than the growth before it: with both set, the 300 added bytes go and
        // 700 older ones with them. The rebuild then has to bring those 700 back from the history,
        // besides the byte at 0x200.
        WriteRequest cut{"cut", {{0x200, {9}}}, image.size().bytes - 1000, {}, false, {}};
        ASSERT_TRUE(image.write(cut).ok);
    }
    if (c.undo_redo) {
        // After the undo, 0x1000 holds its original byte again and only 0x1001 is overwritten,
        // with 8. A rebuild that still counted the undone write would expect a 7 at 0x1000 that
        // the image does not hold.
        ASSERT_TRUE(image.write({"first", {{0x1000, {7, 7}}}, -1, {}, false, {}}).ok);
        ASSERT_EQ(image.undo().status, TurnStatus::kDone);
        ASSERT_TRUE(image.write({"second", {{0x1001, {8}}}, -1, {}, false, {}}).ok);
    }
    // Without a real change the rebuilt original would equal the sample for the wrong reason.
    ASSERT_NE(t.bytes(), sample_image());

    const OriginalResult rebuilt = original_from_history(image);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
    EXPECT_TRUE(rebuilt.original == sample_image());
    // The same from a fresh read-only open, as the tool does it.
    auto reader = open_for(t.path, ImageAccess::kRead);
    ASSERT_TRUE(reader.image);
    const OriginalResult again = original_from_history(*reader.image);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.original == sample_image());
    // And the patches made from it are those made from the real original.
    const Bytes edited = t.bytes();
    for (const PatchFormat format : {PatchFormat::kIps, PatchFormat::kBps}) {
        // The last argument is false for a patch between images that both keep their copier
        // header; true would make one for copies without it.
        const ImagePatchMade from_history = make_image_patch(format, again.original, edited, false);
        const ImagePatchMade from_original = make_image_patch(format, sample_image(), edited, false);
        ASSERT_TRUE(from_history.ok && from_original.ok) << from_history.error << from_original.error;
        EXPECT_TRUE(from_history.patch == from_original.patch);
    }
}

const HistoryCase kHistoryCases[] = {
    {"Texts", true, false, false, false, false},        {"Expansion", false, true, false, false, false},
    {"GrowAndShrink", false, false, true, true, false}, {"UndoneWriteIsSkipped", false, false, false, false, true},
    {"Everything", true, true, true, true, true},
};

// GoogleTest builds test names from these strings, so they must be unique and made of letters,
// digits and underscores. The names in the tables inside tests go only to SCOPED_TRACE and may
// hold spaces.
INSTANTIATE_TEST_SUITE_P(Writes, OriginalFromHistoryTest, ::testing::ValuesIn(kHistoryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every case starts from a fresh image with the same two writes, at 0x1000 and 0x2000, closes it,
// spoils one thing and opens it read-only. The open itself must succeed; it is the rebuild that
// has to refuse, with an empty original and the expected reason.
TEST(OriginalFromHistory, RefusesWhatDoesNotReachBackToTheFirstWrite) {
    struct Case {
        const char* name;
        // Spoils the history of an image with two writes; the image is then
        // opened read-only, as patch create opens it.
        void (*spoil)(const fs::path& image);
        // A part of the expected error, searched for within it. The spoilers are plain function
        // pointers, so their lambdas capture nothing, and an ASSERT that fails inside one leaves
        // only the lambda, not the test.
        const char* reason;
    };
    const Case cases[] = {
        {"no journal", [](const fs::path& p) { fs::remove(journal_path_of(p.string())); }, "no write history"},
        {"damaged journal", [](const fs::path& p) { append_text(journal_path_of(p.string()), "range 9 nonsense\n"); },
         "damaged"},
        {"changed outside, then opened for writing",
         [](const fs::path& p) {
             {
                 // Opening for both reading and writing keeps the file's contents, where writing
                 // alone would empty it. The inner braces close the stream, which flushes the
                 // byte, before the writer below opens the image.
                 std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(0x10);
                 f.put('\x42');
             }
             auto writer = open_for(p, ImageAccess::kWrite);  // records the gap
             ASSERT_TRUE(writer.image);
         },
         "changed outside its write history"},
        {"changed outside, not noticed yet",
         [](const fs::path& p) {
             // 0x2000 is the byte that write 2 set to 2. With 0x43 there, the image no longer
             // matches what the last write left.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0x2000);
             f.put('\x43');
         },
         "does not hold write 2"},
        {"changed outside every write's ranges, not noticed yet",
         [](const fs::path& p) {
             // 0x10 lies in neither write's range, so comparing the written ranges with the file
             // cannot show this change. The byte is inverted rather than set, so that it differs
             // whatever the sample holds there.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(0x10);
             const char old = static_cast<char>(f.get());
             // Reading moved the position to 0x11, and a file stream needs a seek between a read
             // and a write. This one does both: it goes back to 0x10 and allows the put.
             f.seekp(0x10);
             f.put(static_cast<char>(~old));
         },
         "changed outside its write history since write 2"},
        {"cut short outside", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); }, "bytes long"},
        {"everything undone",
         [](const fs::path& p) {
             // The two undos take back write 2 and then write 1. The file then equals the
             // original, but the rebuild still refuses, because no write is left to go back from.
             // The writer closes when the lambda returns, before the read-only open.
             auto writer = open_for(p, ImageAccess::kWrite);
             ASSERT_EQ(writer.image->undo().status, TurnStatus::kDone);
             ASSERT_EQ(writer.image->undo().status, TurnStatus::kDone);
         },
         "no write in effect"},
        {"interrupted write",
         [](const fs::path& p) {
             // Only the journal gets this group, numbered 3 to follow the two real writes; the
             // image is not touched. It stands for a write that was recorded but never finished.
             JournalGroup g;
             g.number = 3;
             g.time = "2026-01-01T00:00:00Z";
             g.what = "half";
             g.old_size = g.new_size = static_cast<std::int64_t>(fs::file_size(p));
             g.ranges.push_back({0x3000, {0xFF}, {0x01}});
             append_text(journal_path_of(p.string()), journal_group_lines(g));
         },
         "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = testing::open_test_image(sample_image());
        RomImage& image = t.writer(true);
        ASSERT_TRUE(image.write({"one", {{0x1000, {1}}}, -1, {}, false, {}}).ok);
        ASSERT_TRUE(image.write({"two", {{0x2000, {2}}}, -1, {}, false, {}}).ok);
        // The image is closed before its files are changed from outside, so the spoilers that open
        // a writer of their own do not share the file with this one.
        t.image.reset();
        c.spoil(t.path);
        // Taken after the spoiling, so the last check compares only what the open and the refused
        // rebuild did to the file, not the damage itself.
        const Bytes before = testing::read_file_bytes(t.path);
        auto reader = open_for(t.path, ImageAccess::kRead);
        ASSERT_TRUE(reader.image) << reader.message;
        const OriginalResult rebuilt = original_from_history(*reader.image);
        EXPECT_FALSE(rebuilt.ok);
        EXPECT_TRUE(rebuilt.original.empty());
        EXPECT_NE(rebuilt.error.find(c.reason), std::string::npos) << rebuilt.error;
        EXPECT_TRUE(testing::read_file_bytes(t.path) == before);
    }
}

// ---------------------------------------------------------------------------
// Applying a patch as one write group

struct ApplyCase {
    const char* name;
    PatchFormat format;
    std::int64_t new_size;  // of the edited image; -1 keeps the size
    friend std::ostream& operator<<(std::ostream& os, const ApplyCase& c) { return os << c.name; }
};

class PatchWriteTest : public ::testing::TestWithParam<ApplyCase> {};

// Goes through the steps one by one: make the patch, read the image, apply the patch in memory,
// turn the result into a write request and write it. Undo and redo must then swap the whole file
// between the two versions, including its length when the patch changes it.
TEST_P(PatchWriteTest, OneGroupPatchesTheImageAndOneUndoTakesItBack) {
    const ApplyCase& c = GetParam();
    Bytes edited = sample_image();
    edited[0x1234] ^= 0xFF;
    // Forty single bytes, three apart, from 0x80000 to 0x80075, with two untouched bytes between
    // neighbours. The patch and the write request thus meet many small changes close together,
    // which must still end up in one group.
    for (int i = 0; i < 40; ++i) edited[0x80000 + i * 3] = static_cast<std::uint8_t>(i);
    if (c.new_size >= 0) edited.resize(static_cast<std::size_t>(c.new_size), 0x00);
    // The cast matters: compared with the unsigned size(), a new_size of -1 would turn into a huge
    // number and count as growth. The added part is zeros except for this last byte, so a result
    // that stops short or only pads with zeros differs from `edited`.
    if (c.new_size > static_cast<std::int64_t>(sample_image().size())) edited.back() = 0x77;
    const ImagePatchMade made = make_image_patch(c.format, sample_image(), edited, false);
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_EQ(made.bps.has_value(), c.format == PatchFormat::kBps);

    auto t = testing::open_test_image(sample_image());
    RomImage& image = t.writer(true);
    const ImageRead read = image_bytes(image);
    ASSERT_TRUE(read.ok) << read.error;
    // The same bytes serve for applying the patch and for working out the write request. The
    // request holds differences from them, so it fits only while the file still holds exactly
    // these bytes. The reference lives as long as `read`.
    const Bytes& current = read.bytes;
    const ImagePatchApplied applied = apply_image_patch(current, made.patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(applied.format, c.format);
    const WriteRequest request = patch_write_request(current, applied.target, "apply patch fix");
    const WriteOutcome written = image.write(request);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_TRUE(t.bytes() == edited);
    // One entry on the undo stack, however many ranges the request held, is what lets a single
    // undo take back the whole patch.
    ASSERT_EQ(image.history().undo_stack.size(), 1u);

    ASSERT_EQ(image.undo().status, TurnStatus::kDone);
    EXPECT_TRUE(t.bytes() == sample_image());
    ASSERT_EQ(image.redo().status, TurnStatus::kDone);
    EXPECT_TRUE(t.bytes() == edited);
}

const ApplyCase kApplyCases[] = {
    {"IpsSameSize", PatchFormat::kIps, -1},
    {"BpsSameSize", PatchFormat::kBps, -1},
    {"IpsGrown", PatchFormat::kIps, sample::kSampleImageSize + 0x10000},
    {"BpsGrown", PatchFormat::kBps, sample::kSampleImageSize + 0x10000},
    {"IpsShrunk", PatchFormat::kIps, sample::kSampleImageSize - 0x800},
    {"BpsShrunk", PatchFormat::kBps, sample::kSampleImageSize - 0x800},
};

INSTANTIATE_TEST_SUITE_P(Formats, PatchWriteTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ApplyPatchInPlace, WritesOneGroupOnceAndNothingWhenThereIsNothingToDo) {
    Bytes edited = sample_image();
    edited[0x1234] ^= 0xFF;
    edited[0x2000] ^= 0xFF;
    edited.resize(edited.size() + 0x100, 0x33);
    // Each format gets a fresh image, so the group number is 1 in both rounds.
    for (const PatchFormat format : {PatchFormat::kIps, PatchFormat::kBps}) {
        SCOPED_TRACE(std::string(patch_format_name(format)));
        const ImagePatchMade made = make_image_patch(format, sample_image(), edited, false);
        ASSERT_TRUE(made.ok) << made.error;
        auto t = testing::open_test_image(sample_image());
        RomImage& image = t.writer(true);

        const InPlaceOutcome applied = apply_patch_in_place(image, made.patch, "apply patch fix");
        ASSERT_EQ(applied.status, InPlaceStatus::kApplied) << applied.written.error;
        EXPECT_EQ(applied.applied.format, format);
        EXPECT_EQ(applied.old_size, static_cast<std::int64_t>(sample_image().size()));
        // The two flipped bytes, at 0x1234 and 0x2000, are the ranges. The 0x100 bytes added at
        // the end are not counted as one; they belong to the change of size.
        EXPECT_EQ(applied.ranges, 2u);
        EXPECT_EQ(applied.written.group, 1);
        EXPECT_TRUE(t.bytes() == edited);
        ASSERT_EQ(image.history().undo_stack.size(), 1u);
        EXPECT_EQ(image.history().find(1)->group.what, "apply patch fix");

        // Again: the image holds it already (an IPS applies again, to the same
        // bytes; a BPS is for the original, so it is refused).
        const InPlaceOutcome again = apply_patch_in_place(image, made.patch, "apply patch fix");
        EXPECT_EQ(again.status, format == PatchFormat::kIps ? InPlaceStatus::kAlreadyHeld : InPlaceStatus::kRefused);
        // The next group is still number 2, so the second application recorded nothing, whether it
        // was refused or found nothing to change.
        EXPECT_EQ(image.history().next_number, 2);
        EXPECT_TRUE(t.bytes() == edited);

        ASSERT_EQ(image.undo().status, TurnStatus::kDone);
        EXPECT_TRUE(t.bytes() == sample_image());
    }
}

// A patch that expands the image is recorded with the expansion pattern, not
// with the megabyte of bytes it adds; undo still cuts the image back.
TEST(ApplyPatchInPlace, AnExpansionIsRecordedAsItsPattern) {
    // The expanded sample supplies the added part, and one byte inside the old size is changed as
    // well. The single group therefore has to hold an ordinary range next to the expansion.
    Bytes edited = sample::build_sample_image(true);
    edited[0x1234] ^= 0xFF;
    const ImagePatchMade made = make_image_patch(PatchFormat::kBps, sample_image(), edited, false);
    ASSERT_TRUE(made.ok) << made.error;
    auto t = testing::open_test_image(sample_image());
    RomImage& image = t.writer(true);
    const InPlaceOutcome outcome = apply_patch_in_place(image, made.patch, "apply patch grow");
    ASSERT_EQ(outcome.status, InPlaceStatus::kApplied);
    EXPECT_TRUE(t.bytes() == edited);
    const JournalGroup& group = image.history().groups.back().group;
    EXPECT_TRUE(group.tail_is_pattern);
    EXPECT_TRUE(group.tail.empty());
    ASSERT_EQ(image.undo().status, TurnStatus::kDone);
    EXPECT_TRUE(t.bytes() == sample_image());
}

// The cases differ in what stops them: the image's missing history, a malformed patch, a patch for
// another image, or a result that is no game image. In all four the file must keep its bytes and
// no journal may appear.
TEST(ApplyPatchInPlace, RefusesWithoutWritingAnything) {
    Bytes other = sample_image();
    other[0x100] ^= 0xFF;
    Bytes edited = sample_image();
    edited[0x1234] ^= 0xFF;
    const ImagePatchMade for_other = make_image_patch(PatchFormat::kBps, other, edited, false);
    const ImagePatchMade fits = make_image_patch(PatchFormat::kBps, sample_image(), edited, false);
    const Bytes header_only(sample_image().begin(), sample_image().begin() + kCopierHeaderSize);
    const ImagePatchMade to_header = make_image_patch(PatchFormat::kIps, sample_image(), header_only, false);
    ASSERT_TRUE(for_other.ok && fits.ok && to_header.ok);
    struct Case {
        const char* name;
        Bytes patch;
        bool journal;  // the image is written with its write history
        InPlaceStatus status;
        PatchRefusal refusal;
    };
    const Case cases[] = {
        {"without the history", fits.patch, false, InPlaceStatus::kNeedsHistory, PatchRefusal::kNone},
        {"not a patch", {'h', 'e', 'l', 'l', 'o'}, true, InPlaceStatus::kRefused, PatchRefusal::kMalformed},
        {"BPS for another image", for_other.patch, true, InPlaceStatus::kRefused, PatchRefusal::kOtherImage},
        {"IPS that cuts the image to its header", to_header.patch, true, InPlaceStatus::kRefused,
         PatchRefusal::kNotGameImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = testing::open_test_image(sample_image());
        RomImage& image = t.writer(c.journal);
        const InPlaceOutcome outcome = apply_patch_in_place(image, c.patch, "apply patch fix");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.applied.refusal, c.refusal);
        // The error text is set exactly when the patch was refused, so a caller that meets
        // kNeedsHistory has to go by the status and not wait for a message here.
        EXPECT_EQ(outcome.applied.error.empty(), c.refusal == PatchRefusal::kNone) << outcome.applied.error;
        EXPECT_TRUE(t.bytes() == sample_image());
        EXPECT_FALSE(fs::exists(journal_path_of(t.path.string())));
    }
}

// A patch's result is taken for a StoneHaven image by its title, with the
// copier header or, in a copy of a size without it, 512 bytes earlier.
TEST(ApplyImagePatch, AResultThatIsNoGameImageIsRefusedUnlessForced) {
    // Overwrites only as many bytes as the title has, starting at kTitleOffset; the rest of the
    // image stays the sample's.
    const auto titled = [](std::string_view title) {
        Bytes image = sample_image();
        std::copy(title.begin(), title.end(), image.begin() + kTitleOffset);
        return image;
    };
    const Bytes no_header(sample_image().begin() + kCopierHeaderSize, sample_image().end());
    Bytes no_header_untitled = no_header;
    // Without the 512-byte header everything lies 0x200 earlier, so the title moves from 0x101C0
    // to 0xFFC0. One flipped byte there is enough to make it none of the game's.
    no_header_untitled[kTitleOffset - kCopierHeaderSize] ^= 0xFF;
    const struct {
        const char* name;
        Bytes target;
        const char* refusal;  // a part of the reason; null when it is a game image
    } cases[] = {
        {"the sample", sample_image(), nullptr},
        {"the second title", titled(kSecondTitle), nullptr},
        {"the foreign edition", titled(kForeignTitle), nullptr},
        {"a copy without the header", no_header, nullptr},
        {"another title", titled("SOME OTHER GAME"), "the title at 0x101C0 would be none of the game's"},
        {"a copy without the header, untitled", no_header_untitled, "would be none of the game's"},
        {"the header alone", Bytes(sample_image().begin(), sample_image().begin() + kCopierHeaderSize),
         "it would be 512 bytes long, too short to hold the game's title (at 0x101C0)"},
        {"nothing", {}, "it would be 0 bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is filled in by hand, as if a patch had just been applied, so that only the
        // check of the title is tested and no patch is needed for each target.
        ImagePatchApplied applied;
        applied.ok = true;
        applied.target = c.target;
        refuse_unless_game_image(applied);
        EXPECT_EQ(applied.ok, c.refusal == nullptr) << applied.error;
        if (c.refusal == nullptr) continue;
        EXPECT_EQ(applied.refusal, PatchRefusal::kNotGameImage);
        EXPECT_NE(applied.error.find(c.refusal), std::string::npos) << applied.error;
        // A refusal also empties the target, so no caller can go on to write a result that was
        // turned down.
        EXPECT_TRUE(applied.target.empty());
    }

    // Forced, the patch that cuts the image to its header is one write, which undo takes back.
    const Bytes header_only(sample_image().begin(), sample_image().begin() + kCopierHeaderSize);
    const ImagePatchMade to_header = make_image_patch(PatchFormat::kIps, sample_image(), header_only, false);
    ASSERT_TRUE(to_header.ok) << to_header.error;
    auto t = testing::open_test_image(sample_image());
    RomImage& image = t.writer(true);
    // Without these options the same cut to the header is refused. Undo then has to bring back
    // everything behind the first 512 bytes.
    const InPlaceOutcome forced = apply_patch_in_place(image, to_header.patch, "apply patch cut", {false, true});
    ASSERT_EQ(forced.status, InPlaceStatus::kApplied) << forced.applied.error;
    EXPECT_TRUE(t.bytes() == header_only);
    ASSERT_EQ(image.undo().status, TurnStatus::kDone);
    EXPECT_TRUE(t.bytes() == sample_image());
}

// Only the length both images share is compared, and neighbouring differing bytes form one range.
// From {1,2,3,4,5} to {1,8,8,4,9}, offsets 1 and 2 differ, 3 agrees and 4 differs, which gives
// {8,8} at 1 and {9} at 4. Bytes cut off or added give no range, so a change of length has to be
// passed on separately.
TEST(ChangedRanges, AreTheStretchesThatDiffer) {
    struct Case {
        Bytes from, to;
        std::vector<std::pair<std::int64_t, Bytes>> ranges;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {}},
        {{1, 2, 3}, {9, 2, 3}, {{0, {9}}}},
        {{1, 2, 3, 4, 5}, {1, 8, 8, 4, 9}, {{1, {8, 8}}, {4, {9}}}},
        {{1, 2, 3}, {1, 2, 3, 4, 5}, {}},  // what lies past the end is not a range
        {{1, 2, 3, 4}, {7, 2}, {{0, {7}}}},
        {{}, {1}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<WriteRange> got = changed_ranges(c.from, c.to);
        ASSERT_EQ(got.size(), c.ranges.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.ranges[i].first);
            EXPECT_TRUE(got[i].bytes == c.ranges[i].second);
        }
    }
}

TEST(ApplyImagePatch, RefusesPatchesForOtherImagesAndDamagedOnes) {
    Bytes edited = sample_image();
    edited[0x4000] = 0x11;
    const Bytes bps = make_image_patch(PatchFormat::kBps, sample_image(), edited, false).patch;
    const Bytes headerless = make_image_patch(PatchFormat::kBps, sample_image(), edited, true).patch;
    const Bytes ips = make_image_patch(PatchFormat::kIps, sample_image(), edited, false).patch;
    Bytes other = sample_image();
    other[0x10] ^= 1;
    Bytes damaged = bps;
    // Byte 6 lies behind the four-byte "BPS1" mark, so the patch is still recognised as a BPS and
    // fails on its checksum rather than as an unknown format.
    damaged[6] ^= 0x40;
    // The edit keeps the image's size, so the IPS patch ends with its three-byte EOF mark and
    // nothing after it; dropping three bytes removes exactly the mark.
    const Bytes cut_ips(ips.begin(), ips.end() - 3);
    const Bytes no_header(sample_image().begin() + 512, sample_image().end());

    struct Case {
        const char* name;
        // A reference, so the images must outlive the table. They do: `other` and `no_header` are
        // locals declared before it, and the sample is static.
        const Bytes& image;
        Bytes patch;
        PatchRefusal refusal;
        const char* reason;
    };
    const Case cases[] = {
        {"not a patch", sample_image(), {'h', 'e', 'l', 'l', 'o'}, PatchRefusal::kMalformed, "Not an IPS or BPS patch"},
        {"empty", sample_image(), {}, PatchRefusal::kMalformed, "Not an IPS or BPS patch"},
        {"another image", other, bps, PatchRefusal::kOtherImage, "This patch is for another image"},
        {"headerless patch, headered image", sample_image(), headerless, PatchRefusal::kOtherImage,
         "for a copy without the 512-byte copier header, and this image has one"},
        {"headered patch, headerless image", no_header, bps, PatchRefusal::kOtherImage,
         "for a copy with the 512-byte copier header, and this image has none"},
        {"damaged BPS", sample_image(), damaged, PatchRefusal::kMalformed, "CRC-32"},
        {"IPS without EOF", sample_image(), cut_ips, PatchRefusal::kMalformed, "EOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePatchApplied applied = apply_image_patch(c.image, c.patch);
        EXPECT_FALSE(applied.ok);
        EXPECT_TRUE(applied.target.empty());
        EXPECT_EQ(applied.refusal, c.refusal);
        EXPECT_NE(applied.error.find(c.reason), std::string::npos) << applied.error;
    }
    // The headerless patch fits the copy without the header.
    const ImagePatchApplied fits = apply_image_patch(no_header, headerless);
    ASSERT_TRUE(fits.ok) << fits.error;
    // The result has no header, so the sample's is put in front again before the comparison with
    // the headered edit.
    EXPECT_TRUE(with_copier_header(sample_image(), fits.target) == edited);
}

// A patch for copies without the copier header, applied as one to a headered
// image: the header stays and the rest is patched. Applied as if it were made
// for the headered image, an IPS patch that grows or cuts the image would end
// the result at a multiple of 1 KiB, and is refused with that reason.
TEST(ApplyImagePatch, HeaderlessPatchesApplyUnderTheHeaderAndAreToldByTheirSize) {
    Bytes edited = sample_image();
    edited[0x4000] = 0x11;
    // The sizes decide these cases. The headered sample is 0x300200 bytes, 0x200 past a multiple
    // of 0x400. Grown it has 0x300600, or 0x300400 without the header; cut it has 0x2FFA00, or
    // 0x2FF800 without. An IPS patch made for the shorter copy ends a plain result at 0x300400 or
    // 0x2FF800, both multiples of 0x400, which a headered image never is here.
    Bytes grown = sample_image();
    grown.resize(grown.size() + 0x400, 0x22);
    Bytes cut = sample_image();
    cut.resize(cut.size() - 0x800);
    const Bytes no_header(sample_image().begin() + 512, sample_image().end());

    struct Case {
        const char* name;
        PatchFormat format;
        const Bytes& target;
        bool told_without;  // refused without `headerless` as one for copies without the header
    };
    const Case cases[] = {
        {"IPS that grows", PatchFormat::kIps, grown, true},
        {"IPS that cuts", PatchFormat::kIps, cut, true},
        // Only bytes inside the image change: nothing tells, and it lands 512 bytes early.
        {"IPS that changes bytes", PatchFormat::kIps, edited, false},
        {"BPS", PatchFormat::kBps, edited, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePatchMade made = make_image_patch(c.format, sample_image(), c.target, true);
        ASSERT_TRUE(made.ok) << made.error;
        const ImagePatchApplied applied = apply_image_patch(sample_image(), made.patch, true);
        ASSERT_TRUE(applied.ok) << applied.error;
        EXPECT_TRUE(applied.target == c.target);

        // The same patch applied without the headerless option. `for_headerless` must be set
        // exactly when it is refused, so that a caller can tell this refusal from others and
        // suggest the option.
        const ImagePatchApplied plain = apply_image_patch(sample_image(), made.patch);
        EXPECT_EQ(!plain.ok, c.told_without);
        EXPECT_EQ(plain.for_headerless, c.told_without);
        if (c.told_without) {
            EXPECT_EQ(plain.refusal, PatchRefusal::kOtherImage);
            EXPECT_TRUE(plain.target.empty());
        } else {
            // The patch changes 0x3E00, counted without the header. Applied plainly it puts 0x11
            // at 0x3E00 of the headered image instead of at 0x4000, and still reports success.
            EXPECT_FALSE(plain.target == c.target);
        }
    }
    // An image without the header takes no headerless application.
    const Bytes patch = make_image_patch(PatchFormat::kIps, sample_image(), grown, true).patch;
    const ImagePatchApplied refused = apply_image_patch(no_header, patch, true);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.target.empty());
    EXPECT_NE(refused.error.find("this one has none"), std::string::npos) << refused.error;
    // Nor does the copy without the header refuse it applied plainly: it fits.
    const ImagePatchApplied fits = apply_image_patch(no_header, patch);
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_TRUE(with_copier_header(sample_image(), fits.target) == grown);
}

// The name decides by the extension of its last path component, in either case. A dot in a
// directory's name does not count, and a bare "ips" has no extension. The contents decide by the
// full mark: three of the four bytes of "BPS1" are not enough.
TEST(PatchFormat, FromTheNameAndFromTheFirstBytes) {
    EXPECT_EQ(patch_format_of_name("fix.ips"), PatchFormat::kIps);
    EXPECT_EQ(patch_format_of_name("dir.x/Fix.BPS"), PatchFormat::kBps);
    EXPECT_FALSE(patch_format_of_name("fix.txt"));
    EXPECT_FALSE(patch_format_of_name("dir.bps/fix"));
    EXPECT_FALSE(patch_format_of_name("ips"));
    const Bytes ips = {'P', 'A', 'T', 'C', 'H'};
    const Bytes bps = {'B', 'P', 'S', '1'};
    EXPECT_EQ(patch_format_of(ips), PatchFormat::kIps);
    EXPECT_EQ(patch_format_of(bps), PatchFormat::kBps);
    EXPECT_FALSE(patch_format_of(ByteView(bps).first(3)));
}

// ---------------------------------------------------------------------------
// Files

TEST(PatchFiles, OutputNeverLandsOnAnImageOrItsHistory) {
    // output_clash gives an empty string when the output may be written and the reason when it may
    // not. The image is reached by its own path, through "sub/.." and over a symbolic link, so
    // comparing the path strings alone would miss two of the three.
    const fs::path dir = testing::fresh_temp_dir();
    const fs::path image = dir / "game.smc";
    ASSERT_TRUE(sample::write_image(image.string(), {1, 2, 3}));
#ifndef _WIN32
    // Symbolic links need privileges on Windows.
    fs::create_symlink(image, dir / "link.bps");
#endif
    fs::create_directories(dir / "sub");
    const std::vector<std::string> images = {image.string()};
    EXPECT_NE(output_clash(image.string(), images), "");
    EXPECT_NE(output_clash((dir / "sub" / ".." / "game.smc").string(), images), "");
#ifndef _WIN32
    EXPECT_NE(output_clash((dir / "link.bps").string(), images), "");
#endif
    // The history need not exist yet.
    EXPECT_NE(output_clash((dir / "game.smc.journal").string(), images).find("write history"), std::string::npos);
    EXPECT_EQ(output_clash((dir / "fix.bps").string(), images), "");
}

TEST(PatchFiles, SavingReplacesTheWholeFileOrNothing) {
    const fs::path dir = testing::fresh_temp_dir();
    const fs::path out = dir / "fix.bps";
    // The old file is far longer than the patch, 5000 bytes against 5, so a save that wrote over
    // it without replacing it would leave a tail behind.
    ASSERT_TRUE(sample::write_image(out.string(), Bytes(5000, 0xEE)));
    const Bytes patch = {'B', 'P', 'S', '1', 0};
    ASSERT_TRUE(save_file_replacing(out.string(), patch).ok);
    EXPECT_TRUE(testing::read_file_bytes(out) == patch);
    // The saved file is the only entry, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    const SaveResult missing = save_file_replacing((dir / "none" / "fix.bps").string(), patch);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error, "");
    // A directory in the way: the temporary file is removed again.
    fs::create_directories(dir / "taken.bps" / "x");
    EXPECT_FALSE(save_file_replacing((dir / "taken.bps").string(), patch).ok);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// The limit is inclusive: a file of 100 bytes is read with a limit of 100 and refused with 99.
TEST(PatchFiles, OnlyRegularFilesUpToTheLimitAreRead) {
    const fs::path dir = testing::fresh_temp_dir();
    ASSERT_TRUE(sample::write_image((dir / "p.ips").string(), Bytes(100, 1)));
#ifndef _WIN32
    // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
    // here does. A reader that opened it like an ordinary file would hang the test instead of
    // returning the message.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
#endif
    EXPECT_TRUE(read_regular_file((dir / "p.ips").string(), 100).ok);
    EXPECT_EQ(read_regular_file((dir / "p.ips").string(), 100).bytes.size(), 100u);
    const FileBytes large = read_regular_file((dir / "p.ips").string(), 99);
    EXPECT_FALSE(large.ok);
    EXPECT_NE(large.message.find("more than"), std::string::npos);
#ifndef _WIN32
    EXPECT_NE(read_regular_file((dir / "fifo").string(), 100).message.find("not a regular file"), std::string::npos);
#else
    EXPECT_NE(read_regular_file("NUL", 100).message.find("not a regular file"), std::string::npos);
#endif
    EXPECT_NE(read_regular_file(dir.string(), 100).message.find("directory"), std::string::npos);
    EXPECT_FALSE(read_regular_file((dir / "none").string(), 100).ok);
}

}  // namespace
}  // namespace stonehaven
