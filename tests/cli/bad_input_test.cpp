// stonehaven-text on bad input: images cut short at each boundary of the
// layout, a search text longer than the search buffer, and an expansion whose
// image is removed or replaced under it. Every command ends with a status and a
// message, and no command changes a byte it was not asked to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#ifndef _WIN32
#include "core/open_watch.h"
#endif
#include "rom/entry_table.h"
#include "rom/messages.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::int64_t lines_of(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The number of rows the editor lists for `mode` in the image at `path`.
std::int32_t rows_of(const fs::path& path, int mode) {
    const Bytes bytes = read_file_bytes(path);
    const MemoryBytes rom(bytes);
    CodecState codec;
    auto table = std::make_unique<EntryTable>();
    load_text_dictionary(rom, codec.dictionary);
    build_entry_table(rom, mode, *table, codec);
    return table->entry_count;
}

struct CutCase {
    const char* name;
    std::size_t size;
    friend std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }
};

class CliCutImageTest : public ToolTest, public ::testing::WithParamInterface<CutCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        bytes_.assign(sample_bytes(true).begin(), sample_bytes(true).begin() + static_cast<std::ptrdiff_t>(size()));
        rom_ = dir_ / "cut.smc";
        ASSERT_TRUE(sample::write_image(rom_.string(), bytes_));
    }
    std::size_t size() const { return GetParam().size; }

    fs::path rom_;
    Bytes bytes_;
};

class CliTitleCutTest : public CliCutImageTest {};
class CliBodyCutTest : public CliCutImageTest {};

// A file that ends before its title ends is no image of the game: every command
// on it refuses, and the file stays as it was.
TEST_P(CliTitleCutTest, EveryCommandRefuses) {
    const std::string rom = rom_.string();
    const std::vector<std::vector<std::string>> commands{
        {"list", rom},
        {"show", rom, "--line", "1", "--view", "codes"},
        {"dump", rom, "--listing", "raw"},
        {"search", rom, "--find", "a"},
        {"apply", rom, "--line", "1", "--text", "[02]"},
        {"tpt", rom, "--line", "1", "--sprite", "1"},
        {"expand", rom},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "stonehaven-text: " + std::string(messages::kBadRomText) + "\n");
    }
    EXPECT_EQ(run({"info", rom}).out,
              "kind: Unknown/invalid ROM\nsize: " + std::to_string(size()) +
                  "\nexpanded: no\nnote: the image is shorter than a complete one (0x300200 bytes)\n");
    EXPECT_EQ(read_file_bytes(rom_), bytes_);
}

// Behind the title, the reading commands list, show, dump and search whatever the
// file holds, reading past its end as FF, and change nothing; expansion then
// appends behind the old end.
TEST_P(CliBodyCutTest, CommandsReadPastTheEndAndExpand) {
    const std::string rom = rom_.string();
    for (const auto& [mode, name] : {std::pair{kListingPointerTable, "pointer"}, std::pair{kListingRawText, "raw"}}) {
        SCOPED_TRACE(name);
        const std::int32_t rows = rows_of(rom_, mode);
        const ToolRun list = run({"list", rom, "--listing", name});
        EXPECT_EQ(list.exit_status, 0) << list.err;
        EXPECT_EQ(lines_of(list.out), rows);

        const ToolRun dump = run({"dump", rom, "--listing", name, "--output", "dump.txt"});
        EXPECT_EQ(dump.exit_status, 0) << dump.err;
        EXPECT_EQ(lines_of(text_of(dir_ / "dump.txt")), rows);

        const ToolRun search = run({"search", rom, "--listing", name, "--find", "No such text in any entry"});
        EXPECT_EQ(search.exit_status, 1);
        EXPECT_EQ(search.err, std::string(messages::kStringNotFoundText) + "\n");

        if (rows == 0) continue;
        const ToolRun last = run({"show", rom, "--listing", name, "--line", std::to_string(rows), "--view", "codes"});
        EXPECT_EQ(last.exit_status, 0) << last.err;
        EXPECT_LE(last.out.size(), kTextBufferSize);  // the text and its line break
    }
    // The raw listing's last string lies past the end of every file cut before
    // range 11: 4000 bytes of FF, of which the codes view shows as many as fit.
    if (size() < 0x2F5020) {
        const std::int32_t rows = rows_of(rom_, kListingRawText);
        const ToolRun last = run({"show", rom, "--listing", "raw", "--line", std::to_string(rows), "--view", "codes"});
        std::string all_ff = "[";
        for (std::size_t i = 0; i < (kTextBufferSize - 2) / 3; ++i) all_ff += "FF ";
        all_ff.back() = ']';
        EXPECT_EQ(last.out, all_ff + "\n");
    }
    const ToolRun expanded = run({"list", rom, "--listing", "expanded"});
    EXPECT_EQ(expanded.exit_status, 2);
    EXPECT_NE(expanded.err.find("needs an expanded ROM"), std::string::npos) << expanded.err;
    EXPECT_EQ(read_file_bytes(rom_), bytes_) << "a reading command changed the image";

    const ToolRun expand = run({"expand", rom});
    EXPECT_EQ(expand.exit_status, 0) << expand.err;
    const Bytes after = read_file_bytes(rom_);
    EXPECT_EQ(after.size(), size() + 256 * ((expanded_rom_size - size() + 255) / 256));
    char made[64];
    std::snprintf(made, sizeof made, "ROM expanded to 0x%zX bytes.\n", after.size());
    EXPECT_EQ(expand.out, made);  // the size it made, not the least it aims at
    EXPECT_TRUE(std::equal(bytes_.begin(), bytes_.end(), after.begin())) << "bytes below the old end changed";
    const ToolRun listed = run({"list", rom, "--listing", "expanded"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(lines_of(listed.out), rows_of(rom_, kListingExpanded));
}

const CutCase kTitleCuts[] = {
    {"Empty", 0},
    {"InsideTheTitle", kTitleOffset + 7},
    {"OneByteShortOfTheTitle", kTitleOffset + kTitleLength - 1},
};

const CutCase kBodyCuts[] = {
    {"RightBehindTheTitle", kTitleOffset + kTitleLength},
    {"InsideTheDictionary", kDictionaryOffset + 500},
    {"InsideThePointerTable", kTptFirstRecord + 100 * kTptRecordSize + 9},
    {"InsideRawRangeEleven", 0x2F5020 + 5000},
    {"InsideTheExpandedArea", 0x300200 + 100 * 256 + 77},
};

INSTANTIATE_TEST_SUITE_P(Cuts, CliTitleCutTest, ::testing::ValuesIn(kTitleCuts),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Cuts, CliBodyCutTest, ::testing::ValuesIn(kBodyCuts),
                         [](const auto& row) { return std::string(row.param.name); });

// An entry of 4000 characters without an end code, and search texts of 5000
// characters: only the first 3999 characters of a search text count.
TEST(CliLongSearchText, OnlyTheFirst3999CharactersCount) {
    const auto dir = fresh_temp_dir();
    constexpr std::int32_t kEntry = 0x51D12;
    sample::ImageBuilder b(0x100000, 0x02);
    b.title(kStandardTitle).text(kEntry, std::string(4000, 'A')).tpt_record(0, file_offset_to_snes(kEntry), 1, 1);
    const auto rom = dir / "long.smc";
    ASSERT_TRUE(sample::write_image(rom.string(), b.image()));

    const std::string matching = std::string(3999, 'a') + std::string(1001, 'z');
    const ToolRun found = run_tool(dir, {"search", rom.string(), "--find", matching});
    EXPECT_EQ(found.exit_status, 0) << found.err;
    EXPECT_EQ(found.out, "1\n");

    const std::string missing = "z" + std::string(4999, 'a');
    const ToolRun not_found = run_tool(dir, {"search", rom.string(), "--find", missing});
    EXPECT_EQ(not_found.exit_status, 1);
    EXPECT_EQ(not_found.err, std::string(messages::kStringNotFoundText) + "\n");
}

// The image removed or replaced under its name once the tool has it open: the
// tool's second open of the image (its lock) is held while the name changes,
// after the first, through which every write goes. The expansion lands in the
// file the tool opened (read here through a second name), never in the file
// now under the name.
enum class Change { kRemoved, kReplaced };

struct ChangeCase {
    const char* name;
    Change change;
    friend std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.name; }
};

class CliExpansionUnderChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CliExpansionUnderChangeTest, LandsInTheFileTheToolOpened) {
#ifdef _WIN32
    GTEST_SKIP() << "holds the tool's open of the image at the exact moment with fanotify, which only Linux has";
#else
    const auto dir = fresh_temp_dir();
    const Bytes before = sample::build_sample_image(false);
    const auto rom = dir / "image.smc";
    ASSERT_TRUE(sample::write_image(rom.string(), before));
    const auto kept = dir / "kept.smc";
    fs::create_hard_link(rom, kept);
    const Bytes replacement(0x1000, 0x42);
    const auto other = dir / "other.smc";
    ASSERT_TRUE(sample::write_image(other.string(), replacement));

    const Change change = GetParam().change;
    auto watch = OpenWatch::arm(rom, 2, [&] {
        if (change == Change::kRemoved) fs::remove(rom);
        if (change == Change::kReplaced) fs::rename(other, rom);
    });
    if (!watch) GTEST_SKIP() << "opens cannot be watched here (fanotify needs privileges)";
    const ToolRun r = run_tool(dir, {"expand", rom.string()});
    ASSERT_TRUE(watch->finish()) << "the tool never opened the image a second time";

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "ROM expanded to 0x400200 bytes.\n");
    const Bytes extended = read_file_bytes(kept);
    ASSERT_EQ(extended.size(), 0x400200u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), extended.begin())) << "bytes below the old end changed";
    EXPECT_EQ(extended[0x4001FF], 0x02);
    if (change == Change::kReplaced) {
        EXPECT_EQ(read_file_bytes(rom), replacement);
    } else {
        EXPECT_FALSE(fs::exists(rom));
    }
#endif
}

const ChangeCase kChangeCases[] = {
    {"Removed", Change::kRemoved},
    {"ReplacedByAnotherFile", Change::kReplaced},
};

INSTANTIATE_TEST_SUITE_P(Changes, CliExpansionUnderChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven::testing
