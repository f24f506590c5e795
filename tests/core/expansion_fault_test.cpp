// Expansion while the image changes under it: removed or replaced after the old
// handle is closed and before the file is opened again. A watcher holds the
// first open of the image (the one expansion appends through) until it has made
// the change, so the moment is exact (see core/open_watch.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "core/open_watch.h"
#endif
#include "core/test_image.h"
#include "rom/rom_expansion.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

enum class Change { kNone, kRemoved, kReplaced };

struct ChangeCase {
    const char* name;
    Change change;
    friend std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.name; }
};

class ExpansionUnderChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ExpansionUnderChangeTest, ReportsTheChangeAndKeepsTheOldBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "holds the image's open at the exact moment with fanotify, which only Linux has";
#else
    const Change change = GetParam().change;
    std::vector<std::uint8_t> before(0x1000);
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 13 + 5);
    auto image = testing::open_test_image(before);
    // A second name for the image's file, to read it after its own name has gone.
    const auto kept = image.path.parent_path() / "kept.smc";
    std::filesystem::create_hard_link(image.path, kept);
    const std::vector<std::uint8_t> replacement(0x1000, 0x42);
    const auto other = image.path.parent_path() / "other.smc";
    ASSERT_TRUE(sample::write_image(other.string(), replacement));

    const std::string path = image.path.string();
    // The first open of the image from here on is expansion's, to append.
    auto watch = testing::OpenWatch::arm(image.path, 1, [&] {
        if (change == Change::kRemoved) std::filesystem::remove(path);
        if (change == Change::kReplaced) std::filesystem::rename(other, path);
    });
    if (!watch) GTEST_SKIP() << "opens cannot be watched here (fanotify needs privileges)";

    ExpandResult result = expand_rom(std::move(image.handle), path, 0x2000);
    ASSERT_TRUE(watch->finish()) << "expansion never opened the image";

    // The extension went to the image's own file, behind its old end.
    EXPECT_TRUE(result.extended);
    const auto extended = testing::read_file_bytes(kept);
    ASSERT_EQ(extended.size(), 0x2000u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), extended.begin())) << "bytes below the old end changed";
    EXPECT_EQ(extended[0x10FF], 0x02);
    EXPECT_EQ(extended[0x1FFF], 0x02);

    switch (change) {
    case Change::kNone:
        EXPECT_NE(result.handle, nullptr) << result.error;
        EXPECT_TRUE(result.error.empty()) << result.error;
        break;
    case Change::kRemoved:
        EXPECT_EQ(result.handle, nullptr);
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        break;
    case Change::kReplaced:
        // The file now under the name is not the image: no handle on it comes
        // back, and nothing was written into it.
        EXPECT_EQ(result.handle, nullptr);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(testing::read_file_bytes(path), replacement);
        break;
    }
#endif
}

const ChangeCase kChangeCases[] = {
    {"Unchanged", Change::kNone},
    {"Removed", Change::kRemoved},
    {"ReplacedByAnotherFile", Change::kReplaced},
};

INSTANTIATE_TEST_SUITE_P(Changes, ExpansionUnderChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven
