// Expansion: 256-byte blocks appended until the file reaches the target size,
// the file reopened for update, and the failures that leave the file as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "rom/rom_expansion.h"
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

struct SizeCase {
    const char* name;
    std::size_t before;
    std::uint32_t target;
    std::size_t after;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }
};

class ExpandRomSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExpandRomSizeTest, AppendsWholeBlocksUpToTheTarget) {
    const SizeCase& c = GetParam();
    const auto before = patterned(c.before);
    auto image = testing::open_test_image(before);
    std::FILE* given = image.file();
    ExpandResult result = expand_rom(std::move(image.handle), image.path.string(), c.target);
    ASSERT_NE(result.handle, nullptr) << result.error;
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.extended, c.after != c.before);
    if (!result.extended) {
        EXPECT_EQ(result.handle.get(), given);  // the same, still open handle
    }
    result.handle.reset();

    const auto after = testing::read_file_bytes(image.path);
    ASSERT_EQ(after.size(), c.after);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "bytes below the old end changed";
    for (std::size_t i = c.before; i < c.after; ++i) {
        const std::uint8_t want = (i - c.before) % 256 == 255 ? 0x02 : 0x00;
        ASSERT_EQ(after[i], want) << "offset " << std::hex << i;
    }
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

INSTANTIATE_TEST_SUITE_P(Sizes, ExpandRomSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ExpandRom, TheReopenedHandleReadsAndWritesTheExtendedFile) {
    auto image = testing::open_test_image(sample::ImageBuilder(0x300200, 0xFF).image());
    ExpandResult result = expand_rom(std::move(image.handle), image.path.string(), expanded_rom_size);
    ASSERT_NE(result.handle, nullptr) << result.error;
    std::FILE* file = result.handle.get();
    EXPECT_EQ(rom_file_size(file), 0x400200);
    ASSERT_EQ(std::fseek(file, 0x3002FF, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 0x02);
    ASSERT_EQ(std::fseek(file, 0x4001FF, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 0x02);
    ASSERT_EQ(std::fseek(file, 0x400000, SEEK_SET), 0);
    ASSERT_EQ(std::fflush(file), 0);
    ASSERT_NE(std::fputc(0x78, file), EOF);
    result.handle.reset();
    const auto after = testing::read_file_bytes(image.path);
    ASSERT_EQ(after.size(), 0x400200u);
    EXPECT_EQ(after[0x400000], 0x78);
}

TEST(ExpandRom, RefusesAMissingHandle) {
    const ExpandResult result = expand_rom(RomHandle{}, "nowhere.smc", expanded_rom_size);
    EXPECT_EQ(result.handle, nullptr);
    EXPECT_FALSE(result.extended);
    EXPECT_FALSE(result.error.empty());
}

// What can happen to the path while the handle is closed, each made before the
// call (the handle stays open on the old file throughout).
enum class PathChange { kRemoved, kReplacedByAFile, kReplacedByADirectory };

struct PathCase {
    const char* name;
    PathChange change;
    // Failure messages name the case.
    friend std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }
};

class ExpandRomPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExpandRomPathTest, FailsWithoutWritingAnywhere) {
#ifdef _WIN32
    // The open handle keeps a removed file's name taken until it is closed.
    if (GetParam().change != PathChange::kRemoved)
        GTEST_SKIP() << "a file still open cannot be replaced under its name on Windows";
#endif
    auto image = testing::open_test_image(patterned(0x1000));
    // Of the same size, so that only its identity tells it from the image.
    const std::vector<std::uint8_t> replacement(0x1000, 0x42);
    std::filesystem::remove(image.path);
    switch (GetParam().change) {
    case PathChange::kRemoved: break;
    case PathChange::kReplacedByAFile: ASSERT_TRUE(sample::write_image(image.path.string(), replacement)); break;
    case PathChange::kReplacedByADirectory: std::filesystem::create_directory(image.path); break;
    }

    const ExpandResult result = expand_rom(std::move(image.handle), image.path.string(), 0x2000);
    EXPECT_EQ(result.handle, nullptr);
    EXPECT_FALSE(result.extended);
    EXPECT_FALSE(result.error.empty());

    switch (GetParam().change) {
    case PathChange::kRemoved: EXPECT_FALSE(std::filesystem::exists(image.path)); break;
    case PathChange::kReplacedByAFile: EXPECT_EQ(testing::read_file_bytes(image.path), replacement); break;
    case PathChange::kReplacedByADirectory:
        EXPECT_TRUE(std::filesystem::is_directory(image.path));
        EXPECT_TRUE(std::filesystem::is_empty(image.path));
        break;
    }
}

const PathCase kPathCases[] = {
    {"Removed", PathChange::kRemoved},
    {"ReplacedByAFile", PathChange::kReplacedByAFile},
    {"ReplacedByADirectory", PathChange::kReplacedByADirectory},
};

INSTANTIATE_TEST_SUITE_P(Paths, ExpandRomPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
// Runs expand_rom on the image in a child process, after `prepare` (which may
// change the process's limits or identity there only), and returns the child's
// exit code: 0 when expansion failed as it should (no handle, an error, nothing
// reported as extended), 1/2/4 flag what was wrong, 10 when `prepare` failed.
template <typename Prepare>
int failed_expansion_in_child(testing::TestImage& image, std::uint32_t target, Prepare prepare) {
    const std::string path = image.path.string();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!prepare()) ::_exit(10);
        const ExpandResult result = expand_rom(std::move(image.handle), path, target);
        int code = 0;
        if (result.handle != nullptr) code |= 1;
        if (result.error.empty()) code |= 2;
        if (result.extended) code |= 4;
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
#endif

TEST(ExpandRom, AReadOnlyFileIsLeftAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "runs the expansion in a forked child that gives up root with setuid; POSIX only";
#else
    const auto before = patterned(0x1000);
    auto image = testing::open_test_image(before);
    ASSERT_EQ(::chmod(image.path.c_str(), 0444), 0);
    // Permissions do not bind the superuser: the child gives that up first.
    const int code = failed_expansion_in_child(image, 0x2000, [] {
        return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
    });
    if (code == 10) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(code, 0) << "1: a handle came back, 2: no error, 4: reported extended";
    EXPECT_EQ(testing::read_file_bytes(image.path), before);
#endif
}

// The file may grow only a little beyond its size: the extension fails part-way
// (the writes report EFBIG once SIGXFSZ is ignored), and what did reach the file
// is cut off again.
TEST(ExpandRom, AFileThatCannotGrowIsCutBackToItsOldSize) {
#ifdef _WIN32
    GTEST_SKIP() << "limits the file size with setrlimit (ulimit -f) in a forked child; POSIX only";
#else
    const auto before = patterned(0x300200);
    auto image = testing::open_test_image(before);
    const int code = failed_expansion_in_child(image, expanded_rom_size, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0x300200 + 10000, 0x300200 + 10000};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    EXPECT_EQ(code, 0) << "1: a handle came back, 2: no error, 4: reported extended, 10: no limit";
    EXPECT_EQ(testing::read_file_bytes(image.path), before);
#endif
}

}  // namespace
}  // namespace stonehaven
