// Images, their write histories and the tool's outputs under names with
// letters beyond ASCII, in the folder and in the name: the tool reaches each
// file by the name as typed (on Windows by its UTF-16 name, whatever the ANSI
// code page can spell), names it so in its messages and its JSON, and on
// Windows refuses a command line that is no Unicode text before it reads
// anything.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "platform/platform_file.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;

// "Übersetzung Ω" and "Café Перевод.smc": Latin, Greek and Cyrillic letters,
// which no one ANSI code page holds together.
constexpr const char* kFolder =
    "\xC3\x9C"
    "bersetzung \xCE\xA9";
constexpr const char* kImage = "Caf\xC3\xA9 \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB4.smc";

class FileNamesTest : public ToolTest {
protected:
    // The file at `name` (UTF-8, from the test's folder).
    fs::path at(const std::string& name) const { return dir_ / platform::filesystem_path(name); }

    // The names in a folder, as UTF-8, leaving out the tool's capture files.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = platform::path_name(entry.path().filename());
            if (!name.starts_with("tool-")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileNamesTest, AnImageIsWrittenAndUndoneUnderItsName) {
    fs::create_directory(at(kFolder));
    const std::string rom = std::string(kFolder) + "/" + kImage;
    ASSERT_EQ(run({"sample", rom}).exit_status, 0);
    EXPECT_EQ(names_in(at(kFolder)), std::vector<std::string>{kImage});
    EXPECT_EQ(bytes_of(at(rom)), sample_bytes());

    const ToolRun info = run({"info", rom});
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find("kind: StoneHaven ROM"), std::string::npos) << info.out;

    const ToolRun applied = run({"apply", rom, "--line", "1", "--text", "Hi[02]", "--json"});
    ASSERT_EQ(applied.exit_status, 0) << applied.err;
    EXPECT_EQ(nlohmann::json::parse(applied.out)["rom"], rom);
    // The write history lies beside the image, under its name.
    EXPECT_EQ(names_in(at(kFolder)), (std::vector<std::string>{kImage, std::string(kImage) + ".journal"}));
    EXPECT_NE(bytes_of(at(rom)), sample_bytes());
    const ToolRun shown = run({"show", rom, "--line", "1"});
    EXPECT_EQ(shown.out, "Hi[02]\n") << shown.err;

    const ToolRun undone = run({"undo", rom});
    EXPECT_EQ(undone.exit_status, 0) << undone.err;
    EXPECT_EQ(bytes_of(at(rom)), sample_bytes());
}

// Each output is written beside its target and renamed over it: the second
// write replaces the first, and nothing else is left in the folder.
TEST_F(FileNamesTest, OutputsLandUnderTheirNames) {
    write(kImage, sample_bytes());
    const fs::path edited = write("edited.smc", sample_bytes());
    ASSERT_EQ(run({"apply", "edited.smc", "--line", "1", "--text", "Hi[02]", "--no-journal"}).exit_status, 0);
    const struct {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{"dump", kImage, "--output", "D\xC3\xA9j\xC3\xA0 \xCE\xBB.txt"}, "D\xC3\xA9j\xC3\xA0 \xCE\xBB.txt"},
        {{"table", kImage, "--output", "\xD0\xA2\xD0\xB0\xD0\xB1.tbl"}, "\xD0\xA2\xD0\xB0\xD0\xB1.tbl"},
        {{"patch", "create", kImage, "edited.smc", "--format", "bps", "--output", "\xCE\xB4 caf\xC3\xA9.bps"},
         "\xCE\xB4 caf\xC3\xA9.bps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        for (int time = 0; time < 2; ++time) {
            const ToolRun r = run(c.args);
            ASSERT_EQ(r.exit_status, 0) << r.err;
        }
        std::vector<std::string> expected = {c.output, kImage, "edited.smc"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir_), expected);
        std::vector<std::string> to_standard_output = c.args;
        to_standard_output.back() = "-";
        EXPECT_EQ(text_of(at(c.output)), run(to_standard_output).out);
        fs::remove(at(c.output));
    }
    EXPECT_EQ(bytes_of(at(kImage)), sample_bytes());
    EXPECT_NE(bytes_of(edited), sample_bytes());
}

TEST_F(FileNamesTest, MessagesNameTheFileAsTyped) {
    write(kImage, sample_bytes());
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"info", "\xC3\x9Cnknown \xCE\xA9.smc"}, "cannot open '\xC3\x9Cnknown \xCE\xA9.smc'"},
        {{"dump", kImage, "--output", kImage}, "the output 'Caf\xC3\xA9 \xD0\x9F"},
        {{"dump", kImage, "--output", std::string(kImage) + ".journal"}, "is the image's write history"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{kImage});
    EXPECT_EQ(bytes_of(at(kImage)), sample_bytes());
}

#ifdef _WIN32
// Windows lets a command line hold half of a surrogate pair, which is no
// character and has no UTF-8 form: the tool names the argument, shows it
// with U+FFFD in the half's place, and does nothing.
TEST_F(FileNamesTest, HalfASurrogatePairInAnArgumentIsRefusedByName) {
    write(kImage, sample_bytes());
    const std::wstring image = tool_command_line({kImage}).substr(tool_command_line({}).size());
    const struct {
        std::wstring arguments;  // after the program, as Windows passes them
        std::string message;
    } cases[] = {
        {L"apply" + image + L" --line 1 --text Caf\xD800[02]",
         "stonehaven-text: argument 6 ('Caf\xEF\xBF\xBD[02]', after --text) is not Unicode text: character 4 is "
         "half of a UTF-16 surrogate pair (D800) without its other half\n"},
        {L"info \xDC00.smc",
         "stonehaven-text: argument 2 ('\xEF\xBF\xBD.smc') is not Unicode text: character 1 is half of a UTF-16 "
         "surrogate pair (DC00) without its other half\n"},
        {L"search" + image + L" --find=\xD83D",
         "stonehaven-text: argument 3 ('--find=\xEF\xBF\xBD') is not Unicode text: character 8 is half of a UTF-16 "
         "surrogate pair (D83D) without its other half\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ToolCall call;
        call.command_line = tool_command_line({}) + L" " + c.arguments;
        const ToolRun r = run_tool(dir_, call);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{kImage});
    EXPECT_EQ(bytes_of(at(kImage)), sample_bytes());
}
#endif

}  // namespace
}  // namespace stonehaven::testing
