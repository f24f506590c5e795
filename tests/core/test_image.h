// Test fixture: writes a built image to a fresh temporary file and opens it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rom/rom_file.h"
#include "image/rom_image.h"
#include "sample/sample_image.h"

namespace stonehaven::testing {

// A temporary directory of its own per test, removed afterwards.
inline std::filesystem::path fresh_temp_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path base = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR")
                                                            : std::filesystem::temp_directory_path();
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

// An image on disk with an open "rb+" handle, or, once writer() was asked for,
// the image layer open on it for writing (without a write history, unless
// asked) in the handle's place.
struct TestImage {
    std::filesystem::path path;
    RomHandle handle;
    std::unique_ptr<RomImage> image;

    std::FILE* file() const { return image ? image->stream() : handle.get(); }
    RomImage& writer(bool journal = false) {
        if (!image) {
            handle.reset();
            RomImage::OpenResult opened = RomImage::open(path.string(), ImageAccess::kWrite, journal);
            EXPECT_TRUE(opened.image != nullptr) << opened.message;
            image = std::move(opened.image);
        }
        return *image;
    }
    // The file's bytes as they are on disk now (flushes the handle first).
    std::vector<std::uint8_t> bytes() const {
        if (file() != nullptr) std::fflush(file());
        return read_file_bytes(path);
    }
};

inline TestImage open_test_image(const std::vector<std::uint8_t>& image,
                                 const std::string& name = "image.smc") {
    TestImage t;
    t.path = fresh_temp_dir() / name;
    EXPECT_TRUE(sample::write_image(t.path.string(), image));
    t.handle = open_rom(t.path.string(), "rb+");
    EXPECT_TRUE(t.handle != nullptr);
    return t;
}

}  // namespace stonehaven::testing
