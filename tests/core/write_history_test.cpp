// The write history: every write recorded before it lands, recovery of an
// interrupted write, undo and redo, and the refusals that keep undo from ever
// writing wrong bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "document/rom_document.h"
#include "image/rom_image.h"
#include "image/write_journal.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

namespace fs = std::filesystem;
using testing::fresh_temp_dir;
using testing::read_file_bytes;

std::string read_text(const fs::path& path) {
    const auto bytes = read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A small image that opens as a document: title, dictionary, two TPT records
// and their texts.
std::vector<std::uint8_t> small_image() {
    sample::ImageBuilder b(sample::kSampleImageSize, 0xFF);
    b.title(kStandardTitle);
    b.text(0x60000, "Hello").bytes(0x60005, {0x02});
    b.text(0x60010, "Bye").bytes(0x60013, {0x02});
    b.tpt_record(0, file_offset_to_snes(0x60000), 3, 4);
    b.tpt_record(1, file_offset_to_snes(0x60010), 5, 6);
    return b.image();
}

struct Opened {
    RomDocument document;
    DocumentOpen result;
};

std::unique_ptr<Opened> open_document(const fs::path& path, bool journal = true) {
    auto opened = std::make_unique<Opened>();
    DocumentOptions options;
    options.journal = journal;
    opened->document.set_options(options);
    opened->result = opened->document.open(path.string(), ImageAccess::kWrite);
    if (opened->result.ok) opened->document.rebuild();
    return opened;
}

class WriteHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_temp_dir();
        path_ = dir_ / "image.smc";
        original_ = small_image();
        ASSERT_TRUE(sample::write_image(path_.string(), original_));
    }
    fs::path journal() const { return fs::path(journal_path_of(path_.string())); }
    std::vector<std::uint8_t> bytes() const { return read_file_bytes(path_); }

    fs::path dir_;
    fs::path path_;
    std::vector<std::uint8_t> original_;
};

TEST_F(WriteHistoryTest, EveryWriteIsRecordedAndTheChainUndoesToTheOriginal) {
    std::vector<std::vector<std::uint8_t>> states{original_};
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok) << doc->result.message;
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Howdy there[02]")));
        states.push_back(bytes());
        ASSERT_TRUE(doc->document.write_tpt(1, file_offset_to_snes(0x60000), 7, 8).ok);
        states.push_back(bytes());
        ASSERT_TRUE(doc->document.expand().ok);
        states.push_back(bytes());
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Hi[02]")));
        states.push_back(bytes());
    }
    ASSERT_EQ(states.back().size(), 0x400200u);

    // The history, as a reader sees it: four groups, all done.
    const JournalContents history = parse_journal(read_text(journal()));
    EXPECT_TRUE(history.damage_reason.empty()) << history.damage_reason;
    ASSERT_EQ(history.groups.size(), 4u);
    EXPECT_EQ(history.groups[0].group.what, "apply line 1 of the pointer table");
    EXPECT_EQ(history.groups[1].group.what, "TPT record at $F8BA3");
    EXPECT_EQ(history.groups[2].group.what, "expand to 4 MB");
    EXPECT_EQ(history.groups[2].group.bytes_written(), 0x100000);
    for (const auto& entry : history.groups) EXPECT_EQ(entry.state, GroupState::kDone);

    // Undo across runs: each step back is the state before, byte for byte.
    for (std::size_t step = states.size() - 1; step > 0; --step) {
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok);
        const TurnOutcome undone = doc->document.undo();
        ASSERT_EQ(undone.status, TurnStatus::kDone) << undone.message;
        doc.reset();
        EXPECT_EQ(bytes(), states[step - 1]) << "after undoing write " << step;
    }
    {
        auto doc = open_document(path_);
        EXPECT_EQ(doc->document.undo().status, TurnStatus::kNothing);
        for (std::size_t step = 1; step < states.size(); ++step) {
            const TurnOutcome redone = doc->document.redo();
            ASSERT_EQ(redone.status, TurnStatus::kDone) << redone.message;
            EXPECT_EQ(bytes(), states[step]) << "after redoing write " << step;
        }
        EXPECT_EQ(doc->document.redo().status, TurnStatus::kNothing);
    }
}

TEST_F(WriteHistoryTest, ANewWriteClearsTheRedoSide) {
    auto doc = open_document(path_);
    ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    ASSERT_EQ(doc->document.undo().status, TurnStatus::kDone);
    ASSERT_TRUE(text_written(doc->document.apply_text(1, "Yo[02]")));
    EXPECT_EQ(doc->document.redo().status, TurnStatus::kNothing);
    ASSERT_EQ(doc->document.undo().status, TurnStatus::kDone);
    EXPECT_EQ(bytes(), original_);
}

TEST_F(WriteHistoryTest, UndoRefusesWhenTheImageChangedBehindItsBack) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    }
    // Another program writes into the range the group wrote.
    auto changed = bytes();
    changed[0x60001] = 0x50;
    ASSERT_TRUE(sample::write_image(path_.string(), changed));
    auto doc = open_document(path_);
    const TurnOutcome outcome = doc->document.undo();
    // The change is a gap: undo does not reach back across it.
    EXPECT_EQ(outcome.status, TurnStatus::kNothing);
    EXPECT_NE(outcome.message.find("changed outside its write history"), std::string::npos) << outcome.message;
    doc.reset();
    EXPECT_EQ(bytes(), changed);
}

TEST_F(WriteHistoryTest, UndoChecksEveryRangeWhileTheImageIsOpen) {
    auto doc = open_document(path_);
    ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    // Changed while the image is open (the lock is advisory): caught by the range check.
    {
        std::fstream other(path_, std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(0x60002);
        other.put(static_cast<char>(0x51));
    }
    const auto before_undo = bytes();
    const TurnOutcome outcome = doc->document.undo();
    EXPECT_EQ(outcome.status, TurnStatus::kRefused);
    EXPECT_NE(outcome.message.find("0x60000"), std::string::npos) << outcome.message;
    EXPECT_EQ(bytes(), before_undo);
}

TEST_F(WriteHistoryTest, ADifferentImageUnderTheSameNameIsNotUndone) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    }
    auto other = sample::build_sample_image();
    ASSERT_TRUE(sample::write_image(path_.string(), other));
    auto doc = open_document(path_);
    EXPECT_EQ(doc->document.undo().status, TurnStatus::kNothing);
    doc.reset();
    EXPECT_EQ(bytes(), other);
}

#ifndef _WIN32
// One history for one file: a write made through a symbolic link is undone,
// and an interrupted one recovered, when the image is opened by its own name.
TEST_F(WriteHistoryTest, AnImageOpenedThroughALinkKeepsItsOneHistory) {
    const fs::path link = dir_ / "link.smc";
    fs::create_symlink(path_, link);
    EXPECT_EQ(fs::path(journal_path_of(link.string())), fs::canonical(path_).string() + ".journal");
    {
        auto doc = open_document(link);
        ASSERT_TRUE(doc->result.ok) << doc->result.message;
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    }
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_FALSE(fs::exists(dir_ / "link.smc.journal"));
    {
        auto doc = open_document(path_);
        ASSERT_EQ(doc->document.undo().status, TurnStatus::kDone);
    }
    EXPECT_EQ(bytes(), original_);
}

// Another file renamed over the image while it is open: the expansion, its undo
// and its redo go to the file the image opened (read here through a second
// name), and never touch the file now under the name.
TEST_F(WriteHistoryTest, AnExpansionLeavesAFileNowUnderTheNameAlone) {
    RomImage::OpenResult opened = RomImage::open(path_.string(), ImageAccess::kWrite);
    ASSERT_TRUE(opened.image) << opened.message;
    const fs::path kept = dir_ / "kept.smc";
    fs::create_hard_link(path_, kept);
    const std::vector<std::uint8_t> other = sample::build_sample_image(true);
    const fs::path elsewhere = dir_ / "other.smc";
    ASSERT_TRUE(sample::write_image(elsewhere.string(), other));
    fs::rename(elsewhere, path_);

    const WriteOutcome expanded = opened.image->expand(expanded_rom_size, "expand to 4 MB");
    ASSERT_TRUE(expanded.ok) << expanded.error;
    const std::vector<std::uint8_t> grown = read_file_bytes(kept);
    ASSERT_EQ(grown.size(), 0x300200u + 0x100000u);
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), grown.begin()));
    EXPECT_EQ(bytes(), other);

    ASSERT_EQ(opened.image->undo().status, TurnStatus::kDone);
    EXPECT_EQ(read_file_bytes(kept), original_);
    ASSERT_EQ(opened.image->redo().status, TurnStatus::kDone);
    EXPECT_EQ(read_file_bytes(kept), grown);
    opened.image.reset();
    EXPECT_EQ(bytes(), other);
}
#endif

TEST_F(WriteHistoryTest, UndoingAnExpansionNeedsThePatternIntact) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->document.expand().ok);
        doc->document.set_listing(Listing::kExpanded);
        doc->document.rebuild();
        // A text written into the expanded area afterwards, then undone again:
        // the pattern is back and the expansion can go.
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Hi[02]")));
    }
    auto doc = open_document(path_);
    ASSERT_EQ(doc->document.undo().status, TurnStatus::kDone);
    ASSERT_EQ(doc->document.undo().status, TurnStatus::kDone);
    doc.reset();
    EXPECT_EQ(bytes(), original_);

    // With a byte of the expanded area changed outside the history, the cut
    // would lose it: refused.
    {
        auto again = open_document(path_);
        ASSERT_EQ(again->document.redo().status, TurnStatus::kDone);
        std::fstream other(path_, std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(0x350000);
        other.put(static_cast<char>(0x77));
        other.close();
        const TurnOutcome outcome = again->document.undo();
        EXPECT_EQ(outcome.status, TurnStatus::kRefused);
        EXPECT_NE(outcome.message.find("expansion pattern"), std::string::npos) << outcome.message;
    }
    EXPECT_EQ(bytes().size(), 0x400200u);
}

TEST_F(WriteHistoryTest, ASecondWriterIsRefused) {
    auto first = open_document(path_);
    ASSERT_TRUE(first->result.ok);
    auto second = open_document(path_);
    EXPECT_FALSE(second->result.ok);
    EXPECT_EQ(second->result.failure, RomImage::Failure::kInUse);
    EXPECT_NE(second->result.message.find("in use"), std::string::npos);
    // Readers are not refused.
    RomDocument reader;
    EXPECT_TRUE(reader.open(path_.string(), ImageAccess::kRead).ok);
    first.reset();
    EXPECT_TRUE(open_document(path_)->result.ok);
}

TEST_F(WriteHistoryTest, AJournalThatCannotBeWrittenStopsTheWrite) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& journal);
        const char* reason;
    };
    const Case cases[] = {
#ifndef _WIN32
        // A link to /dev/full: a device that takes no data (Linux only).
        {"full disk", [](const fs::path& j) { fs::create_symlink("/dev/full", j); }, "No space left"},
#endif
        {"not a file", [](const fs::path& j) { fs::create_directory(j); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(journal());
        c.make(journal());
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok);
        const TextApplied result = doc->document.apply_text(0, "Jelly[02]");
        EXPECT_EQ(result.outcome, RelocationOutcome::kWriteFailed);
        EXPECT_NE(result.write_error.find(c.reason), std::string::npos) << result.write_error;
        EXPECT_NE(result.write_error.find("--no-journal"), std::string::npos) << result.write_error;
        EXPECT_FALSE(doc->document.expand().ok);
        doc.reset();
        EXPECT_EQ(bytes(), original_);

        // Without the journal, the write goes ahead.
        auto unjournaled = open_document(path_, false);
        EXPECT_TRUE(text_written(unjournaled->document.apply_text(0, "Jelly[02]")));
        unjournaled.reset();
        EXPECT_NE(bytes(), original_);
        ASSERT_TRUE(sample::write_image(path_.string(), original_));
    }
}

TEST_F(WriteHistoryTest, ADamagedJournalIsMovedAsideAndNeverUndoneWrongly) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
        ASSERT_TRUE(text_written(doc->document.apply_text(1, "Yo[02]")));
    }
    const auto after = bytes();
    const std::string text = read_text(journal());
    const std::size_t second_group = text.find("group 2 ");
    ASSERT_NE(second_group, std::string::npos);

    struct Case {
        const char* name;
        std::string journal;
        std::size_t groups_left;  // groups that may still be undone
        bool first_undone;        // undo takes the first write back (its record stands before the damage)
    };
    std::string edited = text;
    edited[text.find("after=", second_group) + 6] ^= 1;  // a byte of the second group's record
    // The image with the first write taken back and the second kept.
    auto first_undone = after;
    const JournalContents written = parse_journal(text);
    for (const JournalRange& r : written.groups.at(0).group.ranges)
        std::copy(r.before.begin(), r.before.end(), first_undone.begin() + r.offset);
    const Case cases[] = {
        {"cut short in the second group", text.substr(0, second_group + 20), 1, false},
        // Damage with sound records after it: the records before it stay undoable.
        {"edited by hand", edited, 1, true},
        {"garbage", std::string("\x01\x02garbage\xff\n", 11) + text, 0, false},
        {"empty", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sample::write_image(path_.string(), after));
        fs::remove(fs::path(damaged_path_of(journal().string())));
        write_text(journal(), c.journal);
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok) << doc->result.message;
        if (!c.journal.empty()) {
            ASSERT_FALSE(doc->result.notices.empty());
            EXPECT_NE(doc->result.notices.front().find("damaged"), std::string::npos);
            // The warning says where the damage starts.
            EXPECT_NE(doc->result.notices.front().find("damaged (line "), std::string::npos)
                << doc->result.notices.front();
            EXPECT_TRUE(fs::exists(damaged_path_of(journal().string())));
        }
        // What remains parses cleanly, and undo never writes what the image
        // does not hold: after a damaged tail the image, which holds the
        // second write, is not the one the history kept, so undo stops there;
        // after damage in the middle the history goes on from the image, and
        // the first write's bytes still stand there, so undo takes it back.
        EXPECT_TRUE(parse_journal(read_text(journal())).damage_reason.empty());
        const TurnOutcome outcome = doc->document.undo();
        if (c.groups_left == 0) {
            EXPECT_EQ(outcome.status, TurnStatus::kNothing);
        } else {
            EXPECT_EQ(outcome.status == TurnStatus::kDone, c.first_undone) << outcome.message;
        }
        doc.reset();
        EXPECT_EQ(bytes(), c.first_undone ? first_undone : after);
        // The next write appends to a sound journal.
        auto next = open_document(path_);
        ASSERT_TRUE(text_written(next->document.apply_text(0, "Hello[02]")));
        EXPECT_EQ(next->document.undo().status, TurnStatus::kDone);
    }
}

// An interrupted group, as a crash leaves it: its record is complete and
// durable, the image holds some, none or all of its bytes.
TEST_F(WriteHistoryTest, RecoverySettlesAnInterruptedWrite) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    }
    const auto after = bytes();
    std::string text = read_text(journal());
    // Take the "done" mark and the state after it away: the write never finished.
    const std::size_t done = text.find("done 1");
    ASSERT_NE(done, std::string::npos);
    const std::string unfinished = text.substr(0, done);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        const std::vector<std::uint8_t>* expected;
        const char* sentence;
    };
    auto half = after;
    std::copy(original_.begin() + 0x60003, original_.begin() + 0x60010, half.begin() + 0x60003);
    // Another image under the name: a byte of the range is neither side's.
    auto other = after;
    other[0x60000] = 'X';
    const Case cases[] = {
        {"nothing written", original_, &original_, "rolled back"},
        {"half written", half, &original_, "rolled back"},
        {"all written", after, &after, "completed"},
        {"another image", other, &other, "was not settled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sample::write_image(path_.string(), c.image));
        write_text(journal(), unfinished);

        // A read-only open says so and changes nothing.
        RomDocument reader;
        const DocumentOpen read = reader.open(path_.string(), ImageAccess::kRead);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.notices.size(), 1u);
        EXPECT_NE(read.notices[0].find("interrupted"), std::string::npos);
        reader.close();
        EXPECT_EQ(bytes(), c.image);
        EXPECT_EQ(read_text(journal()), unfinished);

        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok);
        ASSERT_EQ(doc->result.notices.size(), 1u);
        EXPECT_NE(doc->result.notices[0].find(c.sentence), std::string::npos) << doc->result.notices[0];
        EXPECT_NE(doc->result.notices[0].find("apply line 1 of the pointer table"), std::string::npos);
        doc.reset();
        EXPECT_EQ(bytes(), *c.expected);
        const JournalContents settled = parse_journal(read_text(journal()));
        ASSERT_EQ(settled.groups.size(), 1u);
        EXPECT_EQ(settled.groups[0].state, c.expected == &after ? GroupState::kDone : GroupState::kRolledBack);
    }
}

// An expansion cut short is cut back; a file that is no expansion cut short
// (another expanded image put in its place) is left as it is.
TEST_F(WriteHistoryTest, RecoveryOfAnInterruptedExpansion) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->document.expand().ok);
    }
    const auto expanded = bytes();
    std::string text = read_text(journal());
    const std::string unfinished = text.substr(0, text.find("done 1"));

    auto partly = expanded;
    partly.resize(original_.size() + 0x10000);
    auto unfilled = partly;
    std::fill(unfilled.begin() + static_cast<std::ptrdiff_t>(original_.size()), unfilled.end(), std::uint8_t{0});
    auto other = expanded;
    std::fill_n(other.begin() + 0x300200, 40, std::uint8_t{0x78});  // a text in the expanded area
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& image;
        const std::vector<std::uint8_t>& expected;
        const char* sentence;
    } cases[] = {
        {"part of the blocks appended", partly, original_, "rolled back"},
        {"appended blocks the file system had not filled", unfilled, original_, "rolled back"},
        {"another expanded image", other, other, "was not settled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sample::write_image(path_.string(), c.image));
        write_text(journal(), unfinished);
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok) << doc->result.message;
        ASSERT_EQ(doc->result.notices.size(), 1u);
        EXPECT_NE(doc->result.notices[0].find(c.sentence), std::string::npos) << doc->result.notices[0];
        // Nothing before the change can be undone.
        EXPECT_EQ(doc->document.undo().status, TurnStatus::kNothing);
        doc.reset();
        EXPECT_EQ(bytes(), c.expected);
    }
}

#ifndef _WIN32
// A mark that cannot be appended after the image was written (the journal's
// disk is full) leaves the write unsettled in the open image; the next write
// settles it first, and both stay in the history.
TEST_F(WriteHistoryTest, AWriteWhoseMarkWasLostIsSettledBeforeTheNext) {
    // A file smaller than the journal, so that a limit on the file size stops
    // the journal's appends and not the image's writes.
    const std::vector<std::uint8_t> small(64, 0x11);
    auto writes = [](RomImage& image, int n) {
        WriteRequest request;
        request.what = "write " + std::to_string(n);
        request.ranges.push_back({8 * n, Bytes(4, static_cast<std::uint8_t>(n))});
        return image.write(request);
    };
    auto open = [](const fs::path& path) {
        RomImage::OpenResult opened = RomImage::open(path.string(), ImageAccess::kWrite);
        EXPECT_TRUE(opened.image) << opened.message;
        return opened;
    };
    // The length of the second write's record, from the same writes on a copy.
    const fs::path copy = dir_ / "copy.bin";
    ASSERT_TRUE(sample::write_image(copy.string(), small));
    std::size_t record_length = 0;
    {
        RomImage::OpenResult opened = open(copy);
        ASSERT_TRUE(opened.image && writes(*opened.image, 1).ok && writes(*opened.image, 2).ok);
        const std::string both = read_text(journal_path_of(copy.string()));
        const std::size_t start = both.find("group 2");
        record_length = both.find('\n', both.find("ready 2")) + 1 - start;
    }

    const fs::path path = dir_ / "small.bin";
    ASSERT_TRUE(sample::write_image(path.string(), small));
    const fs::path history = journal_path_of(path.string());
    RomImage::OpenResult opened = open(path);
    ASSERT_TRUE(opened.image && writes(*opened.image, 1).ok);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(fs::file_size(history) + record_length);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool second = writes(*opened.image, 2).ok;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(second);
    ASSERT_EQ(read_text(history).find("done 2"), std::string::npos) << "the mark was appended after all";

    ASSERT_TRUE(writes(*opened.image, 3).ok);
    const auto final_image = read_file_bytes(path);
    const JournalContents contents = parse_journal(read_text(history));
    EXPECT_TRUE(contents.damage_reason.empty()) << contents.damage_reason;
    ASSERT_EQ(contents.groups.size(), 3u);
    for (const auto& entry : contents.groups) EXPECT_EQ(entry.state, GroupState::kDone);
    opened.image.reset();

    // Reopened, nothing is rolled back over the later writes, and undo walks
    // back through all three.
    RomImage::OpenResult reopened = open(path);
    ASSERT_TRUE(reopened.image);
    EXPECT_TRUE(reopened.notices.empty());
    EXPECT_EQ(read_file_bytes(path), final_image);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(reopened.image->undo().status, TurnStatus::kDone);
    reopened.image.reset();
    EXPECT_EQ(read_file_bytes(path), small);
}
#endif

// A write whose end never reached the history, of each kind of size change:
// the next open completes it and the history goes on, undo reaching it. When
// the image was also changed elsewhere meanwhile (a write without the
// history), that change is recorded as one made outside the history, and undo
// does not reach back across it.
TEST_F(WriteHistoryTest, AWriteWithoutItsEndIsCompletedAndAChangeBesideItIsAGap) {
    std::vector<std::uint8_t> tail(0x1000, 0x5A);
    const struct {
        const char* name;
        WriteRequest request;
    } cases[] = {
        {"same size", {"same size", {{0x60000, {0x11, 0x22}}}, -1, {}, false, {}}},
        {"grown",
         {"grown", {{0x60000, {0x11}}}, static_cast<std::int64_t>(original_.size() + tail.size()), tail, false, {}}},
        {"cut", {"cut", {{0x60000, {0x11}}}, static_cast<std::int64_t>(original_.size() - 0x800), {}, false, {}}},
    };
    for (const auto& c : cases) {
        for (const bool changed_beside : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed_beside ? ", changed beside it" : ""));
            ASSERT_TRUE(sample::write_image(path_.string(), original_));
            fs::remove(journal());
            {
                RomImage::OpenResult opened = RomImage::open(path_.string(), ImageAccess::kWrite);
                ASSERT_TRUE(opened.image) << opened.message;
                ASSERT_TRUE(opened.image->write(c.request).ok);
            }
            std::string text = read_text(journal());
            text.resize(text.find("done 1"));
            write_text(journal(), text);
            std::vector<std::uint8_t> image = bytes();
            if (changed_beside) {
                image[0x100] ^= 0xFF;
                ASSERT_TRUE(sample::write_image(path_.string(), image));
            }

            RomImage::OpenResult reopened = RomImage::open(path_.string(), ImageAccess::kWrite);
            ASSERT_TRUE(reopened.image) << reopened.message;
            ASSERT_EQ(reopened.notices.size(), 1u);
            EXPECT_NE(reopened.notices[0].find("was completed"), std::string::npos) << reopened.notices[0];
            EXPECT_EQ(reopened.notices[0].find("outside its write history") != std::string::npos, changed_beside)
                << reopened.notices[0];
            EXPECT_EQ(read_text(journal()).find("\ngap ") != std::string::npos, changed_beside);
            EXPECT_EQ(reopened.image->undo().status, changed_beside ? TurnStatus::kNothing : TurnStatus::kDone);
            EXPECT_EQ(bytes(), changed_beside ? image : original_);
        }
    }
}

TEST_F(WriteHistoryTest, RecoverySettlesAnInterruptedUndo) {
    {
        auto doc = open_document(path_);
        ASSERT_TRUE(text_written(doc->document.apply_text(0, "Jelly[02]")));
    }
    const auto after = bytes();
    // An undo whose mark is written, but not its end.
    const std::string interrupted = read_text(journal()) + journal_mark_line("undo", 1);
    for (const bool reached : {false, true}) {
        SCOPED_TRACE(reached ? "the undo had reached the image" : "the undo had not started");
        ASSERT_TRUE(sample::write_image(path_.string(), reached ? original_ : after));
        write_text(journal(), interrupted);
        auto doc = open_document(path_);
        ASSERT_TRUE(doc->result.ok);
        ASSERT_EQ(doc->result.notices.size(), 1u);
        doc.reset();
        EXPECT_EQ(bytes(), reached ? original_ : after);
        const JournalContents settled = parse_journal(read_text(journal()));
        EXPECT_EQ(settled.groups[0].state, reached ? GroupState::kUndone : GroupState::kDone);
        EXPECT_EQ(settled.groups[0].pending_turn, PendingTurn::kNone);
    }
}

// A state that could not be read is never written down as a size.
TEST(WriteJournal, AnUnknownStateMakesNoLine) {
    ImageState unread;
    unread.error = "Input/output error";
    EXPECT_EQ(journal_state_line("state", unread, "2026-12-22T07:40:00Z"), "");
    EXPECT_EQ(journal_state_line("gap", unread, "2026-12-22T07:40:00Z"), "");
    ImageState empty;
    empty.size = 0;
    EXPECT_TRUE(journal_state_line("state", empty, "2026-12-22T07:40:00Z").starts_with("state size=0 crc=00000000"));
}

TEST(WriteJournal, RecordsRoundTripThroughTheirText) {
    JournalGroup g;
    g.number = 1;
    g.time = "2026-12-22T07:40:00Z";
    g.what = "apply line 12 of the pointer table: 100% \"odd\" \xE9";
    g.old_size = 0x300200;
    g.new_size = 0x300300;
    g.ranges = {{0x10, {1, 2}, {3, 4}}, {0x20, {0xFF}, {0x00}}};
    g.tail_is_pattern = true;
    g.data = {{"message", "pointer F8C1A"}, {"text", "a=b %"}};
    const std::string text = journal_header_line("image name.smc") +
                             journal_state_line("state", {0x300200, 0x1234ABCD, {}}, g.time) + journal_group_lines(g) +
                             journal_mark_line("done", 1);
    const JournalContents parsed = parse_journal(text);
    ASSERT_TRUE(parsed.damage_reason.empty()) << parsed.damage_reason;
    EXPECT_EQ(parsed.image_name, "image name.smc");
    ASSERT_EQ(parsed.groups.size(), 1u);
    const JournalGroup& back = parsed.groups[0].group;
    EXPECT_EQ(back.what, g.what);
    EXPECT_EQ(back.ranges.size(), 2u);
    EXPECT_EQ(back.ranges[1].after, Bytes{0x00});
    EXPECT_TRUE(back.tail_is_pattern);
    EXPECT_EQ(back.data_value("text"), "a=b %");
    EXPECT_EQ(parsed.undo_stack, std::vector<std::int64_t>{1});

    // Cut at every byte: never a crash, and what is read is a prefix of the
    // records with the rest as the damaged tail.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        const JournalContents part = parse_journal(text.substr(0, cut));
        EXPECT_EQ(part.good_length + static_cast<std::int64_t>(part.damaged_tail.size()),
                  static_cast<std::int64_t>(cut));
        EXPECT_LE(part.groups.size(), 1u);
    }
}

// Everything a parse reads, as text: two contents are the same when these are.
std::string described(const JournalContents& c) {
    std::string out = "exists=" + std::to_string(c.exists) + " image=" + c.image_name +
                      " state=" + std::to_string(c.last_state.size) + "/" + std::to_string(c.last_state.crc) +
                      " next=" + std::to_string(c.next_number) + " gap_after=" + std::to_string(c.gap_after) +
                      " good=" + std::to_string(c.good_length) + " damage=" + c.damage_reason + " undo=";
    for (const std::int64_t n : c.undo_stack) out += std::to_string(n) + ",";
    out += " redo=";
    for (const std::int64_t n : c.redo_stack) out += std::to_string(n) + ",";
    for (const JournalGroupEntry& e : c.groups) {
        out += "\n" + std::to_string(e.group.number) + " " + state_name(e.state) +
               " turn=" + std::to_string(static_cast<int>(e.pending_turn)) + " complete=" + std::to_string(e.complete) +
               " " + e.group.what + " ranges=" + std::to_string(e.group.ranges.size()) +
               " tail=" + hex_bytes(e.group.tail) + (e.group.tail_is_pattern ? " pattern" : "");
    }
    return out;
}

// Lines appended to a journal read into its contents exactly as a parse of the
// whole text reads them, whatever the point the appending starts from.
TEST(WriteJournal, AppendedLinesReadAsTheWholeText) {
    const std::string time = "2026-12-22T07:40:00Z";
    auto group = [&](std::int64_t n, std::int64_t old_size, std::int64_t new_size) {
        JournalGroup g;
        g.number = n;
        g.time = time;
        g.what = "write " + std::to_string(n);
        g.old_size = old_size;
        g.new_size = new_size;
        g.ranges = {{0x10, {1, 2}, {3, 4}}};
        if (new_size > old_size) g.tail_is_pattern = true;
        if (new_size < old_size) g.tail = Bytes(static_cast<std::size_t>(old_size - new_size), 0xEE);
        return journal_group_lines(g);
    };
    const std::vector<std::string> lines_of_steps = {
        journal_header_line("image.smc"),
        journal_state_line("state", {0x100, 0xAB, {}}, time),
        group(1, 0x100, 0x100),
        journal_mark_line("done", 1) + journal_state_line("state", {0x100, 0xCD, {}}, time),
        group(2, 0x100, 0x200),
        journal_mark_line("done", 2),
        journal_mark_line("undo", 2),
        journal_mark_line("undone", 2),
        journal_mark_line("redo", 2),
        journal_mark_line("redone", 2),
        journal_state_line("gap", {0x200, 0xEF, {}}, time),
        group(3, 0x200, 0x180),
        journal_mark_line("rolled-back", 3),
        group(4, 0x200, 0x200),
        journal_mark_line("done", 4),
        journal_mark_line("undo", 4),
        journal_mark_line("kept", 4),
        group(5, 0x200, 0x200),
    };
    std::vector<std::string> lines;
    for (const std::string& step : lines_of_steps) {
        for (std::size_t pos = 0; pos < step.size();) {
            const std::size_t end = step.find('\n', pos) + 1;
            lines.push_back(step.substr(pos, end - pos));
            pos = end;
        }
    }
    std::string whole;
    for (const std::string& line : lines) whole += line;
    const std::string expected = described(parse_journal(whole));

    // From every line on, the rest appended in the steps the writer takes: a
    // group's lines in one piece, every other line alone.
    for (std::size_t start = 0; start <= lines.size(); ++start) {
        std::string text;
        for (std::size_t i = 0; i < start; ++i) text += lines[i];
        JournalContents contents = parse_journal(text);
        // Inside a group's lines the start is a cut-short record: read again whole.
        const bool from_whole_records = contents.damage_reason.empty();
        bool line_by_line = true;
        std::string pending;
        for (std::size_t i = start; i < lines.size(); ++i) {
            pending += lines[i];
            text += lines[i];
            if (lines[i].starts_with("group") || lines[i].starts_with("range") || lines[i].starts_with("grow") ||
                lines[i].starts_with("shrink"))
                continue;
            if (!parse_journal_lines(contents, pending)) {
                line_by_line = false;
                contents = parse_journal(text);
            }
            pending.clear();
        }
        EXPECT_EQ(line_by_line, from_whole_records) << "from line " << start;
        EXPECT_EQ(described(contents), expected) << "from line " << start;
    }
}

TEST(WriteJournal, AppendedLinesThatCannotBeReadOneByOneAreRefused) {
    const std::string time = "2026-12-22T07:40:00Z";
    const std::string start = journal_header_line("image.smc") + journal_state_line("state", {0x100, 0xAB, {}}, time);
    JournalGroup g;
    g.number = 1;
    g.time = time;
    g.what = "write 1";
    g.old_size = g.new_size = 0x100;
    g.ranges = {{0x10, {1}, {2}}};
    const std::string group_lines = journal_group_lines(g);
    const std::string open_group = group_lines.substr(0, group_lines.find('\n') + 1);
    std::string damaged = journal_mark_line("done", 1);
    damaged[0] = 'D';
    const struct {
        const char* name;
        std::string before;
        std::string appended;
    } cases[] = {
        {"a damaged line", start + group_lines, damaged},
        {"a line without its end", start + group_lines, journal_mark_line("done", 1).substr(0, 8)},
        {"a group left open", start, open_group},
        {"a mark of an unknown group", start, journal_mark_line("done", 7)},
        {"lines after a damaged tail", start + "garbage\n", journal_mark_line("done", 1)},
    };
    for (const auto& c : cases) {
        JournalContents contents = parse_journal(c.before);
        EXPECT_FALSE(parse_journal_lines(contents, c.appended)) << c.name;
        EXPECT_FALSE(parse_journal(c.before + c.appended).damage_reason.empty()) << c.name;
    }
}

}  // namespace
}  // namespace stonehaven
