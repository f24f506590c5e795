// Paths as the platform writes them: on Windows either separator, drive
// letters and their roots; an image reached through any of them keeps its
// write history beside it. File names are UTF-8 everywhere, and reach the
// file whose name holds those letters (on Windows, also letters that the
// ANSI code page cannot spell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/test_image.h"
#include "image/rom_image.h"
#include "image/write_journal.h"
#include "platform/message_text.h"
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

// The name as the file system holds it, from UTF-8, without the platform's
// help: what a listing of the folder must show.
fs::path utf8_path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::vector<fs::path> names_in(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// "Ωμέγα café", and a name of the same letters beside it.
constexpr const char* kGreekName = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 caf\xC3\xA9.bin";
constexpr const char* kOtherName = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 caf\xC3\xA9.old";

// Every call that takes a file's name finds it by that name: it is made,
// read, written, renamed over another and removed under the letters given.
TEST(PlatformFileNames, EveryCallReachesTheFileByItsUtf8Name) {
    const fs::path dir = testing::fresh_temp_dir();
    const std::string name = platform::path_name(dir / utf8_path(kGreekName));
    const std::string other = platform::path_name(dir / utf8_path(kOtherName));
    EXPECT_EQ(platform::path_name(utf8_path(kGreekName)), kGreekName);
    EXPECT_EQ(platform::filesystem_path(kGreekName), utf8_path(kGreekName));
    EXPECT_EQ(platform::filesystem_path(name), dir / utf8_path(kGreekName));

    std::FILE* written = platform::open_stream(name, "wb");
    ASSERT_NE(written, nullptr) << reason_of(errno);
    ASSERT_EQ(std::fwrite("new", 1, 3, written), 3u);
    ASSERT_EQ(std::fclose(written), 0);
    EXPECT_EQ(names_in(dir), std::vector<fs::path>{utf8_path(kGreekName)});
    EXPECT_TRUE(platform::path_exists(name));
    const platform::FileInfo info = platform::path_info(name);
    EXPECT_TRUE(info.ok && info.regular && info.size == 3);

    const int fd = platform::open_file(other, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenExclusive);
    ASSERT_GE(fd, 0) << reason_of(errno);
    EXPECT_TRUE(platform::write_all(fd, "old", 3));
    EXPECT_TRUE(platform::same_file(platform::file_info(fd), platform::path_info(other)));
    EXPECT_EQ(platform::close_file(fd), 0);

    std::string temporary = name + ".XXXXXX";
    const int temp_fd = platform::make_temp_file(temporary);
    ASSERT_GE(temp_fd, 0) << reason_of(errno);
    EXPECT_EQ(platform::close_file(temp_fd), 0);
    EXPECT_EQ(temporary.substr(0, name.size() + 1), name + ".");
    EXPECT_TRUE(fs::exists(platform::filesystem_path(temporary)));
    EXPECT_TRUE(platform::remove_file(temporary)) << reason_of(errno);

    ASSERT_TRUE(platform::replace_file(name, other)) << reason_of(errno);
    EXPECT_EQ(names_in(dir), std::vector<fs::path>{utf8_path(kOtherName)});
    std::FILE* read = platform::open_stream(other, "rb");
    ASSERT_NE(read, nullptr) << reason_of(errno);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, read), 3u);
    std::fclose(read);
    EXPECT_EQ(std::string(bytes), "new");
    EXPECT_TRUE(platform::remove_file(other)) << reason_of(errno);
    EXPECT_TRUE(names_in(dir).empty());
    EXPECT_FALSE(platform::path_exists(other));
}

#ifdef _WIN32
// Windows names are UTF-16: a name that is not UTF-8 names no file, and every
// call says so rather than opening what the ANSI code page would make of it.
TEST(PlatformFileNames, ANameThatIsNotUtf8IsRefused) {
    const fs::path dir = testing::fresh_temp_dir();
    const std::string name = platform::path_name(dir) + "/caf\xE9.bin";
    // The name that the ANSI code page would make of those bytes.
    ASSERT_TRUE(sample::write_image(platform::path_name(dir / utf8_path("caf\xC3\xA9.bin")), {1, 2, 3}));
    errno = 0;
    EXPECT_EQ(platform::open_file(name, platform::kOpenRead), -1);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(platform::open_stream(name, "wb"), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(platform::path_info(name).ok);
    EXPECT_FALSE(platform::path_exists(name));
    EXPECT_FALSE(platform::replace_file(name, name + ".new"));
    EXPECT_FALSE(platform::remove_file(name));
    EXPECT_EQ(names_in(dir), std::vector<fs::path>{utf8_path("caf\xC3\xA9.bin")});
}

// The console shows UTF-8 while the tool runs, and is as it was afterwards.
TEST(Utf8Console, SetsTheConsoleToUtf8AndPutsItBack) {
    if (::GetConsoleOutputCP() == 0 && !::AllocConsole()) GTEST_SKIP() << "no console here, and none can be made";
    const UINT before = ::GetConsoleOutputCP();
    const UINT other = before == 437 ? 850 : 437;
    ASSERT_TRUE(::SetConsoleOutputCP(other));
    {
        const platform::Utf8Console console;
        EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(::GetConsoleOutputCP(), other);
    ::SetConsoleOutputCP(before);
}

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
