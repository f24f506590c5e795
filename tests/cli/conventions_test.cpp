// stonehaven-text as a command-line tool: the conventions it follows (version,
// unknown commands, decimal numbers, "-", --address, --json), the input it
// refuses before writing, the outputs it never writes over the image, and the
// dictionary options (apply --compress, encode --compress-with, table).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "exchange/table_file.h"
#include "image/write_journal.h"
#include "platform/input_file.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;

//   line 1  $C51B12  "Hello"            (6 bytes)
//   line 2  $C51B20  "Hi"               (3 bytes)
//   line 3  $C51B40  "Welcome to " + slot 2 ("Mossbrook") + "!" [13 02] (16 bytes)
//   line 4  $C51B60  "Un " + slot 3 ("caf\xE9"), a character above 0x7F
//   line 5  $C51B12  again
constexpr std::int32_t kHello = 0x51D12;
// A bank $C0 address maps to its file offset by subtracting 0xC00000 and adding 0x200, so $C51B20
// becomes 0x51D20. The tests below switch freely between the two forms, so an offset and its
// address in the expectations must move together.
constexpr std::int32_t kHi = 0x51D20;
constexpr std::int32_t kWelcome = 0x51D40;
constexpr std::int32_t kCafe = 0x51D60;
// One mebibyte is enough for the texts and the pointer table, yet below the 0x300200 bytes of a
// complete image. The JSON test relies on that for "complete": false, and the short-image test for
// $D00000, which maps to 0x100200, just past the end.
constexpr std::size_t kImageSize = 0x100000;

// Builds the small image that most tests start from. In the bytes given by hand a character is its
// code plus 0x30, modulo 256: 'H' (0x48) is 0x78, a space is 0x50, and E9 wraps round to 0x19. The
// byte 0x15 followed by a slot number is a dictionary reference, and 02 ends a text.
Bytes fixture_image() {
    sample::ImageBuilder b(kImageSize);
    b.title(kStandardTitle);
    // Slots count from 1 in this order: "the " is 15 01, "Mossbrook" 15 02 and "caf\xE9" 15 03.
    // Reordering the strings changes the references below and the packed bytes that later tests
    // spell out.
    b.dictionary({"the ", "Mossbrook", "caf\xE9"});
    b.bytes(kHello, {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02});
    b.bytes(kHi, {0x78, 0x99, 0x02});
    b.text(kWelcome, "Welcome to ");
    // "Welcome to " takes 11 bytes, so the reference starts at byte 11. With two bytes for the
    // reference, one for "!" (0x51) and two for [13 02], the entry has the 16 bytes the listing
    // reports.
    b.bytes(kWelcome + 11, {0x15, 0x02, 0x51, 0x13, 0x02});
    b.text(kCafe, "Un ");
    b.bytes(kCafe + 3, {0x15, 0x03, 0x02});
    b.tpt_record(0, file_offset_to_snes(kHello), 12, 3);
    b.tpt_record(1, file_offset_to_snes(kHi), 4, 0);
    b.tpt_record(2, file_offset_to_snes(kWelcome), 0, 200);
    b.tpt_record(3, file_offset_to_snes(kCafe), 1, 2);
    // Shares its address with record 0 on purpose. The tests use the pair to tell the first row
    // with an address from a later one, and to check that rows starting at the written text itself
    // are not reported as overwritten.
    b.tpt_record(4, file_offset_to_snes(kHello), 1, 1);
    return b.image();
}

// Takes the image by value, so the caller's copy stays as it was and can serve as the expected
// state. The data must fit between the offset and the end, since nothing here checks it. Empty
// data gives back an unchanged copy, which some case tables use to mean that nothing was written.
Bytes with_bytes(Bytes image, std::size_t offset, const Bytes& data) {
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

// An empty part is found in any string, so a case with an empty expected error accepts whatever
// standard error holds.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Adds two file helpers to the shared tool fixture. The tool runs with the test's directory as its
// working directory, which is why the cases can name files such as "broken.txt" or "game.tbl"
// without a path.
class CliConventionsTest : public ToolTest {
protected:
    // Binary mode keeps "\n" and "\r\n" as given, which matters to the tests that count characters
    // and line breaks. The stream is a temporary, so the file is flushed and closed before the
    // next statement runs the tool.
    void write_text(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // The names in the test's directory (the capture files aside).
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // The captured output of a run lies in the same directory; left in, it would show up
            // as files the tool had made.
            if (!name.starts_with("tool-std")) names.push_back(name);
        }
        // Directory iteration has no defined order, so the names are sorted to be comparable with
        // a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The cases of one table: the arguments after the command and the image, the
// exit status and a part of standard error (all of it when `exact`).
struct ErrorCase {
    const char* name;
    // Leaves out the command and the image, which check_errors puts in front. The command must
    // therefore be a single word that takes the image as its first argument.
    std::vector<std::string> args;
    int exit_status;
    std::string err;
    // With the default, err needs to occur somewhere in standard error; with true it must be the
    // whole output, the final line break included.
    bool exact = false;
};

// Runs each case on a fresh copy of `image`, which it must leave as it was.
void check_errors(const fs::path& dir, const char* command, const Bytes& image, const std::vector<ErrorCase>& cases) {
    // Rewriting the image before each run keeps a case that wrongly writes from spoiling the ones
    // after it. Other files in the directory stay, so a test can prepare its text files once
    // before the call.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = dir / "image.smc";
        // A fatal failure here returns from this helper only. The calling test is marked as failed
        // but goes on with its next statement.
        ASSERT_TRUE(sample::write_image(rom.string(), image));
        std::vector<std::string> args{command, rom.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run_tool(dir, args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        // A refused command must leave standard output empty, so that a script reading it never
        // takes part of a result for a whole one.
        EXPECT_EQ(r.out, "");
        if (c.exact) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        }
        // Compares the complete file and not just the entry named, so a stray write to the pointer
        // table or to another text is noticed too.
        EXPECT_EQ(read_file_bytes(rom), image);
    }
}

// ---------------------------------------------------------------------------
// Conventions

TEST_F(CliConventionsTest, VersionAndUnknownCommands) {
    // Checks that commands are matched with case ("Info" is unknown), that an unknown command is
    // reported before its options are looked at, and that no command at all is an error with
    // status 2.
    const struct {
        std::vector<std::string> args;
        int exit_status;
        std::string out;
        std::string err;  // a part of standard error
    } cases[] = {
        {{"--version"}, 0, "stonehaven-text 3.0\n", ""},
        {{"foo"}, 2, "", "stonehaven-text: unknown command 'foo'; the commands are: info, list, show, dump, table"},
        {{"foo", "--line", "1"}, 2, "", "unknown command 'foo'"},
        {{"Info"}, 2, "", "unknown command 'Info'"},
        {{}, 2, "", "A subcommand is required"},
    };
    for (const auto& c : cases) {
        // The last case has no arguments, and args[0] on an empty vector is undefined, hence the
        // test for empty.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
}

TEST_F(CliConventionsTest, NumbersAreDecimalOnly) {
    const fs::path rom = write("small.smc", fixture_image());
    const struct {
        std::vector<std::string> args;
        int exit_status;
        std::string out;  // with status 0; otherwise a part of standard error
    } cases[] = {
        {{"show", rom.string(), "--line", "2"}, 0, "Hi[02]\n"},
        // A leading zero is not octal.
        {{"show", rom.string(), "--line", "02"}, 0, "Hi[02]\n"},
        {{"show", rom.string(), "--line", "010"}, 2, "line 10 is outside the listing"},
        {{"show", rom.string(), "--line", "0x2"}, 2, "'0x2' is not a whole number in decimal digits"},
        {{"show", rom.string(), "--line", "0b10"}, 2, "decimal digits"},
        {{"show", rom.string(), "--line", "2e0"}, 2, "decimal digits"},
        {{"show", rom.string(), "--line", "+2"}, 2, "decimal digits"},
        {{"search", rom.string(), "--find", "h", "--after", "0x1"}, 2, "decimal digits"},
        {{"search", rom.string(), "--find", "h", "--after", "01"}, 0, "2\n"},
        {{"tpt", rom.string(), "--line", "0x1", "--sprite", "1"}, 2, "decimal digits"},
    };
    for (const auto& c : cases) {
        // Indexes args[3], so a new case needs at least four arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[3] + " " + c.args.back());
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        if (c.exit_status == 0) {
            EXPECT_EQ(r.out, c.out);
        } else {
            EXPECT_TRUE(contains(r.err, c.out)) << r.err;
        }
    }
    // One image serves all the cases, so this single comparison covers the reads as well as the
    // refused tpt call.
    EXPECT_EQ(bytes_of(rom), fixture_image());
}

// The tool reads and writes UTF-8: arguments and text files in, the game's
// text out; malformed UTF-8 is refused with the byte where it goes wrong, and
// nothing is written. On Windows the arguments come as UTF-16 and reach the
// tool as the same UTF-8 (a letter the ANSI code page has no place for
// included); they cannot be malformed UTF-8 there.
TEST_F(CliConventionsTest, TextIsUtf8InAndOut) {
    // The image is shared by all the cases and compared once after them, which works because none
    // of them may write. The one apply that succeeds comes after that comparison.
    const fs::path rom = write("small.smc", fixture_image());
    // The final line break of a text file is not part of the text: the apply at the end of the
    // test writes "Ho[02]" from these seven bytes.
    const fs::path good = write("good.txt", Bytes{'H', 'o', '[', '0', '2', ']', '\n'});
    // E9 on its own is Latin-1. In UTF-8 it opens a three-byte sequence, and the "[" after it is
    // no continuation byte, so decoding fails at E9, byte 3.
    const fs::path latin = write("latin.txt", Bytes{'C', 'a', 'f', 0xE9, '[', '0', '2', ']'});
    // Error positions count bytes from 0 and characters from 1: in "Caf\xE9" the bad byte is byte
    // 3 and character 4. Malformed input is a usage error with status 2, while a valid letter the
    // character table lacks, such as U+03A9, fails with status 1.
    const struct {
        std::vector<std::string> args;
        int exit_status;
        std::string out;  // with status 0; otherwise a part of standard error
    } cases[] = {
        {{"show", rom.string(), "--line", "4", "--view", "plain"}, 0, "Un caf\xC3\xA9\n"},
        {{"list", rom.string()}, 0, "Un caf\xC3\xA9\n"},
        // A composed letter and one typed as e and U+0301 are the same byte.
        {{"encode", "Caf\xC3\xA9[02]"}, 0, "73 91 96 19 02\n"},
        {{"encode", "Cafe\xCC\x81[02]"}, 0, "73 91 96 19 02\n"},
        {{"encode", "\xCC\x81"}, 2, "the combining mark U+0301 makes no single letter"},
        {{"encode", "\xCE\xA9mega[02]"}, 1, "line 1, column 1: '\xCE\xA9' is not in the character table"},
        {{"search", rom.string(), "--find", "CAF\xC3\xA9"}, 1, "String not found."},
#ifndef _WIN32
        {{"encode", "Caf\xE9[02]"}, 2, "the text, byte 3 (character 4): not UTF-8"},
        {{"search", rom.string(), "--find", "caf\xE9"}, 2, "--find, byte 3 (character 4): not UTF-8"},
        {{"apply", rom.string(), "--line", "2", "--text", "Ho\xC3[02]"}, 2, "--text, byte 2 (character 3): not UTF-8"},
#endif
        {{"apply", rom.string(), "--line", "2", "--text-file", latin.string()},
         2,
         "latin.txt', byte 3 (character 4): not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        if (c.exit_status == 0) {
            // Looks for a fragment because list prints the other rows as well, and the case is
            // only about the accented one.
            EXPECT_TRUE(contains(r.out, c.out)) << r.out;
        } else {
            EXPECT_TRUE(contains(r.err, c.out)) << r.err;
        }
    }
    EXPECT_EQ(bytes_of(rom), fixture_image());
    const ToolRun applied = run({"apply", rom.string(), "--line", "2", "--text-file", good.string()});
    EXPECT_EQ(applied.exit_status, 0) << applied.err;
    EXPECT_EQ(applied.out, "Ho[02]\n");
}

TEST_F(CliConventionsTest, AddressChoosesTheFirstRowWithIt) {
    const Bytes original = fixture_image();
    const fs::path rom = write("small.smc", original);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"show", rom.string(), "--address", "C51B20"}, "Hi[02]\n"},
        {{"show", rom.string(), "--address", "$c51b40", "--view", "plain"}, "Welcome to Mossbrook!\n"},
        // Lines 1 and 5 share an address: the first is meant.
        {{"show", rom.string(), "--address", "C51B12", "--json"}, ""},
        {{"search", rom.string(), "--find", "hello", "--address", "C51B12"}, "5\n"},
        {{"search", rom.string(), "--find", "h", "--address", "C51B20", "--all"}, "5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // Refers to the JSON case by its position, so a case added before it in the table must be
    // matched by a new index here.
    EXPECT_EQ(json::parse(run(cases[2].args).out)["line"], 1);

    const ToolRun applied = run({"apply", rom.string(), "--address", "C51B20", "--text", "Yo[02]"});
    EXPECT_EQ(applied.exit_status, 0) << applied.err;
    EXPECT_EQ(applied.out, "Yo[02]\n");
    // "Yo[02]" encodes to 'Y' 0x59 + 0x30 = 0x89, 'o' 0x6F + 0x30 = 0x9F and the end byte 02:
    // three bytes, exactly the room "Hi[02]" had, so it is written in place without
    // --allow-overwrite.
    EXPECT_EQ(bytes_of(rom), with_bytes(original, kHi, {0x89, 0x9F, 0x02}));

    check_errors(dir_, "show", original,
                 {
                     {"no row has it",
                      {"--address", "C51B11"},
                      2,
                      "stonehaven-text: no entry of the pointer table has the address $C51B11\n",
                      true},
                     {"not hex", {"--address", "C5:1B12"}, 2, "is not an address"},
                     {"too long", {"--address", "123456789"}, 2, "is not an address"},
                     {"both", {"--address", "C51B12", "--line", "1"}, 2, "excludes"},
                     {"neither", {}, 2, "--line N or --address HEX"},
                 });
    // apply resolves --address by the same rule; here a wrong match would also change the image,
    // which check_errors compares.
    check_errors(dir_, "apply", original,
                 {{"no row has it", {"--address", "C51B11", "--text", "Yo[02]"}, 2, "has the address $C51B11"}});
}

TEST_F(CliConventionsTest, JsonIsValidUtf8AndCarriesTheFields) {
    const fs::path rom = write("small.smc", fixture_image());

    // Parsing is itself the validity check: json::parse throws on malformed JSON and on invalid
    // UTF-8, and the test framework reports the exception as a failure.
    json info = json::parse(run({"info", rom.string(), "--json"}).out);
    EXPECT_EQ(info["kind"], 1);
    EXPECT_EQ(info["kind_name"], "StoneHaven ROM");
    EXPECT_EQ(info["size"], static_cast<int>(kImageSize));
    EXPECT_EQ(info["expanded"], false);
    EXPECT_EQ(info["complete"], false);

    json list = json::parse(run({"list", rom.string(), "--json"}).out);
    // Asserted before the elements are indexed: operator[] on a non-const json array extends it
    // with nulls when the index is too high, which would blur a short listing into odd value
    // mismatches.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2]["line"], 3);
    EXPECT_EQ(list[2]["address"], "C51B40");
    EXPECT_EQ(list[2]["location"], "F8BB4");
    EXPECT_EQ(list[2]["movement"], 200);
    // The bytes stored in the image, not the letters shown: 11 for "Welcome to ", 2 for the
    // reference, 1 for "!" and 2 for [13 02] make 16, though row_text has 21 characters.
    EXPECT_EQ(list[2]["size"], 16);
    EXPECT_EQ(list[2]["row_text"], "Welcome to Mossbrook!");
    // The game's byte E9 is U+00E9, written as UTF-8.
    EXPECT_EQ(list[3]["row_text"], "Un caf\xC3\xA9");

    const ToolRun shown = run({"show", rom.string(), "--line", "4", "--json"});
    EXPECT_EQ(shown.exit_status, 0);
    json show = json::parse(shown.out);
    // A dictionary string with a character the game does not show stands as
    // the reference's bytes.
    EXPECT_EQ(show["text"], "Un [15 03 02]");
    EXPECT_EQ(show["view"], "text");
    // The codes view gives the stored bytes in a single group, the end byte included, where the
    // text view gives "Hi[02]".
    EXPECT_EQ(json::parse(run({"show", rom.string(), "--line", "2", "--view", "codes", "--json"}).out)["text"],
              "[78 99 02]");

    // Objects compare by content, so the order of the keys does not matter. Without --all the
    // result is one object, with --all an array, even though both searches run over the same rows.
    EXPECT_EQ(json::parse(run({"search", rom.string(), "--find", "hello", "--json"}).out),
              json::parse(R"({"line": 1, "address": "C51B12"})"));
    EXPECT_EQ(json::parse(run({"search", rom.string(), "--find", "hello", "--all", "--json"}).out),
              json::parse(R"([{"line": 1, "address": "C51B12"}, {"line": 5, "address": "C51B12"}])"));
}

// The writing commands and table report in JSON what they did, as the reading
// ones do; table, which writes its result, does so only with --output.
TEST_F(CliConventionsTest, WritingCommandsAndTableReportInJson) {
    // The apply, tpt and table calls below share this image and depend on their order, because the
    // group numbers they report continue from one write to the next.
    const fs::path rom = write("small.smc", fixture_image());
    ToolRun r = run({"apply", rom.string(), "--line", "2", "--text", "Yo[02]", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    json applied = json::parse(r.out);
    EXPECT_EQ(applied["command"], "apply");
    EXPECT_EQ(applied["line"], 2);
    EXPECT_EQ(applied["outcome"], "written");
    // The text fits where the old one was, so the entry has not moved and both addresses agree.
    EXPECT_EQ(applied["address"], applied["new_address"]);
    EXPECT_EQ(applied["size"], 3);
    // The first write to this image is group 1 and the tpt call below is group 2. The expand
    // further down reports 1 again because it works on an image of its own.
    EXPECT_EQ(applied["group"], 1);
    EXPECT_EQ(applied["text"], "Yo[02]");

    r = run({"tpt", rom.string(), "--line", "3", "--sprite", "7", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    json record = json::parse(r.out);
    EXPECT_EQ(record["command"], "tpt");
    EXPECT_EQ(record["line"], 3);
    EXPECT_EQ(record["address"], "C51B40");
    EXPECT_EQ(record["location"], "F8BB4");
    EXPECT_EQ(record["sprite"], 7);
    // Only --sprite was given, so the movement must keep the 200 it had in the fixture: tpt
    // changes the fields it is told to and reports the record as it then stands.
    EXPECT_EQ(record["movement"], 200);
    EXPECT_EQ(record["group"], 2);
    EXPECT_EQ(record["row_text"], "Welcome to Mossbrook!");

    r = run({"table", rom.string(), "--output", "game.tbl", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    json table = json::parse(r.out);
    EXPECT_EQ(table["command"], "table");
    EXPECT_EQ(table["output"], "game.tbl");
    EXPECT_EQ(table["size"], fs::file_size(dir_ / "game.tbl"));
    EXPECT_GT(table["lines"].get<int>(), 0);
    // Without --output the table itself would go to standard output, where the report belongs, so
    // the combination is refused with status 2 and nothing is printed there.
    r = run({"table", rom.string(), "--json"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "give --output FILE")) << r.err;

    // expand needs a complete image, which the small fixture is not; the sample has the full
    // 0x300200 bytes.
    const fs::path complete = write("complete.smc", sample::build_sample_image(false));
    r = run({"expand", complete.string(), "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    json expanded = json::parse(r.out);
    // The path depends on the test's directory, so it is dropped before the remaining fields are
    // compared as a whole. A field added to the report makes this comparison fail.
    expanded.erase("rom");
    EXPECT_EQ(expanded, json::parse(R"({"command": "expand", "expanded": true, "old_size": 3146240,
                                        "size": 4194816, "group": 1})"));
    // Expanding twice succeeds without doing anything: 3146240 bytes (0x300200) grew to 4194816
    // (0x400200) the first time, and now the size stays and "expanded" is false.
    r = run({"expand", complete.string(), "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["expanded"], false);
    EXPECT_EQ(json::parse(r.out)["size"], 4194816);
}

TEST_F(CliConventionsTest, SearchAllPrintsEveryMatchingLine) {
    const fs::path rom = write("small.smc", fixture_image());
    const struct {
        std::vector<std::string> options;
        int exit_status;
        std::string out;
    } cases[] = {
        {{"--find", "h", "--all"}, 0, "1\n2\n5\n"},
        {{"--find", "h", "--all", "--after", "1"}, 0, "2\n5\n"},
        {{"--find", "h", "--all", "--after", "5"}, 1, ""},
        // Line 3 ends in [13 02], line 4 in the group of its reference, [15 03 02].
        {{"--find", "[02]", "--all"}, 0, "1\n2\n5\n"},
        {{"--find", "h"}, 0, "1\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"search", rom.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Traces the searched string and the last option. Both lookups hold since even the
        // shortest case has two options.
        SCOPED_TRACE(c.options[1] + " " + c.options.back());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.out, c.out);
    }
}

// Follows one write through the history: recorded by apply, taken back by undo and made again by
// redo, each step reading the journal the one before it left.
TEST_F(CliConventionsTest, HistoryUndoAndRedoInJson) {
    const Bytes original = fixture_image();
    const fs::path rom = write("small.smc", original);
    ASSERT_EQ(run({"apply", rom.string(), "--line", "2", "--text", "Yo[02]"}).exit_status, 0);

    json history = json::parse(run({"history", rom.string(), "--json"}).out);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["number"], 1);
    EXPECT_EQ(history[0]["what"], "apply line 2 of the pointer table");
    // Counts the bytes written, not those that differ: "Yo[02]" over "Hi[02]" is 3, although the
    // end byte 02 was there already.
    EXPECT_EQ(history[0]["bytes"], 3);
    EXPECT_EQ(history[0]["state"], "done");

    EXPECT_EQ(json::parse(run({"undo", rom.string(), "--json"}).out)["message"],
              "Undid write 1, apply line 2 of the pointer table.");
    // Undo has to restore the file byte for byte; the message alone would not show that.
    EXPECT_EQ(bytes_of(rom), original);
    EXPECT_EQ(json::parse(run({"redo", rom.string(), "--json"}).out)["message"],
              "Redid write 1, apply line 2 of the pointer table.");

    // An image that was never written to has an empty history, which is an empty array with status
    // 0, so a script need not treat it as a special case.
    const fs::path fresh = write("fresh.smc", original);
    const ToolRun none = run({"history", fresh.string(), "--json"});
    EXPECT_EQ(none.exit_status, 0);
    EXPECT_EQ(json::parse(none.out), json::array());
}

// ---------------------------------------------------------------------------
// Input the tool refuses

TEST_F(CliConventionsTest, ApplyRefusesWhatItWouldNotWriteAsTyped) {
    // One final line break is dropped and the other remains in the text. It follows the six
    // characters of "Hi[02]", hence the column 7 expected below.
    write_text("broken.txt", "Hi[02]\n\n");  // one line break more than the final one
    // Columns count characters from 1, and the first problem is the one reported: in "H\n{[02]"
    // the line break at column 2 comes before the brace. Where the message ends in "column " the
    // exact place is left open. --allow-overwrite lifts the size check but not this one.
    check_errors(
        dir_, "apply", fixture_image(),
        {
            {"a character the game does not show",
             {"--line", "1", "--text", "H\xC3\xA9[02]"},
             1,
             "stonehaven-text: the text cannot be written as typed: line 1, column 2: "},
            {"a line break", {"--line", "1", "--text", "Hi\nYo[02]"}, 1, "line 1, column 3: "},
            {"a brace", {"--line", "1", "--text", "H{[02]"}, 1, "line 1, column 2: "},
            {"on the second line", {"--line", "1", "--text", "H\n{[02]"}, 1, "line 1, column 2: "},
            {"letters in a group", {"--line", "1", "--text", "[ZZ]"}, 1, "line 1, column 2: "},
            {"three digits", {"--line", "1", "--text", "[123]"}, 1, "line 1, column "},
            {"a comma between numbers", {"--line", "1", "--text", "[03,02]"}, 1, "line 1, column 4: "},
            {"two spaces between numbers", {"--line", "1", "--text", "[03  02]"}, 1, "line 1, column "},
            {"even with overwrites allowed",
             {"--line", "1", "--text", "[1]", "--allow-overwrite"},
             1,
             "cannot be written as typed"},
            {"a line break in a text file", {"--line", "1", "--text-file", "broken.txt"}, 1, "line 1, column 7: "},
        });
}

TEST_F(CliConventionsTest, ApplyReadsABoundedTextFile) {
    const Bytes original = fixture_image();
    // The final "\r\n" does not count, so the text has 3997 letters plus the four characters of
    // "[02]", 4001 in all. The limit applies to the characters typed and not to the bytes they
    // encode to.
    write_text("full.txt", std::string(3997, 'a') + "[02]\r\n");   // 4001 characters
    write_text("exact.txt", std::string(3996, 'a') + "[02]\r\n");  // 4000 characters
    // Far past the limit, so the expected message says "more than 4000" where full.txt, one
    // character over, gets an exact count.
    write_text("huge.txt", std::string(1 << 20, 'a'));
#ifndef _WIN32
    // Opening a FIFO for reading normally waits for a writer, and this one has none. A tool that
    // did not check the file type first would hang here.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
#endif
    check_errors(
        dir_, "apply", original,
        {
            {"one character more than the box",
             {"--line", "1", "--text-file", "full.txt"},
             1,
             "stonehaven-text: the text has 4001 characters; the editor's edit box holds at most 4000\n",
             true},
            {"a megabyte", {"--line", "1", "--text-file", "huge.txt"}, 1, "the text has more than 4000 characters"},
#ifndef _WIN32
            {"a device", {"--line", "1", "--text-file", "/dev/zero"}, 2, "is not a regular file"},
            {"a FIFO is not waited on",
             {"--line", "1", "--text-file", "fifo"},
             2,
             "cannot read the text file 'fifo': it is not a regular file (give - to read it from standard input)"},
#else
            {"a device", {"--line", "1", "--text-file", "NUL"}, 2, "is not a regular file"},
#endif
            {"a directory", {"--line", "1", "--text-file", "."}, 2, "is a directory"},
        });

    // A full edit box is read whole.
    fs::path rom = write("apply.smc", original);
    ToolRun r = run({"apply", rom.string(), "--line", "4", "--text-file", "exact.txt", "--allow-overwrite"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The letters fill the offsets 0 to 3995 with 0x91 ('a' + 0x30), and the end byte follows at
    // 3996. Checking both sides of that border shows that nothing was cut off or added.
    EXPECT_EQ(bytes_of(rom)[kCafe + 3995], 0x91);
    EXPECT_EQ(bytes_of(rom)[kCafe + 3996], 0x02);

    // Standard input: "-", bounded too.
    rom = write("apply.smc", original);
    write_text("yo.txt", "Yo[02]\n");
    r = run_tool(
        dir_,
        ToolCall{
            {"apply", rom.string(), "--line", "2", "--text-file", "-"}, {}, {}, {}, {}, (dir_ / "yo.txt").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(rom), with_bytes(original, kHi, {0x89, 0x9F, 0x02}));
#ifndef _WIN32
    // An endless standard input (/dev/zero: Linux only).
    r = run_tool(dir_,
                 ToolCall{{"apply", rom.string(), "--line", "2", "--text-file", "-"}, {}, {}, {}, {}, "/dev/zero"});
    // The device is accepted as standard input, unlike when it is named as a file, and the read
    // stops at the bound. The refusal is therefore about the length of the text, with status 1
    // instead of 2.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.err, "more than 4000 characters")) << r.err;
#endif
}

// Every file a command reads whole (a translation file, a patch, a text file)
// is a regular file, or standard input for "-", within its bound: a FIFO is
// not waited on, a device not read without end, and a file past the bound is
// refused before it is read. Standard input is read up to the same bound.
TEST_F(CliConventionsTest, InputFilesAreRegularFilesOrStandardInputWithinTheirBound) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a FIFO with mkfifo and bounds the run with timeout through sh; POSIX only";
#else
    const Bytes original = fixture_image();
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Creates the file empty and closes it, since resize_file needs it to exist.
    std::ofstream(dir_ / "huge").close();
    // One byte above the limit: 256 MiB is 268435456, so the file has the 268435457 bytes named in
    // the message. The same file is well past the 64 MiB of a patch, so one file serves both
    // bounds. Being sparse, it takes hardly any disk space.
    fs::resize_file(dir_ / "huge", platform::kInputFileLimit + 1);  // sparse
    const std::string huge = "'huge': it is 268435457 bytes long, more than the ";
    const std::string not_regular = "it is not a regular file (give - to read it from standard input)";
    // The image comes first; the file of the row last.
    const std::vector<std::string> import = {"import"};
    const std::vector<std::string> patch = {"patch", "apply"};
    // Ends in the option that takes the file, so that appending the file name at the end completes
    // the call just as it does for the other two commands.
    const std::vector<std::string> text = {"apply", "--line", "1", "--text-file"};
    const struct {
        const char* name;
        // A reference to one of the vectors above, which must outlive the table.
        const std::vector<std::string>& command;
        std::string file;
        std::string stdin_path;
        int exit_status;
        std::string err;
    } cases[] = {
#ifdef STONEHAVEN_HAVE_PO
        {"a FIFO as the translation file", import, "fifo", "", 2, "the translation file 'fifo': " + not_regular},
        {"a device as the translation file", import, "/dev/zero", "", 2, "'/dev/zero': " + not_regular},
        {"a folder as the translation file", import, ".", "", 2, "the translation file '.': it is a directory"},
        {"a translation file past the bound", import, "huge", "", 2, huge + "256 MiB it may have"},
        {"endless standard input as the translation file", import, "-", "/dev/zero", 2,
         "cannot read the translation file from standard input: it is more than the 256 MiB it may have"},
#endif
        {"a FIFO as the patch", patch, "fifo", "", 2, "cannot read the patch 'fifo': " + not_regular},
        {"a device as the patch", patch, "/dev/zero", "", 2, "'/dev/zero': " + not_regular},
        {"a patch past the bound", patch, "huge", "", 2, huge + "64 MiB it may have"},
        {"endless standard input as the patch", patch, "-", "/dev/zero", 2, "it is more than the 64 MiB it may have"},
        {"a FIFO as the text file", text, "fifo", "", 2, "the text file 'fifo': " + not_regular},
        {"a text file past the bound", text, "huge", "", 1, "the text has more than 4000 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("image.smc", original);
        std::vector<std::string> args = c.command;
        // The image goes after the command's words: at index 2 for "patch apply", at 1 for the
        // others. {"apply", "--line", "1", "--text-file"} becomes apply, image, --line, 1,
        // --text-file, and the file is added last.
        args.insert(args.begin() + (args.front() == "patch" ? 2 : 1), rom.string());
        args.push_back(c.file);
        ToolCall call{args, {}, {}, "timeout 20", {}};  // a FIFO that blocked the open would stop the test
        // Left unset when the case has none, so that only the "-" cases replace the tool's
        // standard input.
        if (!c.stdin_path.empty()) call.stdin_path = c.stdin_path;
        const ToolRun r = run_tool(dir_, call);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_EQ(bytes_of(rom), original);
        // A refusal must come before the write history is opened for writing; a journal left here
        // would record a write that never took place.
        EXPECT_FALSE(fs::exists(journal_path_of(rom.string())));
    }

    // A patch on standard input applies as from a file.
    const fs::path edited = write("edited.smc", with_bytes(original, kHi, {0x89, 0x9F, 0x02}));
    const fs::path rom = write("image.smc", original);
    ASSERT_EQ(run({"patch", "create", rom.string(), edited.string(), "--output", "fix.ips"}).exit_status, 0);
    const ToolRun r =
        run_tool(dir_, ToolCall{{"patch", "apply", rom.string(), "-"}, {}, {}, {}, {}, (dir_ / "fix.ips").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(rom), bytes_of(edited));
#endif
}

TEST_F(CliConventionsTest, TptRefusesAnAddressWithoutDigitsOrOutsideTheListing) {
    // Two kinds of refusal. An address that gives no digits is refused even with --force, while a
    // valid one outside the listing can be forced. $C51B11 maps to 0x51D11, one below the lowest
    // offset 0x51D12, and marks the lower border.
    check_errors(
        dir_, "tpt", fixture_image(),
        {
            {"no hex digit",
             {"--line", "1", "--address", "zz"},
             1,
             "stonehaven-text: the address 'zz' has no hex digits (it would be written as 000000)\n",
             true},
            {"blank", {"--line", "1", "--address", "  "}, 1, "no hex digits"},
            {"a sign only", {"--line", "1", "--address", "-"}, 1, "no hex digits"},
            {"letters before digits", {"--line", "1", "--address", "g12"}, 1, "no hex digits"},
            {"no hex digit even with --force", {"--line", "1", "--address", "zz", "--force"}, 1, "no hex digits"},
            {"one below the lowest text offset",
             {"--line", "1", "--address", "C51B11"},
             1,
             "the text address C51B11 lies outside the pointer-table listing (file offsets 0x51D12 to "
             "0x4001FF): the record would leave the listing and every later line would be renumbered; "
             "give --force to write it anyway"},
            {"a negative address", {"--line", "1", "--address", "-1"}, 1, "give --force"},
            {"below the image", {"--line", "1", "--address", "1B40"}, 1, "give --force"},
        });
    // The highest address the listing keeps is accepted.
    const fs::path rom = write("tpt.smc", fixture_image());
    // $FFFFFF maps to 0xFFFFFF - 0xC00000 + 0x200 = 0x4001FF, the last offset of the range, so the
    // upper border is inclusive. It lies beyond this small image, which does not stop the record
    // from being written.
    const ToolRun r = run({"tpt", rom.string(), "--line", "1", "--address", "FFFFFF"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("1\tFFFFFF\t")) << r.out;
}

// Text beyond the end of a short image is read as the end of the file gives
// it, and never written there: the image layer refuses, and the tool says so.
TEST_F(CliConventionsTest, WritesPastTheEndOfAShortImageAreRefused) {
    const fs::path rom = write("short.smc", fixture_image());
    // A record that points behind the file's end (file offset 0x100200).
    ASSERT_EQ(run({"tpt", rom.string(), "--line", "2", "--address", "D00000"}).exit_status, 0);
    const Bytes before = bytes_of(rom);
    // --allow-overwrite takes the size check out of the way, so that the refusal comes from the
    // end of the file, with status 2.
    const ToolRun r = run({"apply", rom.string(), "--line", "2", "--text", "Yo[02]", "--allow-overwrite"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(contains(r.err, "stonehaven-text: could not write the new text to '" + rom.string() +
                                    "': the write at 0x100200 (3 bytes) runs past the end of the image"))
        << r.err;
    EXPECT_EQ(bytes_of(rom), before);
}

TEST_F(CliConventionsTest, ImagesThatAreNoRegularFilesOrTooLargeAreNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a FIFO with mkfifo and bounds the run with timeout through sh; POSIX only";
#else
    ASSERT_EQ(::mkfifo((dir_ / "fifo.smc").c_str(), 0600), 0);
    {
        std::ofstream(dir_ / "huge.smc").close();
        // The shift is done in uintmax_t because 2 << 30 does not fit a 32-bit int. The result,
        // 2147483648, is the first size a signed 32-bit number cannot hold.
        fs::resize_file(dir_ / "huge.smc", std::uintmax_t{2} << 30);  // sparse: 2 GiB
    }
    const struct {
        const char* file;
        std::string err;
    } cases[] = {
        {"fifo.smc", "stonehaven-text: 'fifo.smc' is not a regular file, not a ROM image\n"},
        {"huge.smc", "stonehaven-text: cannot open 'huge.smc': it is 2147483648 bytes long, too large for an image\n"},
    };
    for (const auto& c : cases) {
        // Two commands that read and one that writes, since each has to open the image and must
        // refuse it with the same words and status.
        for (const std::string command : {"info", "list", "apply"}) {
            SCOPED_TRACE(std::string(c.file) + " " + command);
            std::vector<std::string> args{command, c.file};
            // apply needs its options to get as far as the image; without them it would fail for
            // its usage and the expected message would not appear.
            if (command == "apply") args.insert(args.end(), {"--line", "1", "--text", "Yo[02]"});
            // A FIFO that blocked the open would stop the test: the timeout ends it.
            const ToolRun r = run_tool(dir_, ToolCall{args, {}, {}, "timeout 20", {}});
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
#endif
}

TEST_F(CliConventionsTest, InfoNotesAnImageShorterThanAComplete) {
    // The sizes sit at the borders: 0x2FFFFF + 0x200 is 0x3001FF, one byte short of a complete
    // image, 0x300200 is exactly complete, and 0x4001FF is the smallest size the test expects to
    // count as expanded.
    const struct {
        std::size_t size;
        bool note;
    } cases[] = {{0x2FFFFF + 0x200, true}, {0x300200, false}, {0x4001FF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        sample::ImageBuilder b(c.size);
        b.title(kStandardTitle);
        const fs::path rom = write("info.smc", b.image());
        const ToolRun r = run({"info", rom.string()});
        const std::string lines = "kind: StoneHaven ROM\nsize: " + std::to_string(c.size) +
                                  "\nexpanded: " + (c.size >= 0x4001FF ? "yes" : "no") + "\n";
        EXPECT_EQ(r.out, lines + (c.note ? "note: the image is shorter than a complete one (0x300200 bytes)\n" : ""));
        // The JSON field and the printed note express the same condition, one being the opposite
        // of the other.
        EXPECT_EQ(json::parse(run({"info", rom.string(), "--json"}).out)["complete"], !c.note);
    }
}

// ---------------------------------------------------------------------------
// Overwrites

TEST_F(CliConventionsTest, AllowOverwriteNamesTheEntriesItWroteOver) {
    const Bytes original = fixture_image();
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {"within the old bytes", {"--line", "1", "--text", "Howdy[02]"}, ""},
        // Lines 1 and 5 start where the text starts: only line 2 lies beyond.
        {"into the next entry",
         {"--line", "1", "--text", std::string(14, 'a') + "[02]"},
         "stonehaven-text: overwrote line 2 ($C51B20)\n"},
        {"up to the byte before it", {"--line", "1", "--text", std::string(13, 'a') + "[02]"}, ""},
        // Two lines, so that the text fits the window and nothing is warned of.
        {"over two entries",
         {"--line", "1", "--text", std::string(23, 'a') + "[00]" + std::string(23, 'a') + "[02]"},
         "stonehaven-text: overwrote line 2 ($C51B20), line 3 ($C51B40)\n"},
        {"from the line that shares line 1's address",
         {"--line", "5", "--text", std::string(20, 'a') + "[02]"},
         "stonehaven-text: overwrote line 2 ($C51B20)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("apply.smc", original);
        std::vector<std::string> args{"apply", rom.string(), "--allow-overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        // Compares all of standard error, so an unexpected warning fails the case as much as a
        // missing or wrong entry does.
        EXPECT_EQ(r.err, c.err);
    }
}

// ---------------------------------------------------------------------------
// Outputs

TEST_F(CliConventionsTest, OutputsNeverGoOverTheImageOrItsJournal) {
    const Bytes original = fixture_image();
    const fs::path rom = write("small.smc", original);
    ASSERT_EQ(run({"apply", rom.string(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes journal = bytes_of(dir_ / "small.smc.journal");
    ASSERT_FALSE(journal.empty());
    // A hard link is a second name for the same file, so comparing paths would not find it; the
    // tool has to compare the files themselves.
    fs::create_hard_link(rom, dir_ / "hard.smc");
    fs::create_directory(dir_ / "sub");
#ifndef _WIN32
    // Symbolic links need privileges on Windows.
    fs::create_symlink(rom.filename(), dir_ / "soft.smc");
    // The target is relative to the link's own folder, hence the "..".
    fs::create_symlink(fs::path("..") / "small.smc.journal", dir_ / "sub" / "journal-link");
#endif

    // The same two files reached under different names: plainly, by a detour through a folder, and
    // through links. The message must name the path as it was typed and say which of the two files
    // it is.
    const struct {
        const char* output;
        const char* what;
    } cases[] = {
        {"small.smc", "is the image itself"}, {"./sub/../small.smc", "is the image itself"},
        {"hard.smc", "is the image itself"},  {"small.smc.journal", "is the image's write history"},
#ifndef _WIN32
        {"soft.smc", "is the image itself"},  {"sub/journal-link", "is the image's write history"},
#endif
    };
    for (const auto& c : cases) {
        for (const std::string command : {"dump", "table"}) {
            SCOPED_TRACE(std::string(command) + " --output " + c.output);
            const ToolRun r = run({command, "small.smc", "--output", c.output});
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(contains(r.err, std::string("the output '") + c.output + "' " + c.what)) << r.err;
            // The bytes 78 99 02 are those the fixture has there already, so this amounts to a
            // comparison with the unchanged image.
            EXPECT_EQ(bytes_of(rom), with_bytes(original, kHi, {0x78, 0x99, 0x02}));
            EXPECT_EQ(bytes_of(dir_ / "small.smc.journal"), journal);
        }
    }
    // A journal that does not exist yet is refused by its name.
    const fs::path other = write("other.smc", original);
    // No journal exists yet for this image, so there is no file to compare with and the name alone
    // has to be enough.
    const ToolRun r = run({"dump", other.string(), "--output", "other.smc.journal"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "other.smc.journal"));
    // An image named like the default dump is not overwritten by it either.
    write("ptrlist.txt", original);
    // Without --output dump writes to ptrlist.txt, which here is the image itself. The check must
    // therefore cover the default name as well as one given by the user.
    EXPECT_EQ(run({"dump", "ptrlist.txt"}).exit_status, 2);
    EXPECT_EQ(bytes_of(dir_ / "ptrlist.txt"), original);
}

// Standard output or standard error appended to the image or its history
// (`>> game.smc`): every command refuses before it reads or writes anything,
// also one that fails for another reason (a patch that is not there), and not
// a byte lands in either file.
TEST_F(CliConventionsTest, StandardStreamsNeverGoIntoTheImageOrItsJournal) {
#ifdef _WIN32
    GTEST_SKIP() << "redirects the tool's streams with sh; Linux only";
#else
    const Bytes original = fixture_image();
    const fs::path rom = write("small.smc", original);
    // Leaves a journal behind, since the cases need an existing one to redirect into and to
    // compare.
    ASSERT_EQ(run({"apply", rom.string(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes image = bytes_of(rom);
    const fs::path journal = dir_ / "small.smc.journal";
    const Bytes history = bytes_of(journal);
    const struct {
        const char* stream;  // the descriptor redirected
        // Refers to the two paths declared above, which must outlive this table.
        const fs::path& into;
    } streams[] = {{"1", rom}, {"2", rom}, {"1", journal}, {"2", journal}};
    const std::vector<std::vector<std::string> > commands = {
        {"list"},
        {"show", "--line", "2"},
        {"apply", "--line", "2", "--text", "Yo[02]"},
        {"history"},
        {"recover"},
        {"patch", "apply", "fix.ips", "--output", "patched.smc"},
    };
    for (const auto& s : streams) {
        for (std::vector<std::string> args : commands) {
            // Puts the image after the command's words, at index 2 for "patch apply" and at 1 for
            // the rest. The copy made by the loop is changed, not the shared list.
            args.insert(args.begin() + (args[0] == "patch" ? 2 : 1), rom.string());
            SCOPED_TRACE(args[0] + " " + args[1] + " with " + s.stream + ">> " + s.into.filename().string());
            const std::string wrapper =
                std::string("sh -c 'exec \"$0\" \"$@\" ") + s.stream + ">>" + shell_quoted(s.into.string()) + "'";
            const ToolRun r = run_tool(dir_, ToolCall{args, {}, {}, wrapper, {}});
            EXPECT_EQ(r.exit_status, 2) << r.err;
            EXPECT_EQ(bytes_of(rom), image);
            EXPECT_EQ(bytes_of(journal), history);
            // When standard error itself is sent into one of the files, the tool has nowhere to
            // print its reason, so then only the status and the untouched files are checked.
            if (std::string(s.stream) == "1") {
                EXPECT_TRUE(contains(r.err, "standard output is '")) << r.err;
            }
        }
    }
    // The patch command names a separate output, which must not appear either when the run is
    // refused.
    EXPECT_FALSE(fs::exists(dir_ / "patched.smc"));
#endif
}

TEST_F(CliConventionsTest, OutputsAreReplacedWholeOrNotAtAll) {
#ifdef _WIN32
    GTEST_SKIP()
        << "fails the write part of the way with the shell's ulimit -f and checks POSIX permission bits; POSIX only";
#else
    const fs::path rom = write("sample.smc", sample::build_sample_image(false));
    // "-" sends the dump to standard output, which gives the complete text to compare the file
    // with later on.
    const ToolRun full = run({"dump", rom.string(), "--output", "-"});
    EXPECT_EQ(full.exit_status, 0);
    // The size limit below is one block of the shell's ulimit, at most 1024 bytes. A dump that
    // fitted in it would succeed and the test would prove nothing.
    EXPECT_GT(full.out.size(), 1024u);

    // The dump fails part of the way: the older dump stays as it was.
    write_text("ptrlist.txt", "an older dump\n");
    ::chmod((dir_ / "ptrlist.txt").c_str(), 0640);
    // Going past the limit raises SIGXFSZ, which would end the process. With the signal ignored, a
    // setting the tool inherits, the write returns an error instead and the tool's own handling
    // runs.
    ToolRun r = run_tool(dir_, ToolCall{{"dump", rom.string()}, {}, "trap '' XFSZ; ulimit -f 1;", {}, {}});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(contains(r.err, "could not write 'ptrlist.txt'")) << r.err;
    EXPECT_EQ(text_of(dir_ / "ptrlist.txt"), "an older dump\n");
    // No partial or temporary file may stay behind after the failure.
    EXPECT_EQ(files(), (std::vector<std::string>{"ptrlist.txt", "sample.smc"}));

    // Complete, it replaces the older one, keeping its permissions; a link
    // to it stays a link.
    fs::create_symlink("ptrlist.txt", dir_ / "link.txt");
    r = run({"dump", rom.string(), "--output", "link.txt"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The new content has to go to the file the link points to; renaming a finished file over the
    // link would replace the link and leave the old dump in place.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(text_of(dir_ / "ptrlist.txt"), full.out);
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "ptrlist.txt").c_str(), &info), 0);
    // The permissions were set to 0640 before the dump, so a replacement created with default
    // permissions would show here.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
}

TEST_F(CliConventionsTest, SampleKeepsAnExistingFileUnlessForced) {
    // The content is no image at all: the refusal rests on the file's existence and not on what is
    // in it.
    write_text("taken.smc", "mine");
    ToolRun r = run({"sample", "taken.smc"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "stonehaven-text: 'taken.smc' already exists; give --force to overwrite it\n");
    EXPECT_EQ(text_of(dir_ / "taken.smc"), "mine");

    r = run({"sample", "taken.smc", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The forced run must leave exactly the standard sample, with nothing of the four old bytes
    // remaining and the same result as the library builds in memory.
    EXPECT_EQ(bytes_of(dir_ / "taken.smc"), sample::build_sample_image(false));
}

// ---------------------------------------------------------------------------
// The dictionary in the tool

// Rows of the sample's pointer listing whose entry packs back to exactly the
// bytes it has, with at least one dictionary reference among them.
std::vector<std::int32_t> rows_that_pack_to_themselves(const fs::path& path) {
    const Bytes image = read_file_bytes(path);
    const MemoryBytes file(image);
    CodecState codec;
    // Loaded before the table is built and before decoding, as both take the codec and need the
    // dictionary to resolve references.
    load_text_dictionary(file, codec.dictionary);
    auto table = std::make_unique<EntryTable>();
    build_entry_table(file, kListingPointerTable, *table, codec);
    std::vector<std::int32_t> rows;
    for (std::int32_t row = 0; row < table->entry_count; ++row) {
        const std::int32_t offset = snes_to_file_offset((*table)[row].snes_address);
        const DecodedText decoded = decode(file, offset, {}, codec);
        const std::string& text = decoded.text;
        const std::int32_t size = decoded.byte_count;
        const PackedText packed = pack_text(text, codec.dictionary);
        if (packed.size <= 0 || packed.size >= measure_text(text)) continue;
        // The equal bytes alone would also accept a packing that matches just the beginning of a
        // longer entry; the size comparison rules that out.
        if (std::equal(packed.bytes.begin(), packed.bytes.end(), image.begin() + offset) && packed.size == size)
            rows.push_back(row);
    }
    return rows;
}

// The sample's entries as the editor shows them, written back packed: each
// fits where it was without --allow-overwrite, and one that packs to its own
// bytes leaves the image as it was.
TEST_F(CliConventionsTest, ApplyCompressWritesAnEntryBackAsItWas) {
    const Bytes original = sample::build_sample_image(false);
    const fs::path probe = write("probe.smc", original);
    const std::vector<std::int32_t> same = rows_that_pack_to_themselves(probe);
    // Must be fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(same.empty());

    const MemoryBytes file(original);
    CodecState codec;
    load_text_dictionary(file, codec.dictionary);
    auto table = std::make_unique<EntryTable>();
    build_entry_table(file, kListingPointerTable, *table, codec);
    for (const std::int32_t row : {1, same.front(), same.back()}) {
        const std::string line = std::to_string(row + 1);
        SCOPED_TRACE("line " + line);
        const fs::path rom = write("sample.smc", original);
        std::string text = run({"show", rom.string(), "--line", line}).out;
        // Removes the line break show adds after the text. Left in, apply would refuse the
        // argument for containing one.
        text.pop_back();
        const std::int32_t offset = snes_to_file_offset((*table)[row].snes_address);
        const PackedText packed = pack_text(text, codec.dictionary);

        // Written out plain it is larger, and refused.
        ToolRun r = run({"apply", rom.string(), "--line", line, "--text", text});
        EXPECT_EQ(r.exit_status, 1);
        // In a window the sample's one-line texts fit, so that nothing is warned of.
        r = run({"apply", rom.string(), "--line", line, "--text", text, "--compress", "--no-journal", "--layout",
                 "999:999"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, text + "\n");
        // The expected bytes come from packing the shown text in the test itself, so this holds
        // for a row whose packed form differs from the original too. Only rows in same must give
        // back the unchanged image.
        EXPECT_EQ(bytes_of(rom), with_bytes(original, static_cast<std::size_t>(offset), packed.bytes));
        if (std::find(same.begin(), same.end(), row) != same.end()) {
            EXPECT_EQ(bytes_of(rom), original);
        }
    }
}

TEST_F(CliConventionsTest, ApplyCompressMeasuresThePackedSize) {
    const Bytes original = fixture_image();
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exit_status;
        std::int32_t offset;
        Bytes written;
    } cases[] = {
        {"packs to the old size", {"--line", "3", "--text", "Welcome to Mossbrook![13 02]"}, 0, kWelcome, {}},
        {"another slot in the same room",
         {"--line", "3", "--text", "Welcome to Mossbrook!![02]"},
         0,
         kWelcome,
         {0x87, 0x95, 0x9C, 0x93, 0x9F, 0x9D, 0x95, 0x50, 0xA4, 0x9F, 0x50, 0x15, 0x02, 0x51, 0x51, 0x02}},
        {"still too large packed", {"--line", "2", "--text", "the the [02]"}, 1, kHi, {}},
        {"too large packed, written with overwrites allowed",
         {"--line", "2", "--text", "the the[02]", "--allow-overwrite"},
         0,
         kHi,
         {0x15, 0x01, 0xA4, 0x98, 0x95, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("apply.smc", original);
        std::vector<std::string> args{"apply", rom.string(), "--compress"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_EQ(bytes_of(rom), with_bytes(original, static_cast<std::size_t>(c.offset), c.written));
    }
}

TEST_F(CliConventionsTest, EncodeCompressWithPacksWithTheImagesDictionary) {
    const fs::path rom = write("small.smc", fixture_image());
    // The image lends only its dictionary; nothing is written to it. The accented word is spelled
    // out as 93 91 96 19 although slot 3 holds the same letters, and "[]" encodes to no bytes,
    // leaving just the line break.
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"Welcome to Mossbrook![13 02]", "87 95 9C 93 9F 9D 95 50 A4 9F 50 15 02 51 13 02\n"},
        {"the the[02]", "15 01 A4 98 95 02\n"},
        // A string with a character the game does not show is never a packing choice.
        {"Un caf\xC3\xA9[02]", "85 9E 50 93 91 96 19 02\n"},
        {"[]", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun r = run({"encode", c.text, "--compress-with", rom.string()});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.out);
    }
    // The two failures have different causes and statuses: an unclosed group is a fault in the
    // text, status 1, and an image that cannot be opened is status 2.
    EXPECT_EQ(run({"encode", "[05", "--compress-with", rom.string()}).exit_status, 1);
    EXPECT_EQ(run({"encode", "Hi", "--compress-with", "missing.smc"}).exit_status, 2);
}

TEST_F(CliConventionsTest, TableWritesTheImagesTableFile) {
    const fs::path rom = write("small.smc", fixture_image());
    TextDictionary dictionary;
    {
        const Bytes image = read_file_bytes(rom);
        load_text_dictionary(MemoryBytes(image), dictionary);
    }
    // Built by the library from the same dictionary, so the test checks what the command adds:
    // loading the image and writing the result out unchanged.
    const std::string expected = make_table_file(dictionary);
    // Makes sure the expected text is not trivially empty. The key is the reference 15 03 in hex
    // digits, and the game's byte E9 appears as UTF-8, as in the rest of the tool's output.
    ASSERT_TRUE(contains(expected, "1503=caf\xC3\xA9\n"));

    ToolRun r = run({"table", rom.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);

    r = run({"table", rom.string(), "--output", "small.tbl"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // With --output the table goes to the file alone and standard output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(text_of(dir_ / "small.tbl"), expected);

    // The folder is not created for the user; the run fails and the message names the path as
    // given.
    r = run({"table", rom.string(), "--output", "no-such-folder/small.tbl"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(contains(r.err, "'no-such-folder/small.tbl'")) << r.err;

    // Same size as the fixture but another title, so the command must go by what the image is and
    // not just by whether it can be read.
    const fs::path foreign = write("foreign.smc", sample::ImageBuilder(kImageSize).title("HARBOR-2       ").image());
    EXPECT_EQ(run({"table", foreign.string()}).exit_status, 2);
}

}  // namespace
}  // namespace stonehaven::testing
