// export and import with a character table: the export names the table in its
// header (X-StoneHaven-Table) and writes its texts through it; an import with
// the same table takes them back, and one with another table, or without the
// one named, warns once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "core/table_support.h"
#include "exchange/po_file.h"
#include "exchange/translation_export.h"
#include "platform/crc32.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class TranslationTableTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = write("game.smc", sample_bytes()).string();
        ASSERT_EQ(run({"table", rom_, "--output", "game.tbl"}).exit_status, 0);
        const std::string french = frenchified(text_of(dir_ / "game.tbl"));
        ASSERT_FALSE(french.empty());
        put("fr.tbl", french);
        // Another table: "_" redrawn as "œ" too.
        std::string other = french;
        other.replace(other.find("\n8F=_\n") + 1, 4, "8F=\xC5\x93");
        put("other.tbl", other);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X",
                      crc32_of(std::span(reinterpret_cast<const std::uint8_t*>(french.data()), french.size())));
        french_crc_ = crc;
        // Line 2 holds "Thé", byte 70 for "é".
        const ToolRun applied = run({"apply", rom_, "--line", "2", "--text", "Th\xC3\xA9[02]", "--table", "fr.tbl"});
        ASSERT_EQ(applied.exit_status, 0) << applied.err;
    }
    void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    // The export's catalog, line 2 translated as `msgstr`.
    fs::path translated(const std::vector<std::string>& table_option, const std::string& msgstr) {
        std::vector<std::string> args{"export", rom_, "--output", "exported.po"};
        args.insert(args.end(), table_option.begin(), table_option.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        PoReadResult read = read_po_file((dir_ / "exported.po").string());
        EXPECT_TRUE(read.ok) << read.error;
        read.catalog.messages.at(1).msgstr = msgstr;
        const fs::path po = dir_ / "translated.po";
        EXPECT_TRUE(write_po_file(po.string(), read.catalog).ok);
        return po;
    }

    std::string rom_;
    std::string french_crc_;
};

TEST_F(TranslationTableTest, TheExportNamesItsTableAndWritesThroughIt) {
    ToolRun r = run({"export", rom_, "--output", "fr.po", "--table", "fr.tbl"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    PoReadResult read = read_po_file((dir_ / "fr.po").string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(header_field(read.catalog, kHeaderTable), "fr.tbl " + french_crc_);
    EXPECT_EQ(read.catalog.messages.at(1).msgid, "Th\xC3\xA9[02]");
    EXPECT_EQ(read.catalog.messages.at(1).extracted_comment.substr(0, 13), "Line 2: Th\xC3\xA9\n");
    // The game's own table is named by no field: an export as it always was.
    r = run({"export", rom_, "--output", "game.po"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    read = read_po_file((dir_ / "game.po").string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(header_field(read.catalog, kHeaderTable), "");
    EXPECT_EQ(read.catalog.messages.at(1).msgid, "Th@[02]");
}

TEST_F(TranslationTableTest, AnImportWithTheSameTableTakesItsTextsBack) {
    // "Là!": L, à (byte 8E), !; and a character the table gave away, refused by name.
    const fs::path po = translated({"--table", "fr.tbl"}, "L\xC3\xA0![02]");
    ToolRun r = run({"import", rom_, po.string(), "--table", "fr.tbl"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, "character table"), 0u) << r.err;
    const ToolRun shown = run({"show", rom_, "--line", "2", "--table", "fr.tbl"});
    EXPECT_EQ(shown.out, "L\xC3\xA0![02]\n");
    EXPECT_EQ(run({"encode", "L\xC3\xA0![02]", "--table", "fr.tbl"}).out, "7C 8E 51 02\n");

    const fs::path refused = translated({"--table", "fr.tbl"}, "L@![02]");
    r = run({"import", rom_, refused.string(), "--table", "fr.tbl", "--check"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("refused: column 2: '@' is not in the character table"), std::string::npos) << r.out;
}

TEST_F(TranslationTableTest, AnImportWithAnotherTableWarnsOnce) {
    const std::string named = "the character table fr.tbl (CRC-32 " + french_crc_ + ")";
    const struct {
        const char* name;
        std::vector<std::string> exported_with;
        std::vector<std::string> imported_with;
        std::string warning;  // empty: none
    } cases[] = {
        {"the same table", {"--table", "fr.tbl"}, {"--table", "fr.tbl"}, ""},
        {"without the table named",
         {"--table", "fr.tbl"},
         {},
         "stonehaven-text: warning: the file was exported with " + named +
             ", but this import uses the game's own character table"},
        {"another table",
         {"--table", "fr.tbl"},
         {"--table", "other.tbl"},
         "stonehaven-text: warning: the file was exported with " + named +
             ", but this import uses the character table "
             "other.tbl (CRC-32 "},
        {"a table for a file made with the game's own",
         {},
         {"--table", "fr.tbl"},
         "stonehaven-text: warning: the file was exported with the game's own character table, but this import uses " +
             named},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path po = translated(c.exported_with, "Hi[02]");
        std::vector<std::string> args{"import", rom_, po.string(), "--check"};
        args.insert(args.end(), c.imported_with.begin(), c.imported_with.end());
        const ToolRun r = run(args);
        if (c.warning.empty()) {
            EXPECT_EQ(occurrences(r.err, "character table"), 0u) << r.err;
            EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(occurrences(r.err, c.warning), 1u) << r.err;
            EXPECT_EQ(occurrences(r.err, "character table"), 2u) << r.err;
        }
    }
}

// build takes the table as import does: the texts it writes are the table's
// bytes, and without the table the same file builds nothing (its msgids
// name characters the game's own table does not have), with one warning.
TEST_F(TranslationTableTest, ABuildWritesThroughItsTable) {
    const fs::path po = translated({"--table", "fr.tbl"}, "L\xC3\xA0![02]");
    ToolRun r = run({"build", rom_, po.string(), "--output", "out.smc", "--table", "fr.tbl"});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.err, "character table"), 0u) << r.err;
    EXPECT_EQ(run({"show", (dir_ / "out.smc").string(), "--line", "2", "--table", "fr.tbl"}).out, "L\xC3\xA0![02]\n");
    EXPECT_EQ(run({"show", (dir_ / "out.smc").string(), "--line", "2", "--view", "codes"}).out, "[7C 8E 51 02]\n");

    r = run({"build", rom_, po.string(), "--output", "plain.smc"});
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    // Without it, "Thé" is no text of the image: the message is stale.
    EXPECT_NE(r.out.find("stale"), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.err, "the character table fr.tbl"), 1u) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "plain.smc"));
}

// A table that gives the game's "[" and "]" (8B, 8D) other characters, « and
// »: the tool shows, takes, searches, exports and imports them as characters.
TEST_F(TranslationTableTest, TheGamesBracketsGivenOtherCharactersAreCharactersEverywhere) {
    std::string quotes = text_of(dir_ / "game.tbl");
    for (const auto& [line, redrawn] : {std::pair{"\n8B=[\n", "\n8B=\xC2\xAB\n"}, {"\n8D=]\n", "\n8D=\xC2\xBB\n"}}) {
        const std::size_t at = quotes.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        quotes.replace(at, std::string(line).size(), redrawn);
    }
    put("quotes.tbl", quotes);
    const std::vector<std::string> table{"--table", "quotes.tbl"};
    const auto with_table = [&](std::vector<std::string> args) {
        args.insert(args.end(), table.begin(), table.end());
        return run(args);
    };
    ToolRun r = with_table({"apply", rom_, "--line", "2", "--text", "\xC2\xABH\xC2\xBB[02]"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(run({"show", rom_, "--line", "2", "--view", "codes"}).out, "[8B 78 8D 02]\n");
    EXPECT_EQ(run({"show", rom_, "--line", "2"}).out, "[8B]H[8D 02]\n");  // the game's own table
    EXPECT_EQ(with_table({"show", rom_, "--line", "2"}).out, "\xC2\xABH\xC2\xBB[02]\n");
    EXPECT_EQ(with_table({"encode", "\xC2\xBB[8B]"}).out, "8D 8B\n");
    r = with_table({"search", rom_, "--find", "\xC2\xABh\xC2\xBB"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");

    const fs::path po = translated(table, "\xC2\xABI\xC2\xBB[02]");
    PoReadResult read = read_po_file((dir_ / "exported.po").string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.messages.at(1).msgid, "\xC2\xABH\xC2\xBB[02]");
    r = with_table({"import", rom_, po.string()});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(run({"show", rom_, "--line", "2", "--view", "codes"}).out, "[8B 79 8D 02]\n");
}

}  // namespace
}  // namespace stonehaven::testing
