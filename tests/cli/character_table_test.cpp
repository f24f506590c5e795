// --table FILE: a translator's character table on every command that shows,
// searches, takes or writes the game's text, in UTF-8 in and out (--json
// too); a table the reader refuses stops the command before it does anything,
// and a dictionary line that differs from the image is one warning.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "core/table_support.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The bytes the French table redraws, in the fixture's texts:
//   line 1  "Caf@"                        Café
//   line 2  "Tr\s bien, `a va ^ Paris"    Très bien, ça va à Paris
//   line 3  "Un " + slot 2 ("caf@ ") + "noir"   Un café noir (a dictionary string)
//   line 4  "Hello"
constexpr std::int32_t kEntries[] = {0x60000, 0x60100, 0x60200, 0x60300};
const char* const kTexts[] = {"Caf@", "Tr\\s bien, `a va ^ Paris", nullptr, "Hello"};
const std::string kCafe = "Caf\xC3\xA9";
const std::string kTresBien =
    "Tr\xC3\xA8s bien, \xC3\xA7"
    "a va \xC3\xA0 Paris";

std::vector<std::uint8_t> fixture_image() {
    sample::ImageBuilder b(0x100000);
    b.title(kStandardTitle);
    b.dictionary({"the ", "caf@ "});
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> bytes =
            kTexts[i] != nullptr ? sample::game_bytes(kTexts[i])
                                 : std::vector<std::uint8_t>{0x85, 0x9E, 0x50, 0x15, 0x02, 0x9E, 0x9F, 0x99, 0xA2};
        bytes.push_back(0x02);
        b.bytes(kEntries[i], bytes);
        b.tpt_record(i, file_offset_to_snes(kEntries[i]), 1, 1);
    }
    return b.image();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliCharacterTableTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = write("game.smc", fixture_image()).string();
        // As a translator makes it: the game's table, four lines changed.
        const ToolRun exported = run({"table", rom_, "--output", "game.tbl"});
        ASSERT_EQ(exported.exit_status, 0) << exported.err;
        table_text_ = frenchified(text_of(dir_ / "game.tbl"));
        ASSERT_FALSE(table_text_.empty());
        put("fr.tbl", table_text_);
    }
    void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    ToolRun run_with_table(std::vector<std::string> args, const std::string& table = "fr.tbl") {
        args.push_back("--table");
        args.push_back(table);
        return run(args);
    }

    std::string rom_;
    std::string table_text_;
};

TEST_F(CliCharacterTableTest, EveryCommandShowsTheTablesCharacters) {
    const struct {
        std::vector<std::string> args;
        std::string out;  // all of standard output
    } cases[] = {
        {{"show", rom_, "--line", "1"}, kCafe + "[02]\n"},
        {{"show", rom_, "--line", "2", "--view", "plain"}, kTresBien + "\n"},
        {{"show", rom_, "--line", "3"}, "Un caf\xC3\xA9 noir[02]\n"},
        {{"show", rom_, "--line", "1", "--view", "interpreter"}, kCafe + "\nEND OF STRING\n"},
        {{"show", rom_, "--line", "1", "--view", "codes"}, "[73 91 96 70 02]\n"},
        // With a table file the layout is UTF-8 like every other output.
        {{"show", rom_, "--line", "3", "--view", "layout"}, "Un caf\xC3\xA9 noir\n"},
        {{"search", rom_, "--find", "CAF\xC3\xA9"}, "1\n"},
        {{"search", rom_, "--find", "caf\xC3\xA9 noir", "--all"}, "3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolRun r = run_with_table(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // The list's row texts, and its JSON.
    const ToolRun list = run_with_table({"list", rom_});
    ASSERT_EQ(list.exit_status, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "\t" + kCafe + "\n")) << list.out;
    EXPECT_TRUE(contains(list.out, "\t" + kTresBien + "\n")) << list.out;
    const json rows = json::parse(run_with_table({"list", rom_, "--json"}).out);
    EXPECT_EQ(rows[2]["row_text"], "Un caf\xC3\xA9 noir");
    const json shown = json::parse(run_with_table({"show", rom_, "--line", "2", "--json"}).out);
    EXPECT_EQ(shown["text"], kTresBien + "[02]");
    const json laid = json::parse(run_with_table({"show", rom_, "--line", "1", "--view", "layout", "--json"}).out);
    EXPECT_EQ(laid["windows"][0][0]["text"], kCafe);

    // Without the table, the game's own: the same bytes are the game's characters.
    EXPECT_EQ(run({"show", rom_, "--line", "1"}).out, "Caf@[02]\n");
    EXPECT_EQ(run({"search", rom_, "--find", kCafe}).exit_status, 1);
    // A character the table gave away is in no entry.
    const ToolRun gone = run_with_table({"search", rom_, "--find", "Caf@"});
    EXPECT_EQ(gone.exit_status, 2);
    EXPECT_TRUE(contains(gone.err, "'@' is not in the character table")) << gone.err;
}

TEST_F(CliCharacterTableTest, TheDumpAndTheTableAreWrittenThroughIt) {
    ToolRun r = run_with_table({"dump", rom_, "--output", "list.txt"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string dump = text_of(dir_ / "list.txt");
    EXPECT_TRUE(contains(dump, kCafe + "[02]")) << dump;
    EXPECT_TRUE(contains(dump, kTresBien + "[02]")) << dump;
    // The table export writes the table in use: the translator's file again,
    // its dictionary lines now through the table too.
    r = run_with_table({"table", rom_, "--output", "again.tbl"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string expected = table_text_;
    const std::string game_line = "\n1502=caf@ \n";
    expected.replace(expected.find(game_line), game_line.size(), "\n1502=caf\xC3\xA9 \n");
    EXPECT_EQ(text_of(dir_ / "again.tbl"), expected);
    // Read back, with no warning: the same table.
    r = run_with_table({"show", rom_, "--line", "2"}, "again.tbl");
    EXPECT_EQ(r.out, kTresBien + "[02]\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliCharacterTableTest, TextsAreTakenThroughItAndWhatItLacksIsNamed) {
    // "Thé à la crème": é, à and è are the bytes 70, 8E and 8C.
    ToolRun r = run_with_table({"apply", rom_, "--line", "2", "--text", "Th\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me[02]"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Th\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me[02]\n");
    const std::vector<std::uint8_t> image = bytes_of(rom_);
    const std::vector<std::uint8_t> written(image.begin() + kEntries[1], image.begin() + kEntries[1] + 15);
    EXPECT_EQ(written, (std::vector<std::uint8_t>{0x84, 0x98, 0x70, 0x50, 0x8E, 0x50, 0x9C, 0x91, 0x50, 0x93, 0xA2,
                                                  0x8C, 0x9D, 0x95, 0x02}));
    const ToolRun encoded = run_with_table({"encode", kCafe + "[02]"});
    EXPECT_EQ(encoded.exit_status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "73 91 96 70 02\n");
    EXPECT_EQ(encoded.err, "");

    // The characters the table gave away, and one it never had: every one named.
    const std::vector<std::uint8_t> before = bytes_of(rom_);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"apply", rom_, "--line", "1", "--text", "Caf@ `a \xC5\x91[02]"},
         "stonehaven-text: the text cannot be written as typed: line 1, column 4: '@' is not in the character "
         "table; line 1, column 6: '`' is not in the character table; line 1, column 9: '\xC5\x91' is not in the "
         "character table\n"},
        {{"encode", "Caf@[02]"},
         "stonehaven-text: the text cannot be encoded: line 1, column 4: '@' is not in the character table\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args[0]);
        r = run_with_table(c.args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(bytes_of(rom_), before);
    // The game's own table takes "@" and names "é" as the one it lacks.
    r = run({"apply", rom_, "--line", "1", "--text", "Caf\xC3\xA9@[02]"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.err, "line 1, column 4: '\xC3\xA9' is not in the character table\n")) << r.err;

    // tpt shows the row it changed through the table.
    r = run_with_table({"tpt", rom_, "--line", "1", "--sprite", "2"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\t" + kCafe + "\n")) << r.out;
}

TEST_F(CliCharacterTableTest, ARefusedTableStopsTheCommandBeforeItDoesAnything) {
    // "A" redrawn as "é" too.
    std::string bad = table_text_;
    const std::size_t a_line = bad.find("\n71=A\n") + 1;
    bad.replace(a_line, 4, "71=\xC3\xA9");
    put("bad.tbl", bad);
    const auto line_of = [&](std::size_t at) {
        return static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
               1;
    };
    const std::size_t bad_line = line_of(a_line);
    const std::size_t e_acute_line = line_of(bad.find("\n70=") + 1);
    const std::vector<std::uint8_t> before = bytes_of(rom_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", rom_, "--line", "1", "--text", "Hi[02]"},
          {"show", rom_, "--line", "1"},
          {"encode", "Hi[02]"}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = run_with_table(args, "bad.tbl");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "stonehaven-text: the table file is refused: bad.tbl: line " + std::to_string(bad_line) +
                             ": '\xC3\xA9' is given to byte 70 (line " + std::to_string(e_acute_line) +
                             ") and to byte 71: a character may have one byte only\n");
    }
    const ToolRun missing = run_with_table({"show", rom_, "--line", "1"}, "missing.tbl");
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_TRUE(contains(missing.err, "the table file is refused: missing.tbl: cannot read it:")) << missing.err;
    EXPECT_EQ(bytes_of(rom_), before);
    EXPECT_FALSE(fs::exists(rom_ + ".journal"));
}

TEST_F(CliCharacterTableTest, ADictionaryLineThatDiffersIsOneWarning) {
    std::string edited = table_text_;
    for (const std::string& from : {std::string("\n1501=the \n"), std::string("\n1502=caf@ \n")}) {
        const std::size_t at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at + 6, from.size() - 7, "other");
    }
    put("edited.tbl", edited);
    const ToolRun r = run_with_table({"show", rom_, "--line", "3"}, "edited.tbl");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Un caf\xC3\xA9 noir[02]\n");  // the image's dictionary, not the file's
    const std::size_t line =
        static_cast<std::size_t>(std::count(edited.begin(), edited.begin() + edited.find("\n1501="), '\n')) + 2;
    EXPECT_EQ(r.err, "stonehaven-text: warning: edited.tbl: line " + std::to_string(line) +
                         ": the dictionary string 1501 is \"other\" here and \"the \" in the image (2 dictionary lines "
                         "differ); a table's dictionary lines are read and ignored\n");
}

}  // namespace
}  // namespace stonehaven::testing
