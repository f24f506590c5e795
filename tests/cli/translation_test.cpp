// stonehaven-text export and import: a PO file that gettext's tools accept, an
// import that reports every message and writes all of it as one undoable write
// or nothing, and hostile files that are refused with nothing written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_harness.h"
#include "cli/tool_fixture.h"
#include "core/test_image.h"
#include "exchange/po_file.h"
#include "exchange/translation_export.h"
#include "sample/sample_image.h"

// libgettextpo keeps some of what it allocates for good: the leak checker of
// sanitizer builds leaves it alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgettextpo.so\n"; }

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class TranslationToolTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = dir_ / "game.smc";
        ASSERT_TRUE(sample::write_image(rom_.string(), sample_bytes()));
    }

    // The exported pointer listing, read back.
    PoCatalog exported() {
        const ToolRun r = run({"export", rom_.string(), "--output", "fr.po"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const PoReadResult read = read_po_file((dir_ / "fr.po").string());
        EXPECT_TRUE(read.ok) << read.error;
        return read.catalog;
    }
    // The catalog with two translations: a shorter text and one with "é".
    fs::path translated(bool with_bad) {
        PoCatalog catalog = exported();
        catalog.messages.at(0).msgstr = "Hi[02]";
        if (with_bad) catalog.messages.at(1).msgstr = "Caf\xC3\xA9[02]";
        const fs::path po = dir_ / "translated.po";
        EXPECT_TRUE(write_po_file(po.string(), catalog).ok);
        return po;
    }

    fs::path rom_;
};

TEST_F(TranslationToolTest, ExportWritesAFileThatMsgfmtChecksAndThatReadsBack) {
    const PoCatalog catalog = exported();
    EXPECT_GT(catalog.messages.size(), 100u);
    EXPECT_EQ(catalog.messages.front().context.rfind("pointer ", 0), 0u);
    if (std::system("msgfmt --version >/dev/null 2>&1") == 0) {
        const std::string command =
            "msgfmt --check -o /dev/null " + shell_quoted((dir_ / "fr.po").string()) + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Standard output gives the same file.
    const ToolRun out = run({"export", rom_.string()});
    ASSERT_EQ(out.exit_status, 0) << out.err;
    EXPECT_EQ(out.out, bytes_as_string(read_file_bytes(dir_ / "fr.po")));
    const ToolRun raw = run({"export", rom_.string(), "--listing", "raw"});
    ASSERT_EQ(raw.exit_status, 0) << raw.err;
    EXPECT_NE(raw.out.find("msgctxt \"raw "), std::string::npos);

    // Never over the image or its history.
    for (const std::string& target : {rom_.string(), rom_.string() + ".journal"}) {
        const ToolRun over = run({"export", rom_.string(), "--output", target});
        EXPECT_EQ(over.exit_status, 2) << over.err;
    }
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
}

// A translation's header has every field msgfmt --check asks for, dated by
// SOURCE_DATE_EPOCH; a template has empty msgstrs and its creation date; each
// message's comment names the line as the editor numbers it.
TEST_F(TranslationToolTest, LanguageAndTemplateExportsCarryWhatGettextsToolsAsk) {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    ToolRun r = run({"export", rom_.string(), "--language", "fr", "--output", "fr.po"});
    const ToolRun pot = run({"export", rom_.string(), "--template", "--output", "game.pot"});
    ::unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(pot.exit_status, 0) << pot.err;
    const std::string po_text = text_of(dir_ / "fr.po");
    for (const char* field :
         {"\"POT-Creation-Date: 2023-11-14 22:13+0000\\n\"", "\"PO-Revision-Date: 2023-11-14 22:13+0000\\n\"",
          "\"Last-Translator: \\n\"", "\"Language-Team: \\n\"", "\"Language: fr\\n\"", "#. Line 12: "}) {
        EXPECT_NE(po_text.find(field), std::string::npos) << field;
    }
    if (std::system("msgfmt --version >/dev/null 2>&1") == 0) {
        const std::string command = "msgfmt --check -o /dev/null " + shell_quoted((dir_ / "fr.po").string()) + " >" +
                                    shell_quoted((dir_ / "msgfmt.txt").string()) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(text_of(dir_ / "msgfmt.txt"), "");  // not a single warning
    }
    const PoReadResult read = read_po_file((dir_ / "game.pot").string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(header_field(read.catalog, "POT-Creation-Date"), "2023-11-14 22:13+0000");
    EXPECT_EQ(header_field(read.catalog, "Language"), "");
    for (const PoMessage& m : read.catalog.messages) EXPECT_TRUE(m.msgstr.empty()) << m.context;

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--language", "French"}, {"--language", "fr", "--template"}}) {
        std::vector<std::string> args{"export", rom_.string(), "--output", "x.po"};
        args.insert(args.end(), refused.begin(), refused.end());
        r = run(args);
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "x.po"));
    }
}

TEST_F(TranslationToolTest, ARefusalWritesNothingAndPartialWritesTheRest) {
    const fs::path po = translated(true);
    const ToolRun all = run({"import", rom_.string(), po.string()});
    EXPECT_EQ(all.exit_status, 1) << all.err;
    EXPECT_NE(all.out.find(": can be written"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(": refused: column 4: "), std::string::npos) << all.out;
    EXPECT_NE(
        all.out.find(
            "2 messages take part: 1 to write, 0 unchanged, 0 stale, 1 refused; 1399 skipped: 0 fuzzy, 0 obsolete, "
            "1399 untranslated; nothing was written"),
        std::string::npos)
        << all.out;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    const ToolRun check = run({"import", rom_.string(), translated(false).string(), "--check"});
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_NE(check.out.find("checked only: nothing was written"), std::string::npos) << check.out;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    const ToolRun partial = run({"import", rom_.string(), translated(true).string(), "--partial", "--json"});
    EXPECT_EQ(partial.exit_status, 1) << partial.err;
    const nlohmann::json report = nlohmann::json::parse(partial.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["totals"]["written"], 1);
    EXPECT_EQ(report["totals"]["refused"], 1);
    ASSERT_EQ(report["messages"].size(), 2u);
    EXPECT_EQ(report["messages"][0]["outcome"], "written");
    EXPECT_EQ(report["messages"][1]["outcome"], "refused");
    EXPECT_EQ(report["messages"][1]["column"], 4);
    EXPECT_NE(read_file_bytes(rom_), sample_bytes());

    const ToolRun history = run({"history", rom_.string()});
    EXPECT_NE(history.out.find("import translation translated.po (1 message)"), std::string::npos) << history.out;
    const ToolRun undo = run({"undo", rom_.string()});
    EXPECT_EQ(undo.exit_status, 0) << undo.err;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
}

// An import succeeds only when every message that takes part was written or
// unchanged: a stale one fails it as a refused one does, --check exits as the
// import would, and a key that two messages name refuses both.
TEST_F(TranslationToolTest, StaleAndRepeatedKeysFailTheImportAndQuietShowsOnlyThem) {
    const PoCatalog base = exported();
    const auto save = [&](const PoCatalog& catalog) {
        EXPECT_TRUE(write_po_file((dir_ / "t.po").string(), catalog).ok);
        return std::string("t.po");
    };

    PoCatalog stale = base;
    stale.messages.at(0).msgid = "Not what the image holds[02]";
    stale.messages.at(0).msgstr = "Hi[02]";
    for (const char* check : {"", "--check"}) {
        SCOPED_TRACE(check);
        std::vector<std::string> args{"import", rom_.string(), save(stale)};
        if (*check != '\0') args.push_back(check);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_NE(r.out.find(": stale: the text in the image changed since the export"), std::string::npos) << r.out;
        EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
    }

    PoCatalog twice = base;
    twice.messages.at(0).msgstr = "Hi[02]";
    twice.messages.push_back(twice.messages.at(0));
    // The reader refuses a repeated msgctxt and msgid as the file's error; a
    // repeated key with another msgid reaches the import.
    twice.messages.back().msgid = "Another original[02]";
    twice.messages.back().msgstr = "Ho[02]";
    const ToolRun both = run({"import", rom_.string(), save(twice), "--json"});
    EXPECT_EQ(both.exit_status, 1) << both.out;
    const nlohmann::json report = nlohmann::json::parse(both.out);
    ASSERT_EQ(report["messages"].size(), 2u);
    const nlohmann::json& first = report["messages"][0];
    const nlohmann::json& second = report["messages"][1];
    EXPECT_EQ(first["outcome"], "refused");
    EXPECT_EQ(second["outcome"], "refused");
    EXPECT_EQ(first["detail"], "the file names this key again at line " + std::to_string(second["line"].get<int>()) +
                                   "; a key takes one message");
    EXPECT_EQ(second["detail"], "the file names this key again at line " + std::to_string(first["line"].get<int>()) +
                                    "; a key takes one message");
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    // One written, one stale, and one each fuzzy, obsolete and untranslated:
    // --quiet shows the stale one and totals that count every message.
    PoCatalog mixed = base;
    mixed.messages.resize(5);
    mixed.messages[0].msgstr = "Hi[02]";
    mixed.messages[1].msgid = "Not what the image holds[02]";
    mixed.messages[1].msgstr = "Ho[02]";
    mixed.messages[2].msgstr = "Hu[02]";
    mixed.messages[2].fuzzy = true;
    mixed.messages[3].msgstr = "Ha[02]";
    mixed.messages[3].obsolete = true;
    const ToolRun quiet = run({"import", rom_.string(), save(mixed), "--partial", "--quiet"});
    EXPECT_EQ(quiet.exit_status, 1) << quiet.out;
    const std::size_t first_break = quiet.out.find('\n');
    ASSERT_NE(first_break, std::string::npos);
    EXPECT_NE(quiet.out.substr(0, first_break).find(": stale: "), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.substr(first_break + 1)
                  .rfind("2 messages take part: 1 written, 0 unchanged, 1 stale, "
                         "0 refused; 3 skipped: 1 fuzzy, 1 obsolete, 1 untranslated; "
                         "written as write 1",
                         0),
              0u)
        << quiet.out;
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 2);
    EXPECT_NE(read_file_bytes(rom_), sample_bytes());  // --partial wrote the rest
}

TEST_F(TranslationToolTest, HostileFilesAreRefusedWithNothingWritten) {
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const std::string message = "msgctxt \"pointer F8B92\"\nmsgid \"Hello[02]\"\nmsgstr \"Hi[02]\"\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"cut short", header + "msgctxt \"pointer F8B92\"\nmsgid \"Hello"},
        {"wrong charset", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" + message},
        {"NUL byte", header + "msgctxt \"pointer F8B92\"\nmsgid \"He" + std::string(1, '\0') + "llo\"\nmsgstr \"x\"\n"},
        {"huge string",
         header + "msgctxt \"pointer F8B92\"\nmsgid \"a\"\nmsgstr \"" + std::string(kPoStringLimit + 10, 'a') + "\"\n"},
        {"not a PO file", std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(dir_ / "bad.po", c.text);
        const ToolRun r = run({"import", rom_.string(), "bad.po"});
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot import 'bad.po'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
        EXPECT_FALSE(fs::exists(dir_ / "game.smc.journal"));
    }
}

}  // namespace
}  // namespace stonehaven::testing
