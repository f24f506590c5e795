// Paths as the platform writes them: on Windows either separator, drive
// letters and their roots; an image reached through any of them keeps its
// write history beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "image/rom_image.h"
#include "image/write_journal.h"
#include "platform/platform_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

namespace fs = std::filesystem;

TEST(PlatformPaths, FileNameAndFolder) {
    const struct {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"dir/a.smc", "a.smc", "dir"},
        {"a.smc", "a.smc", "."},
        {"/a.smc", "a.smc", "/"},
        {"dir//a.smc", "a.smc", "dir"},
        {"/x/y/a.smc", "a.smc", "/x/y"},
#ifdef _WIN32
        {"dir\\a.smc", "a.smc", "dir"},
        {"C:\\games\\a.smc", "a.smc", "C:\\games"},
        {"C:\\a.smc", "a.smc", "C:\\"},
        {"C:a.smc", "a.smc", "C:"},
        {"C:/games\\sub/a.smc", "a.smc", "C:/games\\sub"},
#else
        {"dir\\a.smc", "dir\\a.smc", "."},  // a backslash is part of a name here
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::file_name_of(c.path), c.name);
        EXPECT_EQ(platform::folder_of(c.path), c.folder);
    }
}

#ifdef _WIN32
// The platform's own spelling of a path, backslashes and all: the image is
// written, its history lands beside it, and undo takes the write back.
TEST(PlatformPaths, AnImageReachedThroughBackslashesKeepsItsHistoryBesideIt) {
    const fs::path dir = testing::fresh_temp_dir();
    const fs::path image = dir / "image.smc";
    const std::vector<std::uint8_t> bytes(64, 0x11);
    ASSERT_TRUE(sample::write_image(image.string(), bytes));
    std::string windows_path = fs::absolute(image).string();
    for (char& c : windows_path) {
        if (c == '/') c = '\\';
    }
    {
        RomImage::OpenResult opened = RomImage::open(windows_path, ImageAccess::kWrite);
        ASSERT_TRUE(opened.image) << opened.message;
        WriteRequest request;
        request.what = "write";
        request.ranges.push_back({4, {1, 2, 3}});
        ASSERT_TRUE(opened.image->write(request).ok);
    }
    EXPECT_TRUE(fs::exists(dir / "image.smc.journal"));
    EXPECT_NE(testing::read_file_bytes(image), bytes);
    {
        RomImage::OpenResult opened = RomImage::open(windows_path, ImageAccess::kWrite);
        ASSERT_TRUE(opened.image) << opened.message;
        EXPECT_EQ(opened.image->undo().status, TurnStatus::kDone);
    }
    EXPECT_EQ(testing::read_file_bytes(image), bytes);
}
#endif

}  // namespace
}  // namespace stonehaven
