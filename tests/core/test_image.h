// Test fixture: writes a built image to a fresh temporary file and opens it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/rom_image.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven::testing {

// A temporary directory of its own per test, removed afterwards.
inline std::filesystem::path fresh_temp_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path base =
        std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : std::filesystem::temp_directory_path();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const auto dir = base / "stonehaven-tests" / name;
#ifdef _WIN32
    // On Windows a file that is still open (the test's earlier image) keeps
    // its folder from going: what can go goes.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
#else
    std::filesystem::remove_all(dir);
#endif
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An image on disk, open through the image layer: for reading, or, once
// writer() was asked for, for writing (without a write history, unless asked).
// Readers go through view(), which reads the file as it is at each call.
struct TestImage {
    std::filesystem::path path;
    std::unique_ptr<RomImage> image;

    bool is_open() const { return image != nullptr; }
    const ImageView& view() const { return image->view(); }
    RomImage& writer(bool journal = false) {
        if (!image || !image->writable()) {
            image.reset();
            RomImage::OpenResult opened = RomImage::open(path.string(), ImageAccess::kWrite, journal);
            EXPECT_TRUE(opened.image != nullptr) << opened.message;
            image = std::move(opened.image);
        }
        return *image;
    }
    // The file's bytes as they are on disk now.
    std::vector<std::uint8_t> bytes() const { return read_file_bytes(path); }
    // Changes bytes of the file behind the image's back, as another program
    // would, and opens the image again as it was opened (a reference to the
    // old one goes), so that what is read next is the changed file for sure.
    void overwrite(std::int64_t offset, const std::vector<std::uint8_t>& data) {
        const bool writing = image && image->writable();
        const bool journal = image && image->journal_on();
        image.reset();
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(offset);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        file.close();
        EXPECT_FALSE(file.fail()) << "could not change " << path;
        RomImage::OpenResult opened =
            RomImage::open(path.string(), writing ? ImageAccess::kWrite : ImageAccess::kRead, journal);
        EXPECT_TRUE(opened.image != nullptr) << opened.message;
        image = std::move(opened.image);
    }
};

inline TestImage open_test_image(const std::vector<std::uint8_t>& image, const std::string& name = "image.smc") {
    TestImage t;
    t.path = fresh_temp_dir() / name;
    EXPECT_TRUE(sample::write_image(t.path.string(), image));
    RomImage::OpenResult opened = RomImage::open(t.path.string(), ImageAccess::kRead);
    EXPECT_TRUE(opened.image != nullptr) << opened.message;
    t.image = std::move(opened.image);
    return t;
}

}  // namespace stonehaven::testing
