// The game's window in stonehaven-text: show --view layout, check, and what
// apply and import do with a text that does not fit (warn and write, refuse
// under --strict-layout, wrap under --wrap), with the window of --layout and
// --insert-width.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "codec/text_encoder.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Text output has the guillemets as single bytes, AB and BB; the JSON check further down expects
// the same marks as two-byte UTF-8. The six printed characters do not set the measured width of a
// name: that comes from --insert-width, or from the default of 8.
const std::string kName =
    "\xAB"
    "NAME"
    "\xBB";

// One entry a line of the pointer table, each 0x80 bytes apart.
const char* const kEntries[] = {
    "Hello[00]there[02]",                            // line 1: fits
    "This line is far too wide for the window[02]",  // line 2: 40 characters
    "a[00]b[00]c[00]d[02]",                          // line 3: four lines
    "Oh, [1C 02 01]![0A 00 00 C6 00] Fine.[02]",     // line 4: a name and a jump; fits
    "One[13]Two words that run past the edge[02]",   // line 5: its second window too wide
};
constexpr std::int32_t kFirstEntry = 0x60000;
// An encoded entry has to stay within these 0x80 bytes, since layout_image() writes the entries in
// order and a longer one would run into the next.
constexpr std::int32_t kEntrySpacing = 0x80;

std::int32_t entry_offset(std::size_t line) {
    return kFirstEntry + static_cast<std::int32_t>(line - 1) * kEntrySpacing;
}

// The tests also call this again to compare a file with its starting state, so it has to give the
// same bytes on each call.
std::vector<std::uint8_t> layout_image() {
    sample::ImageBuilder b(0x100000);
    b.title(kStandardTitle);
    b.dictionary({"the "});
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        b.bytes(entry_offset(i + 1), encode_text(kEntries[i]));
        // Record i points at the text of line i + 1, which keeps the pointer table in the order of
        // kEntries. The expected line numbers and addresses in the tests depend on that order.
        b.tpt_record(static_cast<int>(i), file_offset_to_snes(entry_offset(i + 1)), 1, 1);
    }
    return b.image();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliLayoutTest : public ToolTest {
protected:
    // googletest runs this before each test, so a test that writes to the image cannot affect
    // another one. The import tests inherit it.
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = write("layout.smc", layout_image()).string();
    }
    std::string rom_;
};

TEST_F(CliLayoutTest, ShowLayoutPrintsTheWindowsWithTheirMarks) {
    const struct {
        const char* line;
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {"1", {}, "Hello\nthere\n"},
        {"2", {}, "This line is far too wide for the window  <- 40 characters wide (a line holds 28)\n"},
        {"3", {}, "a\nb\nc\nd  <- the window has 4 lines (it holds 3)\n"},
        {"3", {"--layout", "10:4"}, "a\nb\nc\nd\n"},
        {"4", {}, "Oh, " + kName + "! Fine.\nthe entry has jumps\n"},
        {"4",
         {"--insert-width", "name=20", "--layout", "24:3"},
         "Oh, " + kName + "! Fine.  <- 31 characters wide (a line holds 24)\nthe entry has jumps\n"},
        // Each kind's last width counts.
        {"4",
         {"--insert-width", "name=20", "--insert-width", "name=2", "--layout", "13:1"},
         "Oh, " + kName + "! Fine.\nthe entry has jumps\n"},
        {"5",
         {"--layout", "20:3"},
         "One\n--------------------\nTwo words that run past the edge  <- 32 characters wide (a line holds 20)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line ") + c.line);
        std::vector<std::string> args{"show", rom_, "--line", c.line, "--view", "layout"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        // A text that does not fit is no failure for show: the marks go into the output, the
        // status stays 0 and nothing is written to stderr. Only check turns a fault into status 1.
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }

    const ToolRun r = run({"show", rom_, "--line", "5", "--view", "layout", "--json", "--layout", "20:3"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const json out = json::parse(r.out);
    EXPECT_EQ(out["view"], "layout");
    EXPECT_EQ(out["line"], 5);
    EXPECT_EQ(out["layout"]["line_width"], 20);
    EXPECT_EQ(out["layout"]["insert_widths"]["name"], 8);
    ASSERT_EQ(out["windows"].size(), 2u);
    EXPECT_EQ(out["windows"][1][0]["text"], "Two words that run past the edge");
    EXPECT_EQ(out["windows"][1][0]["width"], 32);
    ASSERT_EQ(out["faults"].size(), 1u);
    EXPECT_EQ(out["faults"][0], json::parse(R"({"kind": "line too wide", "window": 2, "line": 1, "width": 32,
                                                "limit": 20})"));
    EXPECT_EQ(out["has_jumps"], false);
    // The placeholders reach JSON as UTF-8.
    const json name = json::parse(run({"show", rom_, "--line", "4", "--view", "layout", "--json"}).out);
    EXPECT_EQ(name["windows"][0][0]["text"],
              "Oh, \xC2\xAB"
              "NAME\xC2\xBB! Fine.");
    EXPECT_EQ(name["has_jumps"], true);
}

TEST_F(CliLayoutTest, CheckListsEveryFaultAndExitsOneWhenItListsAny) {
    ToolRun r = run({"check", rom_});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.out,
              "line 2 ($C5FE80): window 1, line 1: 40 characters wide (a line holds 28)\n"
              "line 3 ($C5FF00): window 1: 4 lines (a window holds 3)\n"
              "line 5 ($C60000): window 2, line 1: 32 characters wide (a line holds 28)\n"
              "3 of 5 entries of the pointer table do not fit a window of 28 characters and 3 lines\n");
    EXPECT_EQ(r.err, "");

    r = run({"check", rom_, "--layout", "40:4"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "all 5 entries of the pointer table fit a window of 40 characters and 4 lines\n");

    r = run({"check", rom_, "--layout", "40:3", "--json"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json out = json::parse(r.out);
    EXPECT_EQ(out["listing"], "pointer table");
    EXPECT_EQ(out["checked"], 5);
    EXPECT_EQ(out["not_fitting"], 1);
    ASSERT_EQ(out["entries"].size(), 1u);
    EXPECT_EQ(out["entries"][0]["line"], 3);
    EXPECT_EQ(out["entries"][0]["address"], "C5FF00");
    EXPECT_EQ(out["entries"][0]["faults"][0],
              json::parse(R"({"kind": "too many lines", "window": 1, "line": 4, "lines": 4, "limit": 3})"));

    // The raw listing of the sample: every entry it lists has a fault.
    const fs::path sample = write("sample.smc", sample_bytes());
    r = run({"check", sample.string(), "--listing", "raw", "--json"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json raw = json::parse(r.out);
    EXPECT_EQ(raw["listing"], "raw text listing");
    // A lower bound is enough here; the next check ties the length of the array to the count,
    // whatever that count is.
    EXPECT_GT(raw["not_fitting"].get<int>(), 100);
    EXPECT_EQ(raw["entries"].size(), raw["not_fitting"].get<std::size_t>());
}

TEST_F(CliLayoutTest, BadWindowValuesAreRefusedBeforeAnythingIsOpened) {
    // In each case the last argument is the one complained of or holds the bad value, so
    // args.back() serves as the trace label.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"check", rom_, "--layout", "28x3"}, "window size \"28x3\" is not WIDTH:LINES, such as 28:3"},
        {{"show", rom_, "--line", "1", "--view", "layout", "--layout", "0:3"},
         "line width \"0\" in window size \"0:3\" is not a whole number from 1 to 999"},
        {{"apply", rom_, "--line", "1", "--text", "Hi[02]", "--insert-width", "names=3"},
         "\"names\" in \"names=3\" is not a kind of inserted text (name, item, teleport, number, char)"},
        // One value to each --insert-width.
        {{"check", rom_, "--insert-width", "name=8", "number=2"}, "The following argument was not expected: number=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = run(c.args);
        // Status 2 marks a bad command line, apart from the 1 that check returns for faults and
        // apply for a refusal.
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
    EXPECT_EQ(bytes_of(rom_), layout_image());
    EXPECT_FALSE(fs::exists(rom_ + ".journal"));
}

// A text that does not fit is written with a warning for each fault, refused
// under --strict-layout, and wrapped to fit under --wrap.
TEST_F(CliLayoutTest, ApplyWarnsRefusesOrWraps) {
    const std::string wide = "This line is far too wide for the window[02]";  // as long as line 2's text
    // Wrapping fills each line with as many words as fit. At 28, "This line is far too wide" is 25
    // and " for" would make 29, so the break comes before "for". At 10:2, "is far too" is exactly
    // 10 and ends the second line, so the next break is [03 01], which starts a new window,
    // instead of [00].
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exit_status;
        std::string written;  // the entry afterwards; empty: as it was
        std::string out;
        std::string err;
    } cases[] = {
        {"fits: nothing to say", {"--text", "Fine[00]words[02]"}, 0, "Fine[00]words[02]", "Fine[00]words[02]\n", ""},
        {"warned and written",
         {"--text", wide},
         0,
         wide,
         wide + "\n",
         "stonehaven-text: warning: the text does not fit a window of 28 characters and 3 lines: window 1, line 1: "
         "40 characters wide (a line holds 28)\n"},
        {"one warning for each fault",
         {"--text", "aaaaaaaaaa[00]b[00]c[00]d[02]", "--layout", "8:3"},
         0,
         "aaaaaaaaaa[00]b[00]c[00]d[02]",
         "aaaaaaaaaa[00]b[00]c[00]d[02]\n",
         "stonehaven-text: warning: the text does not fit a window of 8 characters and 3 lines: window 1, line 1: "
         "10 characters wide (a line holds 8)\n"
         "stonehaven-text: warning: the text does not fit a window of 8 characters and 3 lines: window 1: 4 lines "
         "(a window holds 3)\n"},
        {"refused when strict",
         {"--text", wide, "--strict-layout"},
         1,
         "",
         "",
         "stonehaven-text: the text does not fit a window of 28 characters and 3 lines: window 1, line 1: 40 "
         "characters wide (a line holds 28); nothing was written (--strict-layout)\n"},
        {"a wider window lets it pass",
         {"--text", wide, "--strict-layout", "--layout", "40:3"},
         0,
         wide,
         wide + "\n",
         ""},
        {"wrapped to fit",
         {"--text", wide, "--wrap", "--strict-layout"},
         0,
         "This line is far too wide[00]for the window[02]",
         "This line is far too wide[00]for the window[02]\n",
         ""},
        {"wrapped into windows",
         {"--text", wide, "--wrap", "--layout", "10:2"},
         0,
         "This line[00]is far too[03 01]wide for[00]the window[02]",
         "This line[00]is far too[03 01]wide for[00]the window[02]\n",
         ""},
        {"a word too long is left and reported",
         {"--text", "Unbreakablewordsherenow ok[02]", "--wrap", "--layout", "10:3"},
         0,
         "Unbreakablewordsherenow[00]ok[02]",
         "Unbreakablewordsherenow[00]ok[02]\n",
         "stonehaven-text: warning: --wrap leaves 'Unbreakablewordsherenow' as it is: it has no space to break at "
         "within 10 characters\n"
         "stonehaven-text: warning: the text does not fit a window of 10 characters and 3 lines: window 1, line 1: "
         "23 characters wide (a line holds 10)\n"},
        {"a wrapped text that still does not fit is refused when strict",
         {"--text", "Unbreakablewordsherenow ok[02]", "--wrap", "--layout", "10:3", "--strict-layout"},
         1,
         "",
         "",
         "stonehaven-text: warning: --wrap leaves 'Unbreakablewordsherenow' as it is: it has no space to break at "
         "within 10 characters\n"
         "stonehaven-text: the text does not fit a window of 10 characters and 3 lines: window 1, line 1: 23 "
         "characters wide (a line holds 10); nothing was written (--strict-layout)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("apply.smc", layout_image());
        std::vector<std::string> args{"apply", rom.string(), "--line", "2", "--no-journal", "--allow-overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Reading the entry back through show checks what is in the image, not just what apply
        // printed.
        const ToolRun shown = run({"show", rom.string(), "--line", "2"});
        EXPECT_EQ(shown.out, (c.written.empty() ? std::string(kEntries[1]) : c.written) + "\n");
        if (c.written.empty()) {
            EXPECT_EQ(bytes_of(rom), layout_image());
        }
    }
}

#ifdef STONEHAVEN_HAVE_PO
// ---------------------------------------------------------------------------
// import

struct Translation {
    std::size_t line;  // of the pointer table
    std::string msgid;
    std::string msgstr;
};

// Texts go in without escaping, so they must not contain a quote or a backslash. The header entry
// gives only the character set, which is why each import of such a file starts with the warning in
// kNoImageNamed.
std::string po_file(const std::vector<Translation>& translations) {
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const Translation& t : translations) {
        char context[32];
        std::snprintf(context, sizeof context, "pointer %X",
                      static_cast<unsigned>(kTptFirstRecord + static_cast<std::int32_t>(t.line - 1) * kTptRecordSize));
        po += "\nmsgctxt \"" + std::string(context) + "\"\nmsgid \"" + t.msgid + "\"\nmsgstr \"" + t.msgstr + "\"\n";
    }
    return po;
}

// What every import of these files says first: they are written by hand.
const std::string kNoImageNamed =
    "stonehaven-text: warning: the file does not name the image it was exported from (no X-StoneHaven-CRC32 header "
    "field)\n";

class CliImportLayoutTest : public CliLayoutTest {
protected:
    std::string po(const std::vector<Translation>& translations) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool is given its path. A second call in the same test replaces
        // the first file.
        std::ofstream(dir_ / "fr.po", std::ios::binary) << po_file(translations);
        return (dir_ / "fr.po").string();
    }
};

// A translation that does not fit: --check reports it with its outcome, a
// write warns of it and writes, --strict-layout refuses it.
TEST_F(CliImportLayoutTest, WarnsReportsOrRefuses) {
    const std::string narrow = "Twenty-one characters[02]";
    const std::string file = po({{1, kEntries[0], "Hi[02]"}, {2, kEntries[1], narrow}});
    const std::string misfit =
        "does not fit a window of 20 characters and 3 lines: window 1, line 1: 21 characters wide (a line holds 20)";

    ToolRun r = run({"import", rom_, file, "--check", "--layout", "20:3"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "pointer F8B92 ($C5FE00): can be written\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "pointer F8BA3 ($C5FE80): can be written; " + misfit + "\n")) << r.out;
    // Under --check the misfit belongs to the report on stdout and is not repeated as a warning.
    EXPECT_FALSE(contains(r.err, "does not fit")) << r.err;

    r = run({"import", rom_, file, "--check", "--layout", "20:3", "--json"});
    const json checked = json::parse(r.out);
    // A message that fits has no layout_faults key at all, not an empty array.
    EXPECT_FALSE(checked["messages"][0].contains("layout_faults"));
    EXPECT_EQ(checked["messages"][1]["layout_faults"][0],
              json::parse(R"({"kind": "line too wide", "window": 1, "line": 1, "width": 21, "limit": 20})"));

    r = run({"import", rom_, file, "--layout", "20:3", "--strict-layout"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "pointer F8BA3 ($C5FE80): refused: it " + misfit + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "; nothing was written: 1 message was refused")) << r.out;
    EXPECT_EQ(bytes_of(rom_), layout_image());

    // The import that writes comes last, because the steps before it expect the image as it was
    // built.
    r = run({"import", rom_, file, "--layout", "20:3", "--no-journal"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::size_t line = checked["messages"][1]["line"];
    // (A sanitizer build's leak checker may add its report after the warnings.)
    EXPECT_TRUE(r.err.starts_with(kNoImageNamed + "stonehaven-text: warning: the translation of line " +
                                  std::to_string(line) + " (pointer F8BA3) " + misfit + "\n"))
        << r.err;
    EXPECT_EQ(r.err.find("does not fit"), r.err.rfind("does not fit"));
    EXPECT_EQ(run({"show", rom_, "--line", "2"}).out, narrow + "\n");
}

// A wrapped import writes the wrapped text, and later imports know it as that
// import's: wrapped again it is unchanged, unwrapped or corrected it replaces it.
TEST_F(CliImportLayoutTest, AWrappedImportIsRecognisedByLaterImports) {
    // Line 2 with room for the translation.
    const std::string old_text = std::string(70, 'x') + "[02]";
    std::vector<std::uint8_t> image = layout_image();
    const std::vector<std::uint8_t> old_bytes = encode_text(old_text);
    std::copy(old_bytes.begin(), old_bytes.end(), image.begin() + entry_offset(2));
    const std::string rom = write("room.smc", image).string();
    const std::string sentence = "A translation that is much longer than a line of the window[02]";
    // "A translation that is much" is 26 wide and "longer than a line of the" is 25; the next word
    // would take either past 28.
    const std::string wrapped = "A translation that is much[00]longer than a line of the[00]window[02]";

    std::string file = po({{2, old_text, sentence}});
    ToolRun r = run({"import", rom, file, "--wrap"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "does not fit")) << r.err;
    EXPECT_EQ(run({"show", rom, "--line", "2"}).out, wrapped + "\n");

    // The msgid is still the old text although the image now holds the wrapped translation, so
    // this passes only if the tool recognises its own earlier result.
    r = run({"import", rom, file, "--wrap", "--check"});
    EXPECT_TRUE(contains(r.out, "($C5FE80): unchanged\n")) << r.out;
    // Without --wrap the sentence is one line of 59 characters, which differs from the image and
    // does not fit. --check writes nothing, so the wrapped text is still there for the next step.
    r = run({"import", rom, file, "--check"});
    EXPECT_TRUE(contains(r.out, "($C5FE80): can be written; does not fit")) << r.out;
    // The corrected sentence would be 26 + 8 = 34 wide, so it is wrapped as well, and it replaces
    // the earlier translation even though the msgid names the original text.
    file = po({{2, old_text, "A translation that is much shorter[02]"}});
    r = run({"import", rom, file, "--wrap"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(run({"show", rom, "--line", "2"}).out, "A translation that is much[00]shorter[02]\n");
}
#endif

}  // namespace
}  // namespace stonehaven::testing
