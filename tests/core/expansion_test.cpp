// Expansion: 256-byte blocks of the expansion pattern appended until the file
// reaches the target size, written through the image's own open file like
// every other write, and the failures that leave the file as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "document/rom_document.h"
#include "image/write_journal.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

// Bytes that differ from one position to the next, so that any change below the
// old end shows.
std::vector<std::uint8_t> patterned(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The file is `before` with expansion blocks behind it up to `size` bytes.
void expect_expanded(const std::vector<std::uint8_t>& after, const std::vector<std::uint8_t>& before,
                     std::size_t size) {
    ASSERT_EQ(after.size(), size);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "bytes below the old end changed";
    for (std::size_t i = before.size(); i < size; ++i) {
        const std::uint8_t want = (i - before.size()) % 256 == 255 ? 0x02 : 0x00;
        ASSERT_EQ(after[i], want) << "offset " << std::hex << i;
    }
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SizeCase {
    const char* name;
    std::size_t before;
    std::uint32_t target;
    std::size_t after;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }
};

class ExpandSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExpandSizeTest, AppendsWholeBlocksUpToTheTarget) {
    const SizeCase& c = GetParam();
    const auto before = patterned(c.before);
    auto image = testing::open_test_image(before);
    const WriteOutcome result = image.writer(true).expand(c.target, "expand");
    ASSERT_TRUE(result.ok) << result.error;
    // An image already long enough is left as it is, and nothing is recorded.
    EXPECT_EQ(result.group != 0, c.after != c.before);
    EXPECT_EQ(result.written, static_cast<std::int64_t>(c.after - c.before));
    EXPECT_EQ(image.view().size(), static_cast<std::int64_t>(c.after));
    expect_expanded(image.bytes(), before, c.after);
}

const SizeCase kSizeCases[] = {
    {"ThreeMegabytes", 0x300200, 0x4001FF, 0x400200},
    {"OneBlockShort", 0x400100, 0x4001FF, 0x400200},
    {"OneByteShort", 0x4001FE, 0x4001FF, 0x4002FE},
    {"Expanded", 0x4001FF, 0x4001FF, 0x4001FF},
    {"Longer", 0x400300, 0x4001FF, 0x400300},
    {"SmallTarget", 1000, 1001, 1256},
    {"EmptyFile", 0, 512, 512},
    {"TargetMet", 1000, 1000, 1000},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ExpandSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Expand, TheImageReadsAndWritesTheExtendedFileAtOnce) {
    auto file = testing::open_test_image(sample::ImageBuilder(0x300200, 0xFF).image());
    RomImage& image = file.writer(true);
    ASSERT_TRUE(image.expand(static_cast<std::uint32_t>(expanded_rom_size), "expand to 4 MB").ok);
    EXPECT_EQ(image.size().bytes, 0x400200);
    const ImageView& view = image.view();
    EXPECT_EQ(view.bytes(0x3002FF, 1)[0], 0x02);
    EXPECT_EQ(view.bytes(0x4001FF, 1)[0], 0x02);
    WriteRequest text;
    text.what = "apply";
    text.ranges.push_back({0x400000, {0x78}});
    ASSERT_TRUE(image.write(text).ok);
    const auto after = file.bytes();
    ASSERT_EQ(after.size(), 0x400200u);
    EXPECT_EQ(after[0x400000], 0x78);
    // The journal records the pattern, not a megabyte of bytes.
    EXPECT_LT(file_text(journal_path_of(file.path.string())).size(), 4096u);
}

TEST(Expand, IsRefusedWithoutAnImageOpenForWriting) {
    RomDocument closed;
    const WriteOutcome none = closed.expand();
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "No ROM file is open.");

    const auto before = patterned(0x1000);
    auto file = testing::open_test_image(before);
    const WriteOutcome read_only = file.image->expand(0x2000, "expand");
    EXPECT_FALSE(read_only.ok);
    EXPECT_NE(read_only.error.find("read-only"), std::string::npos) << read_only.error;
    EXPECT_EQ(file.bytes(), before);
}

// What can happen to the image's name once the image is open: the expansion
// goes to the file the image opened (read here through a second name), and
// never to a file that took the name since.
enum class PathChange { kNone, kRemoved, kReplacedByAFile, kReplacedByADirectory };

struct PathCase {
    const char* name;
    PathChange change;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }
};

class ExpandPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExpandPathTest, LandsInTheFileTheImageOpened) {
    const PathChange change = GetParam().change;
#ifdef _WIN32
    // The open image keeps its file's name taken until it is closed.
    if (change != PathChange::kNone) GTEST_SKIP() << "a file still open cannot be replaced under its name on Windows";
#endif
    const auto before = patterned(0x1000);
    auto file = testing::open_test_image(before);
    RomImage& image = file.writer(true);
    const auto kept = file.path.parent_path() / "kept.smc";
    std::filesystem::create_hard_link(file.path, kept);
    // Of the same size, so that only its identity tells it from the image.
    const std::vector<std::uint8_t> replacement(0x1000, 0x42);
    if (change != PathChange::kNone) std::filesystem::remove(file.path);
    if (change == PathChange::kReplacedByAFile) {
        ASSERT_TRUE(sample::write_image(file.path.string(), replacement));
    }
    if (change == PathChange::kReplacedByADirectory) std::filesystem::create_directory(file.path);

    const WriteOutcome result = image.expand(0x2000, "expand");
    ASSERT_TRUE(result.ok) << result.error;
    expect_expanded(testing::read_file_bytes(kept), before, 0x2000);
    EXPECT_EQ(image.view().size(), 0x2000);

    switch (change) {
    case PathChange::kNone: EXPECT_EQ(testing::read_file_bytes(file.path).size(), 0x2000u); break;
    case PathChange::kRemoved: EXPECT_FALSE(std::filesystem::exists(file.path)); break;
    case PathChange::kReplacedByAFile: EXPECT_EQ(testing::read_file_bytes(file.path), replacement); break;
    case PathChange::kReplacedByADirectory:
        EXPECT_TRUE(std::filesystem::is_directory(file.path));
        EXPECT_TRUE(std::filesystem::is_empty(file.path));
        break;
    }
}

const PathCase kPathCases[] = {
    {"Unchanged", PathChange::kNone},
    {"Removed", PathChange::kRemoved},
    {"ReplacedByAFile", PathChange::kReplacedByAFile},
    {"ReplacedByADirectory", PathChange::kReplacedByADirectory},
};

INSTANTIATE_TEST_SUITE_P(Paths, ExpandPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The file may grow only a little beyond its size: the growth fails part-way
// (the writes report EFBIG once SIGXFSZ is ignored), what did reach the file is
// cut off again, and the write history records the expansion as rolled back.
TEST(Expand, AFileThatCannotGrowIsCutBackToItsOldSize) {
#ifdef _WIN32
    GTEST_SKIP() << "limits the file size with setrlimit (ulimit -f) in a forked child; POSIX only";
#else
    const auto before = patterned(0x300200);
    auto file = testing::open_test_image(before);
    const std::string path = file.path.string();
    file.image.reset();
    std::fflush(nullptr);
    // In a child, whose file size limit goes with it: 0 when the expansion
    // failed as it should, 1/2/4 flag what was wrong, 10 when there is no limit.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0x300200 + 10000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        RomImage::OpenResult opened = RomImage::open(path, ImageAccess::kWrite);
        if (!opened.image) ::_exit(8);
        const WriteOutcome result = opened.image->expand(static_cast<std::uint32_t>(expanded_rom_size), "expand");
        int code = 0;
        if (result.ok) code |= 1;
        if (result.image_reason.find(std::strerror(EFBIG)) == std::string::npos) code |= 2;
        if (result.image_reason.find("nothing was changed") == std::string::npos) code |= 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no file size limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported done, 2: not the system's reason, 4: not said to be undone, "
                                         "8: not opened";
    EXPECT_EQ(testing::read_file_bytes(path), before);
    JournalContents history = parse_journal(file_text(journal_path_of(path)));
    ASSERT_EQ(history.groups.size(), 1u);
    EXPECT_EQ(history.groups[0].state, GroupState::kRolledBack);
    EXPECT_TRUE(history.groups[0].group.tail_is_pattern);
    EXPECT_EQ(history.unsettled(), nullptr);
#endif
}

}  // namespace
}  // namespace stonehaven
