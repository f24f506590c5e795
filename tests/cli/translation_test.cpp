// stonehaven-text export and import: a PO file that gettext's tools accept, an
// import that reports every message and writes all of it as one undoable write
// or nothing, and hostile files that are refused with nothing written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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

// The file is replaced if it exists. Binary mode keeps line ends as given, and streaming a
// std::string writes its full size(), so an embedded NUL, as in the hostile files below, reaches
// the disk.
void put_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Each test starts with the plain sample image as game.smc in its own folder, so comparing that
// file with sample_bytes() tells whether a command changed the image.
class TranslationToolTest : public ToolTest {
protected:
    // The base SetUp has to come first: it makes dir_, from which rom_ is built. A failed ASSERT
    // here makes googletest skip the test's body.
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = dir_ / "game.smc";
        ASSERT_TRUE(sample::write_image(rom_.string(), sample_bytes()));
    }

    // The exported pointer listing, read back.
    PoCatalog exported() {
        // The tool runs in dir_, so the bare name fr.po is the file read back below. The checks
        // are EXPECTs because an ASSERT returns without a value, which a function returning a
        // catalog cannot do.
        const ToolRun r = run({"export", rom_.string(), "--output", "fr.po"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const PoReadResult read = read_po_file((dir_ / "fr.po").string());
        EXPECT_TRUE(read.ok) << read.error;
        return read.catalog;
    }
    // The catalog with two translations: a shorter text and one with "é".
    fs::path translated(bool with_bad) {
        // Each call exports the image afresh and rewrites fr.po and translated.po. The msgids are
        // therefore those of the image as it is now: call this before a test changes the image, or
        // the catalog describes the changed texts.
        PoCatalog catalog = exported();
        catalog.messages.at(0).msgstr = "Hi[02]";
        // The bytes C3 A9 are one character, "é", so the refusal that the tests expect is at
        // column 4: C, a, f, é. Columns count characters, not bytes.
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
    // rfind with position 0 can match only at the start, so a result of 0 means the context begins
    // with "pointer ".
    EXPECT_EQ(catalog.messages.front().context.rfind("pointer ", 0), 0u);
    // The shell gives 0 only where msgfmt is installed; elsewhere this check is skipped and the
    // rest of the test still runs.
    if (std::system("msgfmt --version >/dev/null 2>&1") == 0) {
        // The compiled catalog and the messages are thrown away: here only msgfmt's exit status
        // counts. The language export in the next test is also checked for warnings.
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
        // The journal's name is refused although this test has made no write to the image, so the
        // refusal cannot depend on finding an existing history.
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
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC. The header fields stop at the
    // minute, hence 22:13+0000 below.
    ToolRun r = run({"export", rom_.string(), "--language", "fr", "--output", "fr.po"});
    const ToolRun pot = run({"export", rom_.string(), "--template", "--output", "game.pot"});
    ::unsetenv("SOURCE_DATE_EPOCH");
    // The exit statuses are looked at after the variable is unset: an ASSERT that fails returns at
    // once and would otherwise leave the fixed date set for later tests in this program.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(pot.exit_status, 0) << pot.err;
    const std::string po_text = text_of(dir_ / "fr.po");
    // These are pieces of the raw PO text, quotes included; the doubled backslash stands for the
    // two characters \n that PO writes inside a string. The last one is a message's extracted
    // comment, not a header field.
    for (const char* field :
         {"\"POT-Creation-Date: 2023-11-14 22:13+0000\\n\"", "\"PO-Revision-Date: 2023-11-14 22:13+0000\\n\"",
          "\"Last-Translator: \\n\"", "\"Language-Team: \\n\"", "\"Language: fr\\n\"", "#. Line 12: "}) {
        EXPECT_NE(po_text.find(field), std::string::npos) << field;
    }
    if (std::system("msgfmt --version >/dev/null 2>&1") == 0) {
        // Both of msgfmt's streams go to a file, because a warning need not change its exit
        // status; the file has to be empty for the export to pass.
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

    // A language's name instead of its code, and a language given to a template, are both usage
    // errors: status 2, and x.po is not created.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--language", "French"}, {"--language", "fr", "--template"}}) {
        std::vector<std::string> args{"export", rom_.string(), "--output", "x.po"};
        args.insert(args.end(), refused.begin(), refused.end());
        r = run(args);
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "x.po"));
    }
}

// The steps share one image and run in a fixed order: the refused import and --check leave it
// clean, so translated() can export it again, and --partial, which changes it, comes last, before
// undo brings it back.
TEST_F(TranslationToolTest, ARefusalWritesNothingAndPartialWritesTheRest) {
    const fs::path po = translated(true);
    const ToolRun all = run({"import", rom_.string(), po.string()});
    EXPECT_EQ(all.exit_status, 1) << all.err;
    // The sound message is reported as one that could be written, not as written: the other
    // message's refusal holds back the whole import.
    EXPECT_NE(all.out.find(": can be written"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(": refused: column 4: "), std::string::npos) << all.out;
    // The export has 1401 messages. The two given a msgstr take part (1 + 0 + 0 + 1) and the other
    // 1399 are skipped as untranslated. A sample image with more or fewer texts changes these
    // numbers.
    EXPECT_NE(
        all.out.find(
            "2 messages take part: 1 to write, 0 unchanged, 0 stale, 1 refused; 1399 skipped: 0 fuzzy, 0 obsolete, "
            "1399 untranslated; nothing was written"),
        std::string::npos)
        << all.out;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    // Without the "é" message nothing is refused, so --check exits with 0 and still leaves the
    // image as it was.
    const ToolRun check = run({"import", rom_.string(), translated(false).string(), "--check"});
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_NE(check.out.find("checked only: nothing was written"), std::string::npos) << check.out;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    // --partial writes the sound message but the status stays 1, because a message that took part
    // was refused. A script can thus tell a partial import from a complete one.
    const ToolRun partial = run({"import", rom_.string(), translated(true).string(), "--partial", "--json"});
    EXPECT_EQ(partial.exit_status, 1) << partial.err;
    const nlohmann::json report = nlohmann::json::parse(partial.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["totals"]["written"], 1);
    EXPECT_EQ(report["totals"]["refused"], 1);
    // The report lists the two messages that take part, not the 1399 skipped ones. The size is
    // asserted before the entries are indexed.
    ASSERT_EQ(report["messages"].size(), 2u);
    EXPECT_EQ(report["messages"][0]["outcome"], "written");
    EXPECT_EQ(report["messages"][1]["outcome"], "refused");
    EXPECT_EQ(report["messages"][1]["column"], 4);
    EXPECT_NE(read_file_bytes(rom_), sample_bytes());

    const ToolRun history = run({"history", rom_.string()});
    // The history labels the write with the PO file's name and the number of messages written, so
    // the refused one is not in the count.
    EXPECT_NE(history.out.find("import translation translated.po (1 message)"), std::string::npos) << history.out;
    // The whole import is one write, so a single undo has to give back the clean image byte for
    // byte.
    const ToolRun undo = run({"undo", rom_.string()});
    EXPECT_EQ(undo.exit_status, 0) << undo.err;
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
}

// An import succeeds only when every message that takes part was written or
// unchanged: a stale one fails it as a refused one does, --check exits as the
// import would, and a key that two messages name refuses both.
TEST_F(TranslationToolTest, StaleAndRepeatedKeysFailTheImportAndQuietShowsOnlyThem) {
    const PoCatalog base = exported();
    // The file is rewritten on each call and its bare name returned, which the tool finds because
    // it runs in dir_. A catalog has to be saved just before the run that reads it.
    const auto save = [&](const PoCatalog& catalog) {
        EXPECT_TRUE(write_po_file((dir_ / "t.po").string(), catalog).ok);
        return std::string("t.po");
    };

    PoCatalog stale = base;
    // The key still names a text of the image, but the msgid no longer equals that text. That
    // alone makes the message stale, although its msgstr could be written.
    stale.messages.at(0).msgid = "Not what the image holds[02]";
    stale.messages.at(0).msgstr = "Hi[02]";
    for (const char* check : {"", "--check"}) {
        SCOPED_TRACE(check);
        std::vector<std::string> args{"import", rom_.string(), save(stale)};
        // The empty string stands for a plain import. It is left out of the arguments, since an
        // empty argument would still be an argument to the tool.
        if (*check != '\0') args.push_back(check);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 1) << r.out;
        EXPECT_NE(r.out.find(": stale: the text in the image changed since the export"), std::string::npos) << r.out;
        EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
    }

    PoCatalog twice = base;
    twice.messages.at(0).msgstr = "Hi[02]";
    // std::vector allows push_back of one of its own elements, even when the call has to
    // reallocate.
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
    // Each of the two entries names the line of the other, so the expected text for the first is
    // built from the second's line number and the other way round. Neither message wins by coming
    // first.
    EXPECT_EQ(first["detail"], "the file names this key again at line " + std::to_string(second["line"].get<int>()) +
                                   "; a key takes one message");
    EXPECT_EQ(second["detail"], "the file names this key again at line " + std::to_string(first["line"].get<int>()) +
                                    "; a key takes one message");
    EXPECT_EQ(read_file_bytes(rom_), sample_bytes());

    // One written, one stale, and one each fuzzy, obsolete and untranslated:
    // --quiet shows the stale one and totals that count every message.
    PoCatalog mixed = base;
    // Five messages are enough for one of each outcome: 0 is written, 1 is stale, 2 is fuzzy, 3 is
    // obsolete, and 4 keeps its empty msgstr. That gives the 2 that take part and the 3 skipped in
    // the totals.
    mixed.messages.resize(5);
    mixed.messages[0].msgstr = "Hi[02]";
    mixed.messages[1].msgid = "Not what the image holds[02]";
    mixed.messages[1].msgstr = "Ho[02]";
    // The fuzzy and the obsolete message both have a msgstr, so it is their flag that keeps them
    // out of the import and not a missing translation.
    mixed.messages[2].msgstr = "Hu[02]";
    mixed.messages[2].fuzzy = true;
    mixed.messages[3].msgstr = "Ha[02]";
    mixed.messages[3].obsolete = true;
    const ToolRun quiet = run({"import", rom_.string(), save(mixed), "--partial", "--quiet"});
    EXPECT_EQ(quiet.exit_status, 1) << quiet.out;
    // The output is split at its first line break: the stale message has to be the first line, and
    // what follows has to begin with the totals.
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
    // Two line breaks mean one message line and one line of totals, so --quiet left out the
    // written message as well as the skipped ones.
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 2);
    EXPECT_NE(read_file_bytes(rom_), sample_bytes());  // --partial wrote the rest
}

TEST_F(TranslationToolTest, HostileFilesAreRefusedWithNothingWritten) {
    // The message with an empty msgid is the PO header, and its charset field says how to read the
    // rest. Cases that use it have a good header, so what is refused is the fault after it.
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const std::string message = "msgctxt \"pointer F8B92\"\nmsgid \"Hello[02]\"\nmsgstr \"Hi[02]\"\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The wrong-charset case pairs its header with a well-formed message, so the charset is its
    // one fault. The NUL is added as a std::string of length 1, because inside a literal it would
    // end the text there. The huge string is 10 bytes longer than kPoStringLimit.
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
        // A file that cannot be read as a catalog gives status 2, unlike the 1 of an import whose
        // messages are refused or stale.
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot import 'bad.po'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(read_file_bytes(rom_), sample_bytes());
        // With no journal beside the image, the refusal came before any write was recorded.
        EXPECT_FALSE(fs::exists(dir_ / "game.smc.journal"));
    }
}

// A file's modification and change times, to the nanosecond.
struct FileTimes {
    // The change time is kept as well as the modification time: a program can set mtime back after
    // a write, but the system moves ctime on whenever the content or the metadata changes.
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const FileTimes&) const = default;
};

// The structure starts zeroed, so a failed stat is reported by the EXPECT and does not lead to
// reading uninitialised fields.
FileTimes times_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The names of the files in a folder.
std::set<std::string> files_in(const fs::path& dir) {
    // Unlike ToolTest::folder(), this keeps the names that begin with "tool-std" and reads no
    // contents. Subfolders are listed by name but not entered.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The base of the build and round-trip tests. It exports a template from the clean image before
// the test touches it, so template_ holds the original texts to translate and to compare with
// later.
class TranslationProjectTest : public TranslationToolTest {
protected:
    void SetUp() override {
        TranslationToolTest::SetUp();
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        const ToolRun pot = run({"export", rom_.string(), "--template", "--output", "game.pot"});
        ASSERT_EQ(pot.exit_status, 0) << pot.err;
        const PoReadResult read = read_po_file((dir_ / "game.pot").string());
        ASSERT_TRUE(read.ok) << read.error;
        template_ = read.catalog;
        // translated() indexes messages 0 and 1 without a bounds check, so the size is settled
        // here, before a test body runs.
        ASSERT_GT(template_.messages.size(), 2u);
    }
    // The date stays fixed for the whole test, so its exports agree. googletest calls TearDown
    // after a fatal failure too, and the two fixtures below this one define none that would need
    // calling.
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }

    // The template with translations: message 0 short, message 1 longer than
    // its original (it moves with --relocate).
    PoCatalog translated(const std::string& first, const std::string& second) const {
        // This overload hides the base's translated(bool) and writes no file: the catalog has to
        // go through save(). An empty string leaves its message untranslated, so that it takes no
        // part.
        PoCatalog catalog = template_;
        catalog.messages[0].msgstr = first;
        catalog.messages[1].msgstr = second;
        return catalog;
    }
    std::string save(const PoCatalog& catalog, const std::string& name) {
        EXPECT_TRUE(write_po_file((dir_ / name).string(), catalog).ok);
        return name;
    }
    // This puts the arguments together and runs nothing; the caller passes them to run(). The PO
    // files follow the image, and the options come last.
    std::vector<std::string> build(std::vector<std::string> files, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"build", rom_.string()};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // The letter tells two versions of the translation apart: longer('a') and longer('b') have the
    // same length but different bytes.
    static std::string longer(char c) { return std::string(120, c) + "[02]"; }

    PoCatalog template_;
};

// The team's round: a template from the clean image, translated and built
// into the release image and its patch; a teammate applies the patch to a
// clean copy elsewhere (a copy without history) and imports the next version
// of the file against that clean copy.
TEST_F(TranslationProjectTest, ATeamsCopyTakesTheNextVersionAgainstTheCleanImage) {
    const std::string fr = save(translated("Hi[02]", longer('a')), "fr.po");
    // Message 1 outgrows its place and needs --relocate; message 0 is short and stays where it is.
    const ToolRun built = run(build({fr}, {"--output", "fr.smc", "--patch", "fr.bps", "--relocate"}));
    ASSERT_EQ(built.exit_status, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("relocated to $"), std::string::npos) << built.out;

    const fs::path mate = dir_ / "mate";
    fs::create_directory(mate);
    ASSERT_TRUE(sample::write_image((mate / "clean.smc").string(), sample_bytes()));
    // The paths are relative to dir_, where the tool runs. The patch is applied to a new file, so
    // clean.smc can still serve as the original further down.
    const ToolRun applied = run({"patch", "apply", "mate/clean.smc", "fr.bps", "--output", "mate/copy.smc"});
    ASSERT_EQ(applied.exit_status, 0) << applied.err;
    EXPECT_EQ(bytes_of(mate / "copy.smc"), bytes_of(dir_ / "fr.smc"));
    EXPECT_EQ(files_in(mate), (std::set<std::string>{"clean.smc", "copy.smc"}));  // no history

    const std::string next = save(translated("Ha[02]", longer('b')), "fr-next.po");
    const Bytes copy = bytes_of(mate / "copy.smc");
    // The msgids of the new file are the clean image's texts, but the copy already holds the first
    // translation. Without an original to compare with, both messages look stale and nothing is
    // written.
    const ToolRun stale = run({"import", "mate/copy.smc", next});
    EXPECT_EQ(stale.exit_status, 1) << stale.out;
    EXPECT_EQ(count_of(stale.out,
                       ": stale: the text in the image changed since the export (if the file was made "
                       "from another image, --original CLEAN or --from-history"),
              2u)
        << stale.out;
    EXPECT_EQ(count_of(stale.err, "was exported from"), 1u) << stale.err;  // the copy is not the image the file names
    EXPECT_EQ(bytes_of(mate / "copy.smc"), copy);                          // written: none of the two

    // With --original the msgids are checked against the clean image, where they match, so the
    // texts in the copy count as earlier translations that may be replaced.
    const ToolRun current = run({"import", "mate/copy.smc", next, "--original", "mate/clean.smc"});
    EXPECT_EQ(current.exit_status, 0) << current.out << current.err;
    EXPECT_EQ(count_of(current.out, ": written over an earlier text"), 2u) << current.out;
    EXPECT_NE(current.out.find("2 written (2 over earlier texts), 0 unchanged, 0 stale, 0 refused"), std::string::npos)
        << current.out;
    EXPECT_EQ(current.err.find("was exported from"), std::string::npos) << current.err;
    EXPECT_EQ(bytes_of(mate / "clean.smc"), sample_bytes());

    // Exported against the clean copy, the copy's texts are the translation,
    // in a file gettext's checker takes without a warning.
    const ToolRun back =
        run({"export", "mate/copy.smc", "--original", "mate/clean.smc", "--language", "fr", "--output", "back.po"});
    ASSERT_EQ(back.exit_status, 0) << back.err;
    const PoReadResult read = read_po_file((dir_ / "back.po").string());
    ASSERT_TRUE(read.ok) << read.error;
    // The CRC field has to be that of the clean image, not of the copy: the msgids come from the
    // original and the msgstrs from the copy, so the result can be imported into a clean image
    // again.
    EXPECT_EQ(header_field(read.catalog, kHeaderCrc32), header_field(template_, kHeaderCrc32));
    EXPECT_EQ(read.catalog.messages[0].msgid, template_.messages[0].msgid);
    EXPECT_EQ(read.catalog.messages[0].msgstr, "Ha[02]");
    EXPECT_EQ(read.catalog.messages[1].msgstr, longer('b'));
    if (std::system("msgfmt --version >/dev/null 2>&1") == 0) {
        const std::string command = "msgfmt --check -o /dev/null " + shell_quoted((dir_ / "back.po").string()) + " >" +
                                    shell_quoted((dir_ / "msgfmt.txt").string()) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(text_of(dir_ / "msgfmt.txt"), "");
    }
}

// The same inputs give the same image and patch on every run; the clean image
// is only read: its bytes and its times stay, and no history appears beside it.
TEST_F(TranslationProjectTest, BuildingTwiceGivesTheSameBytesAndLeavesTheCleanImageAlone) {
    const std::string fr = save(translated("Hi[02]", longer('a')), "fr.po");
    // The times and names are taken after SetUp's export and before the first build, so a
    // difference found later comes from the builds.
    const FileTimes clean_times = times_of(rom_);
    const auto names_before = files_in(dir_);
    std::vector<Bytes> images, patches;
    // "one" against "two" shows that the output's name does not affect the bytes; the second "two"
    // builds over existing files, which has to give the same result as creating them.
    for (const char* out : {"one", "two", "two"}) {
        SCOPED_TRACE(out);
        const std::string image = std::string(out) + ".smc";
        const std::string patch = std::string(out) + ".bps";
        const ToolRun r = run(build({fr}, {"--output", image, "--patch", patch, "--relocate", "--quiet"}));
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;  // the totals only
        images.push_back(bytes_of(dir_ / image));
        patches.push_back(bytes_of(dir_ / patch));
    }
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[1], images[2]);
    EXPECT_EQ(patches[0], patches[1]);
    EXPECT_EQ(patches[1], patches[2]);
    // 0x400200 is 4,194,816 bytes: 4 MiB and 512 bytes more.
    EXPECT_EQ(images[0].size(), 0x400200u);  // expanded first, as --relocate asks
    EXPECT_EQ(bytes_of(rom_), sample_bytes());
    EXPECT_EQ(times_of(rom_), clean_times);
    // The folder may gain the four outputs and nothing else. The comparison has to come before
    // check.smc is made below.
    auto names = names_before;
    names.insert({"one.smc", "one.bps", "two.smc", "two.bps"});
    EXPECT_EQ(files_in(dir_), names);  // no work file left, no history anywhere

    // The patch makes the image from the clean one.
    ASSERT_EQ(run({"patch", "apply", rom_.string(), "one.bps", "--output", "check.smc"}).exit_status, 0);
    EXPECT_EQ(bytes_of(dir_ / "check.smc"), images[0]);

    const ToolRun json = run(build({fr}, {"--output", "one.smc", "--relocate", "--json"}));
    ASSERT_EQ(json.exit_status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["built"], true);
    EXPECT_EQ(report["expanded"], true);
    EXPECT_EQ(report["size"], images[0].size());
    // The count is 1 because message 0, "Hi[02]", fits its old place and only the long message 1
    // moves.
    EXPECT_EQ(report["totals"]["relocated"], 1);
    // This build asks for no patch, so the field is null. The image still has to equal the one
    // built along with a patch.
    EXPECT_TRUE(report["patch"].is_null());
    EXPECT_EQ(bytes_of(dir_ / "one.smc"), images[0]);
}

// A refused or stale message, or a key that two files name, builds nothing:
// the old output and patch stay as they were, unless the build is partial.
TEST_F(TranslationProjectTest, AFailingMessageBuildsNothingUnlessPartial) {
    PoCatalog refused = translated("Hi[02]", "Caf\xC3\xA9[02]");
    PoCatalog stale = translated("Hi[02]", "Ho[02]");
    stale.messages[1].msgid = "Not the clean image's text[02]";
    PoCatalog other;
    // The second file takes over the template's header fields, so it names the same image, and its
    // one message repeats the key of message 0 in one.po. The two files are each valid; they clash
    // when built together.
    other.header_fields = template_.header_fields;
    other.messages.push_back(template_.messages[0]);
    other.messages.back().msgstr = "Ha[02]";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* says;
    };
    const std::string single = save(translated("Hi[02]", "Ho[02]"), "one.po");
    const Case cases[] = {
        {"refused", {save(refused, "refused.po")}, ": refused: column 4: "},
        {"stale", {save(stale, "stale.po")}, ": stale: "},
        {"key in two files", {single, save(other, "other.po")}, "this key is named again at line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain words stand in for an earlier build. Reading them back unchanged shows that a
        // failed build neither replaces nor empties its outputs.
        put_file(dir_ / "out.smc", "the last build");
        put_file(dir_ / "out.bps", "its patch");
        const ToolRun r = run(build(c.files, {"--output", "out.smc", "--patch", "out.bps"}));
        EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("; nothing was built: "), std::string::npos) << r.out;
        EXPECT_EQ(text_of(dir_ / "out.smc"), "the last build");
        EXPECT_EQ(text_of(dir_ / "out.bps"), "its patch");

        // --partial builds the rest, and still fails.
        const ToolRun partial = run(build(c.files, {"--output", "out.smc", "--partial"}));
        // The status is still 1 although an image was built. Each case leaves a sound message to
        // write: message 0 in the first two, and message 1, "Ho[02]", where the key of message 0
        // is in both files.
        EXPECT_EQ(partial.exit_status, 1) << partial.out << partial.err;
        EXPECT_NE(partial.out.find("; built 'out.smc'"), std::string::npos) << partial.out;
        EXPECT_NE(bytes_of(dir_ / "out.smc"), sample_bytes());
    }
    EXPECT_EQ(bytes_of(rom_), sample_bytes());
}

TEST_F(TranslationProjectTest, BadInputsAreRefusedBeforeAnythingIsWritten) {
    const std::string fr = save(translated("Hi[02]", ""), "fr.po");
    // The journal is empty and edited.smc itself does not exist: a history beside the output's
    // name is enough to refuse it, so that a build cannot replace an image with recorded edits.
    put_file(dir_ / "edited.smc.journal", "");
    struct Case {
        const char* name;
        std::vector<std::string> more;
        const char* says;
    };
    const Case cases[] = {
        {"output over the clean image", {"--output", rom_.string()}, "is the image itself"},
        {"output over its history", {"--output", rom_.string() + ".journal"}, "the image's write history"},
        {"output over the PO file", {"--output", fr}, "is the PO file"},
        {"patch over the output", {"--output", "out.bps", "--patch", "out.bps"}, "the image 'out.bps' itself"},
        {"no patch format", {"--output", "out.smc", "--patch", "out.diff"}, "name it .ips or .bps"},
        {"an output edited since", {"--output", "edited.smc"}, "has a write history"},
        {"standard output", {"--output", "-"}, "give --output FILE"},
        {"no such folder", {"--output", "none/out.smc"}, "cannot create a work file beside"},
    };
    // The snapshot follows the PO file and the journal made above. Each case is compared with it,
    // so an output, a work file or a new folder left by a refused build would show.
    const auto names = files_in(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(build({fr}, c.more));
        EXPECT_EQ(r.exit_status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(files_in(dir_), names);
    }
    EXPECT_EQ(bytes_of(rom_), sample_bytes());
}

// A clean image whose history holds an unfinished write may hold half of it:
// neither build nor an import against it takes it, and it stays as it is.
TEST_F(TranslationProjectTest, ACleanImageWithAnUnfinishedWriteIsRefused) {
    // This makes write 1 with its journal, which is then cut to look interrupted. The image itself
    // holds the complete write; it is the journal that makes it count as unfinished.
    ASSERT_EQ(run({"apply", rom_.string(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const fs::path journal = rom_.string() + ".journal";
    std::string text = text_of(journal);
    // Cutting at "done 1" removes the mark that ends the write and keeps the record of its start.
    // If the mark were not found, resize would throw and fail the test.
    text.resize(text.find("done 1"));
    put_file(journal, text);
    // Bytes and times are taken after the journal is rewritten, since that changes its times. The
    // tool must neither finish nor roll back the write in an image it was given as the clean one.
    const Bytes image = bytes_of(rom_);
    const FileTimes times = times_of(rom_);
    const FileTimes journal_times = times_of(journal);
    write("copy.smc", sample_bytes());
    const std::string fr = save(translated("Hi[02]", ""), "fr.po");
    // These are the three ways to name a clean image: as the base of a build, and as --original of
    // an import and of an export. The copy is sound, so the refusal is due to rom_.
    for (const std::vector<std::string>& args :
         {build({fr}, {"--output", "out.smc"}),
          std::vector<std::string>{"import", "copy.smc", fr, "--original", rom_.string()},
          std::vector<std::string>{"export", "copy.smc", "--original", rom_.string(), "--output", "x.po"}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("may hold an unfinished write: write 1 (\"apply line 2 of the pointer table\") was "
                             "interrupted"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.smc"));
    EXPECT_FALSE(fs::exists(dir_ / "x.po"));
    EXPECT_EQ(bytes_of(dir_ / "copy.smc"), sample_bytes());
    EXPECT_EQ(bytes_of(rom_), image);
    EXPECT_EQ(text_of(journal), text);
    EXPECT_EQ(times_of(rom_), times);
    EXPECT_EQ(times_of(journal), journal_times);
}

// A translation made in the image itself: its write history gives the image
// before the first write, and the texts written since are the translation.
TEST_F(TranslationProjectTest, TheHistoryGivesTheOriginalOfTheImagesOwnTranslation) {
    ASSERT_EQ(run({"apply", rom_.string(), "--line", "2", "--text", "Bonjour ![03 02]"}).exit_status, 0);
    const ToolRun exported = run({"export", rom_.string(), "--from-history", "--output", "fr.po", "--json"});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    const nlohmann::json report = nlohmann::json::parse(exported.out);
    EXPECT_EQ(report["translated"], 1);
    EXPECT_EQ(report["original"], "history");
    const PoReadResult read = read_po_file((dir_ / "fr.po").string());
    ASSERT_TRUE(read.ok) << read.error;
    for (std::size_t i = 0; i < read.catalog.messages.size(); ++i) {
        // The msgids have to be the texts from before the write, message 1 included; had they been
        // read from the image as it is now, that one would be "Bonjour ![03 02]".
        EXPECT_EQ(read.catalog.messages[i].msgid, template_.messages[i].msgid);
        EXPECT_EQ(read.catalog.messages[i].msgstr, i == 1 ? "Bonjour ![03 02]" : "") << i;
    }
    EXPECT_EQ(header_field(read.catalog, kHeaderCrc32), header_field(template_, kHeaderCrc32));

    // Against the same history the file is what the image holds; a clean
    // copy takes it as a plain import.
    const ToolRun again = run({"import", rom_.string(), "fr.po", "--from-history"});
    EXPECT_EQ(again.exit_status, 0) << again.out;
    EXPECT_NE(again.out.find(": unchanged"), std::string::npos) << again.out;
    write("copy.smc", sample_bytes());
    // The copy holds the original texts, which are the file's msgids, so the import needs neither
    // --original nor --from-history.
    const ToolRun copy = run({"import", "copy.smc", "fr.po"});
    EXPECT_EQ(copy.exit_status, 0) << copy.out << copy.err;
    EXPECT_EQ(copy.err.find("warning"), std::string::npos) << copy.err;  // the header names the clean image

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    write("big.smc", sample_bytes(true));
    // copy.smc has been written to by the import above, so the case without a history needs an
    // untouched image of its own.
    write("fresh.smc", sample_bytes());
    // The PO template given as an image is checked by status alone: its empty text is found in any
    // output. Where an image merely lacks a history, the import gives 1, while the other four
    // cases give 2.
    const Case cases[] = {
        {{"export", "copy.smc", "--original", rom_.string(), "--from-history"}, 2, "excludes"},
        {{"export", "game.pot", "--from-history"}, 2, ""},
        {{"import", "fresh.smc", "fr.po", "--from-history"}, 1, "the image has no write history"},
        {{"export", rom_.string(), "--original", "copy.smc", "--output", "copy.smc"}, 2, "is the image 'copy.smc'"},
        {{"export", "big.smc", "--listing", "expanded", "--original", "copy.smc"},
         2,
         "the original image is not expanded, so it has no expanded listing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace stonehaven::testing
