// The base of the tool's test fixtures: a fresh folder per test, the images
// written into it, the tool run in it, and the files read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_harness.h"
#include "core/test_image.h"
#include "platform/platform_file.h"
#include "sample/sample_image.h"

namespace stonehaven::testing {

class ToolTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    // The sample image, built once per program.
    static const Bytes& sample_bytes(bool expanded = false) {
        if (expanded) {
            static const Bytes grown = sample::build_sample_image(true);
            return grown;
        }
        static const Bytes plain = sample::build_sample_image(false);
        return plain;
    }

    void SetUp() override { dir_ = fresh_temp_dir(); }

    // `name` is UTF-8, as the tool's file names are.
    std::filesystem::path write(const std::string& name, const Bytes& image) {
        const std::filesystem::path path = dir_ / platform::filesystem_path(name);
        EXPECT_TRUE(sample::write_image(platform::path_name(path), image));
        return path;
    }
    ToolRun run(std::vector<std::string> args) { return run_tool(dir_, std::move(args)); }
    Bytes bytes_of(const std::filesystem::path& path) const { return read_file_bytes(path); }
    std::string text_of(const std::filesystem::path& path) const { return bytes_as_string(read_file_bytes(path)); }
    // Every file in the folder but the tool's capture files, with its bytes
    // (a folder's as none), in name order.
    std::vector<std::pair<std::string, Bytes>> folder() const {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("tool-std")) continue;
            files.emplace_back(name, entry.is_regular_file() ? read_file_bytes(entry.path()) : Bytes{});
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path dir_;
};

}  // namespace stonehaven::testing
