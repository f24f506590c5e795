// stonehaven-text end to end: the built program run on images written by the
// sample builder, its exact outputs, exit statuses and the bytes it leaves in the
// file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "platform/platform_file.h"
#include "rom/entry_table.h"
#include "rom/messages.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Images

// A small image whose every listed entry is known byte for byte:
//   line 1  record 0  $C5:1B12  "Hello"                    sprite 12, movement 3
//   line 2  record 1  $C5:1B20  [04 12 00]Hello[00 0E]o[02] sprite 455, movement 0
//           record 2  address 0: dropped
//   line 3  record 3  $C5:1B40  "Welcome to " + dictionary slot 2 ("Mossbrook") + "!" [13 02]
//   line 4  record 4  $C5:1B60  160 characters of mixed case, longer than a list row
//           record 5  $C5:1B11 (offset 0x51D11): dropped
//   line 5  record 6  $C5:1B12  again, sprite 1, movement 1
//   line 6  record 7  $C5:1B12  again, sprite 600 (more than the editor's box takes)
// Every other record reads as address FFFFFFFF and is dropped.
constexpr std::int32_t kHelloOffset = 0x51D12;
// File offsets and SNES addresses differ by a fixed amount here: offset = address - 0xC00000 +
// 0x200, so $C5:1B12 is 0x51B12 + 0x200 = 0x51D12. The expected outputs give addresses and the
// written bytes are checked at offsets, so an entry that moves changes both.
constexpr std::int32_t kFlagOffset = 0x51D20;
constexpr std::int32_t kDictionaryEntryOffset = 0x51D40;
// The dictionary entry 0x20 bytes below this one takes 16 bytes, but 23 when its dictionary string
// is written out. It then ends at 0x51D57, short of this offset. Keep that gap, or the overwrite
// case of the apply test would also change this entry.
constexpr std::int32_t kLongOffset = 0x51D60;
constexpr std::size_t kSmallImageSize = 0x100000;

// Sixteen blocks of ten give 160 characters, so the entry takes 161 bytes with its end code. Lower
// and upper case blocks alternate, which lets a search string such as "JKLMNOPQ" match only when
// case is ignored, since it spans the end of one block and the start of the next.
std::string long_text() {
    std::string text;
    for (int i = 0; i < 16; ++i) text += (i % 2 == 0) ? "abcdefghij" : "KLMNOPQRST";
    return text;
}

// Builds the same bytes on each call, so a test can keep one copy as the original and compare the
// file with it after the tool has run. Many tests spell out results from this image; a change to a
// record or a text has to be followed through the list, search, dump and tpt expectations.
Bytes small_image() {
    sample::ImageBuilder b(kSmallImageSize);
    b.title(kStandardTitle);
    b.dictionary({"the ", "Mossbrook"});
    // A plain character is stored as its code plus 0x30: H is 0x48 and becomes 0x78, e is 0x65 and
    // becomes 0x95. The closing 02 is the end code and counts towards the entry's size, so "Hello"
    // has size 6.
    b.bytes(kHelloOffset, {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x02});
    b.bytes(kFlagOffset, {0x04, 0x12, 0x00, 0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x00, 0x0E, 0x9F, 0x02});
    b.text(kDictionaryEntryOffset, "Welcome to ");
    // The text before this takes 11 bytes, one for each character, so these follow it directly. 15
    // 02 is the dictionary reference, 51 the exclamation mark and 13 02 the closing codes, which
    // makes 16 bytes in all, the size the list shows.
    b.bytes(kDictionaryEntryOffset + 11, {0x15, 0x02, 0x51, 0x13, 0x02});
    b.text(kLongOffset, long_text());
    b.bytes(kLongOffset + 160, {0x02});
    b.tpt_record(0, file_offset_to_snes(kHelloOffset), 12, 3);
    b.tpt_record(1, file_offset_to_snes(kFlagOffset), 455, 0);
    b.tpt_record(2, 0, 5, 5);
    b.tpt_record(3, file_offset_to_snes(kDictionaryEntryOffset), 0, 200);
    b.tpt_record(4, file_offset_to_snes(kLongOffset), 7, 8);
    // One byte below the first address that is listed. Together with record 0 at C51B12 this pins
    // the lower bound of the address filter from both sides.
    b.tpt_record(5, 0xC51B11, 5, 5);
    b.tpt_record(6, file_offset_to_snes(kHelloOffset), 1, 1);
    b.tpt_record(7, file_offset_to_snes(kHelloOffset), 600, 9);
    return b.image();
}

const std::string kSmallList =
    "1\tC51B12\tF8B92\t12\t3\t6\tHello\n"
    "2\tC51B20\tF8BA3\t455\t0\t12\tHelloo\n"
    "3\tC51B40\tF8BC5\t0\t200\t16\tWelcome to Mossbrook!\n"
    "4\tC51B60\tF8BD6\t7\t8\t161\t" +
    long_text().substr(0, 149) +
    "\n"
    "5\tC51B12\tF8BF8\t1\t1\t6\tHello\n"
    "6\tC51B12\tF8C09\t600\t9\t6\tHello\n";

// The default size, 131072 bytes, is enough to hold the title but is below 0x300200, so info adds
// its note about a short image. Commands that need the entries as well get a larger size from the
// caller.
Bytes titled(std::string_view title, std::size_t size = 0x20000) {
    sample::ImageBuilder b(size);
    b.title(title);
    return b.image();
}

// The image is taken by value, so the caller's original stays as it was for later comparisons.
// Nothing grows here: offset plus the length of the data must lie within the image. Empty data
// gives back an equal copy, which the tables of cases use to mean that the file must not change.
Bytes with_bytes(Bytes image, std::size_t offset, const Bytes& data) {
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

std::string line_of(const std::string& text) { return text + "\n"; }

// ---------------------------------------------------------------------------
// What the editor shows, computed with the library, for outputs on the sample
// image (too large to write down).

struct Listing {
    // The order of these members matters: they are initialised as declared, and rom is built from
    // bytes. The constructor gives bytes its value first, and only then can rom, the dictionary
    // and the table be made from it.
    const Bytes bytes;
    const MemoryBytes rom{bytes};
    CodecState codec;
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();

    // The dictionary is loaded before the table is built because the table is built with the same
    // codec, and decoding an entry with a dictionary reference needs the strings to be there.
    Listing(const fs::path& path, int mode) : bytes(read_file_bytes(path)) {
        load_text_dictionary(rom, codec.dictionary);
        build_entry_table(rom, mode, *table, codec);
    }
    // Rows count from 0 here, while the tool's --line counts from 1. Callers add 1 when they pass
    // a row on to the tool.
    std::int32_t offset(std::int32_t row) const { return snes_to_file_offset((*table)[row].snes_address); }
    // Decodes from the row's address with the listing's own codec, and hands the byte count back
    // through `size` when the caller wants it. The count covers the stored bytes, not the
    // characters shown: a two-byte dictionary reference can stand for nine letters.
    std::string bracket_text(std::int32_t row, std::int32_t* size = nullptr) {
        DecodedText decoded = decode(rom, offset(row), {}, codec);
        if (size != nullptr) *size = decoded.byte_count;
        // The text is a member of a local object, so a plain return would copy it; the move hands
        // the string over instead.
        return std::move(decoded.text);
    }
};

// Rebuilds the output of `list` row by row from the library. This checks that the tool and the
// library agree; the hand-written kSmallList is what checks the values themselves.
std::string expected_list(const fs::path& path, int mode) {
    Listing listing(path, mode);
    std::string out;
    // Six fields and their tabs need at most 66 characters even with 32-bit values at their
    // longest, so the buffer has room. The row's text can be far longer and is therefore appended
    // to the string outside the buffer.
    char fields[96];
    for (std::int32_t row = 0; row < listing.table->entry_count; ++row) {
        const TextEntry& e = (*listing.table)[row];
        std::int32_t size = 0;
        // Called for the size alone. The text it returns is the bracket form, whereas a list row
        // shows the text from entry_row_text, without the control codes and cut to the row's
        // width.
        listing.bracket_text(row, &size);
        // %06X pads to six digits but does not cut, so an address of FFFFFFFF would appear with
        // all eight, as the tpt test expects of the tool.
        std::snprintf(fields, sizeof fields, "%d\t%06X\t%X\t%d\t%d\t%d\t", row + 1,
                      static_cast<unsigned>(e.snes_address), static_cast<unsigned>(e.location), e.sprite, e.movement,
                      size);
        out += fields + entry_row_text(listing.rom, e, listing.codec) + "\n";
    }
    return out;
}

// One line for each row in bracket notation, with LF line ends. The dump test passes the result
// through platform::text_file_bytes before comparing, so the platform's line ends are not dealt
// with here.
std::string expected_dump(const fs::path& path, int mode) {
    Listing listing(path, mode);
    std::string out;
    for (std::int32_t row = 0; row < listing.table->entry_count; ++row) out += listing.bracket_text(row) + "\n";
    return out;
}

// ---------------------------------------------------------------------------

class CliTest : public ToolTest {};

// ---------------------------------------------------------------------------
// info

struct InfoCase {
    // Used as the trace text, so that a failure inside the loop says which case it belongs to.
    const char* name;
    Bytes image;
    const char* expected;
};

// The expanded flag turns on the size alone: 0x4001FE (4194814) is still not expanded and 0x4001FF
// (4194815) is. The note about a short image disappears once the size reaches a complete one,
// which is why the last three cases have none.
TEST_F(CliTest, InfoReportsEveryKindSizeAndExpansion) {
    const InfoCase cases[] = {
        {"standard", titled("STONE HAVEN (J)"),
         "kind: StoneHaven ROM\nsize: 131072\nexpanded: no\nnote: the image is shorter than a complete one (0x300200 "
         "bytes)\n"},
        {"foreign", titled("HARBOR-2       "),
         "kind: Harbor 2 ROM\nsize: 131072\nexpanded: no\nnote: the image is shorter than a complete one (0x300200 "
         "bytes)\n"},
        {"second title", titled("STONE HAVEN    "),
         "kind: StoneHaven ROM (bad)\nsize: 131072\nexpanded: no\nnote: the image is shorter than a complete one "
         "(0x300200 bytes)\n"},
        {"lower case", titled("stone haven (j)"),
         "kind: Unknown/invalid ROM\nsize: 131072\nexpanded: no\nnote: the image is shorter than a complete one "
         "(0x300200 bytes)\n"},
        {"short file", Bytes(100, 0x41),
         "kind: Unknown/invalid ROM\nsize: 100\nexpanded: no\nnote: the image is shorter than a complete one (0x300200 "
         "bytes)\n"},
        {"empty file", Bytes{},
         "kind: Unknown/invalid ROM\nsize: 0\nexpanded: no\nnote: the image is shorter than a complete one (0x300200 "
         "bytes)\n"},
        {"one byte short of expanded", titled("STONE HAVEN (J)", 0x4001FE),
         "kind: StoneHaven ROM\nsize: 4194814\nexpanded: no\n"},
        {"exactly expanded", titled("STONE HAVEN (J)", 0x4001FF),
         "kind: StoneHaven ROM\nsize: 4194815\nexpanded: yes\n"},
        {"expanded sample", sample_bytes(true), "kind: StoneHaven ROM\nsize: 4194816\nexpanded: yes\n"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("info.smc", c.image);
        const ToolRun r = run({"info", rom.string()});
        // info describes whatever it is given, so an unknown title, a foreign edition and even an
        // empty file end with status 0. The commands that work on entries refuse the same images
        // with status 2.
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------------------
// list and show

TEST_F(CliTest, ListPrintsEveryPointerEntryWithItsFields) {
    const fs::path rom = write("small.smc", small_image());
    const ToolRun r = run({"list", rom.string()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kSmallList);
    // The pointer listing is the default, so naming it must give the same output to the byte.
    EXPECT_EQ(run({"list", rom.string(), "--listing", "pointer"}).out, kSmallList);

    // The second title is accepted exactly like the first.
    const fs::path second =
        write("second.smc", with_bytes(small_image(), kTitleOffset, Bytes(kSecondTitle.begin(), kSecondTitle.end())));
    const ToolRun r2 = run({"list", second.string()});
    EXPECT_EQ(r2.exit_status, 0);
    // Only the title differs between the two images, so the whole list has to be the same.
    EXPECT_EQ(r2.out, kSmallList);
}

TEST_F(CliTest, ListOfEachSampleListingShowsWhatTheEditorShows) {
    const fs::path plain = write("sample.smc", sample_bytes(false));
    const fs::path expanded = write("expanded.smc", sample_bytes(true));
    const struct {
        const char* listing;
        int mode;
        // A reference to one of the two paths above, which outlive the table of cases. Do not bind
        // a temporary path here: it would be gone before the loop uses it.
        const fs::path& rom;
    } cases[] = {
        {"pointer", kListingPointerTable, plain},
        {"raw", kListingRawText, plain},
        {"raw", kListingRawText, expanded},
        {"expanded", kListingExpanded, expanded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.listing) + " " + c.rom.filename().string());
        const ToolRun r = run({"list", c.rom.string(), "--listing", c.listing});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        // The expected text is computed from the file just given to the tool, with the mode that
        // belongs to the listing's name. A wrong pairing of name and mode in the table shows up as
        // a mismatch here.
        EXPECT_EQ(r.out, expected_list(c.rom, c.mode));
    }
    // The expanded area as expansion leaves it: 4095 blocks of 256 bytes, no text.
    const ToolRun r = run({"list", expanded.string(), "--listing", "expanded"});
    // Each row lies 0x100 above the one before, so row 4095 is at F00000 + 4094 * 0x100 = FFFE00.
    // That is one row fewer than the 4096 blocks that expand appends; the block at FFFF00 has no
    // row.
    EXPECT_TRUE(r.out.starts_with("1\tF00000\t0\t0\t0\t256\t\n2\tF00100\t0\t0\t0\t256\t\n"));
    EXPECT_TRUE(r.out.ends_with("\n4095\tFFFE00\t0\t0\t0\t256\t\n"));
}

struct ShowCase {
    // The options that follow the command and the image. They have to start with --line and its
    // number, because the trace text in the loop takes the number from the fourth word of the
    // command line.
    std::vector<std::string> options;
    std::string expected;
};

TEST_F(CliTest, ShowRendersTheEntryInEachView) {
    const fs::path rom = write("small.smc", small_image());
    // The interpreter view reads a code's argument low byte first, so 04 12 00 becomes flag 0012.
    // 00 is shown as NEWLINE, and 0E, which has no description, as its hex digits and a blank. The
    // plain view drops the codes and joins what is left, which turns "Hello" and "o" into
    // "Helloo".
    const ShowCase cases[] = {
        {{"--line", "2"}, "[04 12 00]Hello[00 0E]o[02]\n"},
        {{"--line", "2", "--view", "text"}, "[04 12 00]Hello[00 0E]o[02]\n"},
        {{"--line", "2", "--view", "codes"}, "[04 12 00 78 95 9C 9C 9F 00 0E 9F 02]\n"},
        {{"--line", "2", "--view", "plain"}, "Helloo\n"},
        {{"--line", "2", "--view", "interpreter"}, "SET FLAG 0012\nHello\nNEWLINE\n0E \no\nEND OF STRING\n"},
        // Dictionary strings stand as plain characters; the codes view shows the reference bytes.
        {{"--line", "3"}, "Welcome to Mossbrook![13 02]\n"},
        {{"--line", "3", "--view", "codes"}, "[87 95 9C 93 9F 9D 95 50 A4 9F 50 15 02 51 13 02]\n"},
        {{"--line", "3", "--view", "interpreter"}, "Welcome to Mossbrook!\nWAIT FOR USER - NO PROMPT\nEND OF STRING\n"},
        // The whole text, not the list row's 149 characters.
        {{"--line", "4", "--view", "plain"}, long_text() + "\n"},
        {{"--line", "6", "--view", "interpreter"}, "Hello\nEND OF STRING\n"},
    };
    for (const ShowCase& c : cases) {
        std::vector<std::string> args{"show", rom.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The fourth word is the line number. The last word is the view, or the line number again
        // when the case names no view.
        SCOPED_TRACE(args[3] + " " + args.back());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(CliTest, ShowOfSampleEntriesMatchesTheirDecodeInEveryListing) {
    const fs::path rom = write("expanded.smc", sample_bytes(true));
    for (const auto& [listing, mode] : {std::pair{"pointer", 0}, std::pair{"raw", 1}, std::pair{"expanded", 2}}) {
        Listing expected(rom, mode);
        const std::int32_t count = expected.table->entry_count;
        // The first, middle and last rows stand for the whole listing, as each check starts the
        // tool anew. The last row also proves that the highest line number is still accepted.
        for (const std::int32_t row : {0, count / 2, count - 1}) {
            SCOPED_TRACE(std::string(listing) + " row " + std::to_string(row));
            const ToolRun r = run({"show", rom.string(), "--listing", listing, "--line", std::to_string(row + 1)});
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(r.out, line_of(expected.bracket_text(row)));
        }
    }
}

// An interpreter line for an undescribed code after a character depends on the
// code before it: in the editor that is the entry's own last code, shown just
// before the Details window renders it.
TEST_F(CliTest, ShowInterpreterContinuesFromTheEntryShownBeforeIt) {
    sample::ImageBuilder b(kSmallImageSize);
    b.title(kStandardTitle);
    // The last code of this entry is the described end code 02, so the 07 after the H starts a
    // line of its own. The next entry differs in just this respect.
    b.bytes(kHelloOffset, {0x78, 0x07, 0x02});                   // H, 07 undescribed, end
    // The bytes behind these six are FF, and none of them ends the text, so decoding goes on to
    // its length limit and the last code seen is an FF.
    b.bytes(kFlagOffset, {0x78, 0x07, 0x78, 0x95, 0x9C, 0x07});  // no end code: the limit stops it
    b.tpt_record(0, file_offset_to_snes(kHelloOffset), 1, 1);
    b.tpt_record(1, file_offset_to_snes(kFlagOffset), 1, 1);
    const fs::path rom = write("codes.smc", b.image());
    EXPECT_EQ(run({"show", rom.string(), "--line", "1", "--view", "interpreter"}).out, "H\n07 \nEND OF STRING\n");
    // This entry's last code is an undescribed FF, so its own rendering begins
    // with the undescribed 07 on the same line as the H.
    const ToolRun r = run({"show", rom.string(), "--line", "2", "--view", "interpreter"});
    EXPECT_EQ(r.exit_status, 0);
    // Only the beginning is compared, as the rest is a long run of FF codes. The message is cut to
    // 40 characters for the same reason.
    EXPECT_TRUE(r.out.starts_with("H07 \nHel07 FF FF ")) << r.out.substr(0, 40);
}

// ---------------------------------------------------------------------------
// dump

TEST_F(CliTest, DumpWritesEachListingUnderItsNameInTheCurrentDirectory) {
    const fs::path rom = write("expanded.smc", sample_bytes(true));
    const struct {
        // The name as typed after --listing; `mode` is the same listing as the library numbers it,
        // and the two must agree in each row of the table.
        const char* listing;
        int mode;
        const char* file;
    } cases[] = {
        {"pointer", 0, "ptrlist.txt"},
        {"raw", 1, "rawlist.txt"},
        {"expanded", 2, "explist.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        const ToolRun r = run({"dump", rom.string(), "--listing", c.listing});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        // The message goes to standard output and names the file, while the dump itself goes into
        // the file alone.
        EXPECT_EQ(r.out, std::string("Text has been dumped to ") + c.file + "!\n");
        // A text file of the platform: CR LF line ends on Windows.
        EXPECT_EQ(text_of(dir_ / c.file), platform::text_file_bytes(expected_dump(rom, c.mode)));
    }
    // Each listing has its own file: all three are still there.
    for (const auto& c : cases) EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.file;
}

TEST_F(CliTest, DumpOverwritesAnEarlierDumpAndTakesAnOutputPath) {
    const fs::path rom = write("small.smc", small_image());
    // The stream is a temporary, closed at the end of this statement, so the old content is on
    // disk before the tool starts.
    std::ofstream(dir_ / "ptrlist.txt") << "an older and much longer dump that must not survive\n";
    // Six lines for the six listed entries, in bracket notation and at full length: unlike a list
    // row, the long entry appears with all 160 characters and its end code.
    const std::string lines = "Hello[02]\n[04 12 00]Hello[00 0E]o[02]\nWelcome to Mossbrook![13 02]\n" + long_text() +
                              "[02]\nHello[02]\nHello[02]\n";
    EXPECT_EQ(run({"dump", rom.string()}).out, "Text has been dumped to ptrlist.txt!\n");
    EXPECT_EQ(text_of(dir_ / "ptrlist.txt"), platform::text_file_bytes(lines));

    fs::create_directory(dir_ / "out");
    const ToolRun r = run({"dump", rom.string(), "--output", "out/lines.txt"});
    EXPECT_EQ(r.exit_status, 0);
    // The path is repeated in the message as it was typed, and is taken relative to the directory
    // the tool runs in.
    EXPECT_EQ(r.out, "Text has been dumped to out/lines.txt!\n");
    EXPECT_EQ(text_of(dir_ / "out" / "lines.txt"), platform::text_file_bytes(lines));
}

TEST_F(CliTest, DumpThatCannotBeWrittenIsReportedAndLeavesNoFile) {
    const fs::path rom = write("sample.smc", sample_bytes(false));
    // A file that cannot be created.
    ToolRun r = run({"dump", rom.string(), "--output", "no-such-folder/ptrlist.txt"});
    // Status 2 means that the command could not do its work. Standard output stays empty, so the
    // "has been dumped" message must not be printed before the file is complete.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("'no-such-folder/ptrlist.txt'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

#ifndef _WIN32
    // A file that cannot grow past 512 bytes (the shell's ulimit -f, POSIX
    // only): the write fails part of the way.
    r = run_tool(dir_, ToolCall{{"dump", rom.string()}, {}, "trap '' XFSZ; ulimit -f 1;", {}, {}});
    // The limit counts blocks of 512 bytes. The trap makes the shell ignore SIGXFSZ, and an
    // ignored signal stays ignored in the program it starts, so the tool sees a failed write.
    // Without the trap the signal would end it, and the status would be above 128.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("could not write 'ptrlist.txt'"), std::string::npos) << r.err;
    // The first bytes did fit under the limit, so a file had been started. It must be gone, as
    // half a dump could be taken for a whole one.
    EXPECT_FALSE(fs::exists(dir_ / "ptrlist.txt"));
#endif
}

// No output replaces an image that another run holds open for writing (the
// lock is held until the new file is in place, so no write starts in between),
// an image with a write history, the command's own image by another name (a
// hard link), or the write history of any image, by its name or as a link.
TEST_F(CliTest, OutputsNeverReplaceAnImageInUseOrAWriteHistory) {
#ifdef _WIN32
    GTEST_SKIP() << "holds the image with flock from sh and makes hard links; Linux only";
#else
    const fs::path game = write("game.smc", sample_bytes(false));
    // An apply that succeeds leaves the history file next to the image. The cases below depend on
    // it, hence ASSERT: without the journal they would fail for reasons that have nothing to do
    // with what they check.
    ASSERT_EQ(run({"apply", game.string(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);  // game.smc.journal
    const fs::path other = write("other.smc", sample_bytes(false));
    write("plain.smc", sample_bytes(false));  // an image without a history
    // A copy under another name has the edited bytes but no history beside it, so it can serve as
    // the changed side of a patch.
    const fs::path edited = write("edited.smc", bytes_of(game));
    ASSERT_EQ(run({"patch", "create", other.string(), edited.string(), "--output", "fix.ips"}).exit_status, 0);
    // A hard link is the same file under a name that does not end in .journal. A check of names
    // alone would let an output through to it.
    fs::create_hard_link(dir_ / "game.smc.journal", dir_ / "notes.txt");
    fs::create_hard_link(other, dir_ / "other-link.smc");
    // The shell opens the image as descriptor 9 and locks it. The lock belongs to that open file
    // and not to the flock command, so it lasts after flock has returned, for as long as the shell
    // that runs the tool keeps the descriptor open.
    const std::string held = "exec 9<" + shell_quoted((dir_ / "plain.smc").string()) + "; flock -x 9;";

    // Each command writes its output to TARGET, the last word.
    const std::vector<std::vector<std::string>> commands = {
        {"sample", "--force"},
        {"patch", "apply", "other.smc", "fix.ips", "--output"},
        {"patch", "create", "other.smc", "edited.smc", "--format", "bps", "--output"},
        {"dump", "other.smc", "--output"},
        {"table", "other.smc", "--output"},
#ifdef STONEHAVEN_HAVE_PO
        {"export", "other.smc", "--output"},
#endif
    };
    const struct {
        const char* name;
        const char* target;
        // Shell words that come before the tool in the same shell. They are empty except for the
        // image in use, whose lock has to be held while the tool runs.
        std::string prefix;
        std::string err;
        bool needs_image;  // only for a command that reads other.smc
    } targets[] = {
        {"an image another run holds open for writing", "plain.smc", held,
         "cannot write 'plain.smc': it is an image in use by another editor window or stonehaven-text run", false},
        {"an image with a write history", "game.smc", "",
         "cannot write 'game.smc': it is an image with a write history ('game.smc.journal'); write elsewhere, or "
         "remove the history first",
         false},
        {"the write history of another image", "game.smc.journal", "",
         "it is the write history of the image 'game.smc'", false},
        {"a history for an image that has none yet", "plain.smc.journal", "",
         "it is the write history of the image 'plain.smc'", false},
        {"a hard link to a write history", "notes.txt", "", "it holds the write history of an image", false},
        {"a hard link to the command's own image", "other-link.smc", "", "is the image", true},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const auto& t : targets) {
            // sample makes its image from nothing and reads no other.smc, so there is no image of
            // its own that the link could stand for.
            if (t.needs_image && command.front() == "sample") continue;
            SCOPED_TRACE(command.front() + " " + command[1] + ": " + t.name);
            std::vector<std::string> args = command;
            args.emplace_back(t.target);
            // sample takes its target ahead of the option, so its command line is built afresh
            // instead of having the target appended.
            if (command.front() == "sample") args = {"sample", t.target, "--force"};
            // Names and contents of the whole folder, taken before the run. Comparing them
            // afterwards catches more than a changed target: a temporary file left behind or a
            // journal newly created would also show.
            const std::vector<std::pair<std::string, Bytes>> before = folder();
            const ToolRun r = run_tool(dir_, ToolCall{args, {}, t.prefix, {}, {}});
            EXPECT_EQ(r.exit_status, 2) << r.err;
            // Part of the message is compared, but it is the part that gives the reason. A refusal
            // for another reason, which would also have status 2, fails here.
            EXPECT_NE(r.err.find(t.err), std::string::npos) << r.err;
            EXPECT_EQ(folder(), before);
        }
    }
    // Once free and without a history, the image may be replaced.
    const ToolRun r = run({"sample", "plain.smc", "--force", "--expanded"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The expanded sample differs from what plain.smc held before, so equality shows that the file
    // really was replaced.
    EXPECT_EQ(bytes_of(dir_ / "plain.smc"), sample_bytes(true));
#endif
}

// ---------------------------------------------------------------------------
// apply

TEST_F(CliTest, ApplyWritesTheTextAndPrintsWhatTheRomNowHolds) {
    const Bytes original = small_image();
    // Three rows of the table turn on size. "Howdy[02]" has the 6 bytes of the old text and needs
    // no permission. "Hello![02]" has 7 and "Welcome to Mossbrook![13 02]" 23 against 16, because
    // the dictionary reference is not put back; both need --allow-overwrite.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        std::int32_t offset;
        Bytes written;  // the bytes now at offset; the rest of the file is as before
    } cases[] = {
        {"unchanged text",
         {"--line", "2", "--text", "[04 12 00]Hello[00 0E]o[02]"},
         "[04 12 00]Hello[00 0E]o[02]\n",
         kFlagOffset,
         {}},
        {"shorter text", {"--line", "2", "--text", "Hi[02]"}, "Hi[02]\n", kFlagOffset, {0x78, 0x99, 0x02}},
        {"exactly the old size",
         {"--line", "1", "--text", "Howdy[02]"},
         "Howdy[02]\n",
         kHelloOffset,
         {0x78, 0x9F, 0xA7, 0x94, 0xA9, 0x02}},
        {"longer, overwrites allowed",
         {"--line", "1", "--text", "Hello![02]", "--allow-overwrite"},
         "Hello![02]\n",
         kHelloOffset,
         {0x78, 0x95, 0x9C, 0x9C, 0x9F, 0x51, 0x02}},
        {"dictionary entry written out in plain characters",
         {"--line", "3", "--text", "Welcome to Mossbrook![13 02]", "--allow-overwrite"},
         "Welcome to Mossbrook![13 02]\n",
         kDictionaryEntryOffset,
         {0x87, 0x95, 0x9C, 0x93, 0x9F, 0x9D, 0x95, 0x50, 0xA4, 0x9F, 0x50, 0x7D,
          0x9F, 0xA3, 0xA3, 0x92, 0xA2, 0x9F, 0x9F, 0x9B, 0x51, 0x13, 0x02}},
        {"raw listing",
         {"--listing", "raw", "--line", "1", "--text", "Hi[02]"},
         "Hi[02]\n",
         kHelloOffset,
         {0x78, 0x99, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the original image again, so no case depends on what the one
        // before it wrote.
        const fs::path rom = write("apply.smc", original);
        std::vector<std::string> args{"apply", rom.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        // The output is the entry as it now stands in the image, in bracket notation, and not
        // merely an echo that the command ran.
        EXPECT_EQ(r.out, c.out);
        // The whole file is compared. After the shorter "Hi[02]" the nine old bytes behind the new
        // end code are still there: the remainder is neither cleared nor moved up.
        EXPECT_EQ(bytes_of(rom), with_bytes(original, static_cast<std::size_t>(c.offset), c.written));
    }
}

TEST_F(CliTest, ApplyTakesTheTextFromAFileWithoutItsLastLineBreak) {
    const Bytes original = small_image();
    const struct {
        const char* content;
        Bytes written;
    } cases[] = {
        {"Hi[02]", {0x78, 0x99, 0x02}},
        {"Hi[02]\n", {0x78, 0x99, 0x02}},
        {"Hi[02]\r\n", {0x78, 0x99, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.content)));
        const fs::path rom = write("apply.smc", original);
        // Binary mode keeps the line break as written here. In text mode Windows would turn the LF
        // of the second case into CR LF and the CR LF of the third into CR CR LF.
        std::ofstream(dir_ / "text.txt", std::ios::binary) << c.content;
        const ToolRun r = run({"apply", rom.string(), "--line", "2", "--text-file", "text.txt"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "Hi[02]\n");
        // One break at the end of the file, LF or CR LF, must not reach the image, or the text
        // would go on after its end code and be refused.
        EXPECT_EQ(bytes_of(rom), with_bytes(original, kFlagOffset, c.written));
    }
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // after the command and the image
    // 1 when the text or a value is refused by the editor's rules, 2 when the call itself cannot
    // be carried out, as with a missing option, a line outside the listing or a file that cannot
    // be opened.
    int exit_status;
    std::string err;  // the whole of standard error, or with `partial` a part of it
    // Left out, the whole of standard error has to match, so an extra line of output also fails
    // the case.
    bool partial = false;
};

class CliRefusalTest : public CliTest {
protected:
    // Runs each case on a fresh copy of `image` and checks that the file is unchanged.
    void check(const char* command, const Bytes& image, const std::vector<RefusalCase>& cases) {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Written anew for each case, so a case that wrongly changes the image fails alone and
            // does not upset those after it.
            const fs::path rom = write("refuse.smc", image);
            std::vector<std::string> args{command, rom.string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ToolRun r = run(args);
            EXPECT_EQ(r.exit_status, c.exit_status);
            // A refused command prints no entry, as a script that reads the output could take one
            // for success.
            EXPECT_EQ(r.out, "");
            if (c.partial) {
                EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.err, c.err);
            }
            // Compared after every refusal, whichever status it has: a command that reports an
            // error but has already written part of its change fails here.
            EXPECT_EQ(bytes_of(rom), image);
        }
    }
};

TEST_F(CliRefusalTest, ApplyRefusesAsTheEditorDoesAndWritesNothing) {
    // The editor's own message, without the tool's name in front of it. It comes before the other
    // checks: "Hello]" has no end code either, but gets the bracket message, and --allow-overwrite
    // does not lift it.
    const std::string bracket = std::string(messages::kBracketErrorText) + "\n";
    const std::string too_large =
        std::string(messages::kTooLargeText) +
        "\nstonehaven-text: use --allow-overwrite to write it anyway (over the bytes behind it)\n";
    check("apply", small_image(),
          {
              {"one [ more than ]", {"--line", "2", "--text", "[04 12 00]Hello[00 0E]o[02"}, 1, bracket},
              {"one ] more than [", {"--line", "2", "--text", "Hello]"}, 1, bracket},
              {"bracket error with overwrites allowed",
               {"--line", "2", "--text", "[05", "--allow-overwrite"},
               1,
               bracket},
              // Without its end code the game reads on into the bytes after the entry.
              {"empty text",
               {"--line", "2", "--text", ""},
               1,
               "the text cannot be written as typed: line 1, column 1: the text does not end with the end code [02]",
               true},
              {"no end code",
               {"--line", "2", "--text", "Hi"},
               1,
               "line 1, column 3: the text does not end with the end code [02]",
               true},
              {"text after the end code", {"--line", "2", "--text", "Hi[02]Yo"}, 1, "text after the end code", true},
              {"one byte longer", {"--line", "1", "--text", "Hello![02]"}, 1, too_large},
              {"dictionary strings make it longer",
               {"--line", "3", "--text", "Welcome to Mossbrook![13 02]"},
               1,
               too_large},
              {"more than the edit box holds",
               {"--line", "1", "--text", std::string(4001, 'a'), "--allow-overwrite"},
               1,
               "holds at most 4000",
               true},
              {"line 0", {"--line", "0", "--text", "Hi[02]"}, 2, "line 0 is outside the listing", true},
              {"past the last line", {"--line", "7", "--text", "Hi[02]"}, 2, "lines 1 to 6", true},
              {"past 64 bits, told as typed",
               {"--line", "0099999999999999999999999", "--text", "Hi[02]"},
               2,
               "line 99999999999999999999999 is outside the listing",
               true},
              {"below 64 bits",
               {"--line", "-99999999999999999999999", "--text", "Hi[02]"},
               2,
               "line -99999999999999999999999 is outside the listing",
               true},
              {"no text", {"--line", "1"}, 2, "--text or --text-file", true},
              {"both texts", {"--line", "1", "--text", "a", "--text-file", "b"}, 2, "excludes", true},
              {"missing text file",
               {"--line", "1", "--text-file", "none.txt"},
               2,
               "'none.txt': No such file or directory",
               true},
              {"expanded listing of a small image",
               {"--listing", "expanded", "--line", "1", "--text", "Hi[02]"},
               2,
               "needs an expanded ROM",
               true},
          });
}

// ---------------------------------------------------------------------------
// tpt

TEST_F(CliTest, TptWritesTheRecordAndPrintsTheNewListLine) {
    const Bytes original = small_image();
    // A record takes 17 bytes. The cases below show three of its fields, each with its low byte
    // first: the sprite in two bytes at +5 (463 = 0x1CF is CF 01), the movement in one byte at +8,
    // and the address in four bytes at +13 (C51B20 is 20 1B C5 00).
    const std::int32_t record0 = kTptFirstRecord;
    const struct {
        const char* name;
        // An option that is left out keeps the record's value, so each case lists just the bytes
        // that its own options change. The forced addresses yield a row of 4000 bytes with no
        // text: the row is read from the new address at once, wherever it points.
        std::vector<std::string> options;
        std::string out;
        std::vector<std::pair<std::int32_t, Bytes>> written;  // (offset, bytes) now in the file
    } cases[] = {
        {"nothing given rewrites the same values", {"--line", "1"}, "1\tC51B12\tF8B92\t12\t3\t6\tHello\n", {}},
        {"highest sprite and movement",
         {"--line", "1", "--sprite", "463", "--movement", "255"},
         "1\tC51B12\tF8B92\t463\t255\t6\tHello\n",
         {{record0 + 5, {0xCF, 0x01}}, {record0 + 8, {0xFF}}}},
        {"zero sprite and movement",
         {"--line", "1", "--sprite", "0", "--movement", "0"},
         "1\tC51B12\tF8B92\t0\t0\t6\tHello\n",
         {{record0 + 5, {0x00, 0x00}}, {record0 + 8, {0x00}}}},
        {"new address in lower case, the row follows it",
         {"--line", "1", "--address", "c51b20"},
         "1\tC51B20\tF8B92\t12\t3\t12\tHelloo\n",
         {{record0 + 13, {0x20, 0x1B, 0xC5, 0x00}}}},
        {"address with a 0x prefix",
         {"--line", "1", "--address", "0x1B40", "--force"},
         "1\t001B40\tF8B92\t12\t3\t4000\t\n",
         {{record0 + 13, {0x40, 0x1B, 0x00, 0x00}}}},
        {"a minus sign gives the two's complement",
         {"--line", "1", "--address", "-1", "--force"},
         "1\tFFFFFFFF\tF8B92\t12\t3\t4000\t\n",
         {{record0 + 13, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        {"a sprite out of the box's range is kept when it is replaced",
         {"--line", "6", "--sprite", "5"},
         "6\tC51B12\tF8C09\t5\t9\t6\tHello\n",
         {{kTptFirstRecord + 7 * 17 + 5, {0x05, 0x00}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("tpt.smc", original);
        std::vector<std::string> args{"tpt", rom.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        Bytes expected = original;
        // The expected file is the original with each pair laid over it in turn, so a byte changed
        // anywhere else in the record or the image is a failure.
        for (const auto& [offset, bytes] : c.written)
            expected = with_bytes(expected, static_cast<std::size_t>(offset), bytes);
        EXPECT_EQ(bytes_of(rom), expected);
    }
}

TEST_F(CliTest, TptAddressOutsideTheFilterDropsTheRowFromTheNextListing) {
    const fs::path rom = write("tpt.smc", small_image());
    // C51B11 is one below the lowest listed address, and --force is what lets such an address be
    // written. The record stays in the image; it just no longer passes the filter.
    ASSERT_EQ(run({"tpt", rom.string(), "--line", "2", "--address", "C51B11", "--force"}).exit_status, 0);
    EXPECT_EQ(run({"list", rom.string()}).out,
              "1\tC51B12\tF8B92\t12\t3\t6\tHello\n"
              "2\tC51B40\tF8BC5\t0\t200\t16\tWelcome to Mossbrook!\n"
              "3\tC51B60\tF8BD6\t7\t8\t161\t" +
                  long_text().substr(0, 149) +
                  "\n"
                  "4\tC51B12\tF8BF8\t1\t1\t6\tHello\n"
                  "5\tC51B12\tF8C09\t600\t9\t6\tHello\n");
}

TEST_F(CliRefusalTest, TptRefusesValuesTheEntryEditorRefuses) {
    check("tpt", small_image(),
          {
              {"seven address characters", {"--line", "1", "--address", "C51B120"}, 1, "at most 6 characters", true},
              {"sprite 464", {"--line", "1", "--sprite", "464"}, 1, "from 0 to 463", true},
              {"movement 256", {"--line", "1", "--movement", "256"}, 1, "from 0 to 255", true},
              {"a huge sprite", {"--line", "1", "--sprite", "99999999999999999999"}, 1, "from 0 to 463", true},
              {"sprite with a letter", {"--line", "1", "--sprite", "12a"}, 1, "whole number", true},
              {"negative movement", {"--line", "1", "--movement=-1"}, 1, "whole number", true},
              {"empty sprite", {"--line", "1", "--sprite", ""}, 1, "whole number", true},
              {"sprite with a blank", {"--line", "1", "--sprite", " 5"}, 1, "whole number", true},
              {"the address is checked first",
               {"--line", "1", "--address", "1234567", "--sprite", "x"},
               1,
               "address",
               true},
              {"then the sprite", {"--line", "1", "--sprite", "x", "--movement", "y"}, 1, "sprite number", true},
              {"a kept sprite out of range", {"--line", "6", "--movement", "5"}, 1, "sprite number 600", true},
              {"line outside the listing", {"--line", "7", "--sprite", "1"}, 2, "outside the listing", true},
              {"no line", {"--sprite", "1"}, 2, "--line", true},
              {"no listing option", {"--line", "1", "--listing", "raw"}, 2, "--listing", true},
          });
}

// ---------------------------------------------------------------------------
// expand

TEST_F(CliTest, ExpandExtendsOnceAndThenLeavesTheFileAlone) {
    const Bytes& original = sample_bytes(false);
    const fs::path rom = write("expand.smc", original);
    ToolRun r = run({"expand", rom.string()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "ROM expanded to 0x400200 bytes.\n");
    const Bytes expanded = bytes_of(rom);
    // 0x300200 bytes plus 4096 * 256 = 0x100000 give the 0x400200 of the message.
    EXPECT_EQ(expanded, sample_bytes(true));  // the old bytes, then 4096 blocks

    r = run({"expand", rom.string()});
    // A second call is not an error: the state asked for is already there. Scripts can therefore
    // call expand without looking at the image first.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "The ROM is already expanded.\n");
    EXPECT_EQ(bytes_of(rom), expanded);
}

TEST_F(CliTest, ExpandThatCannotFinishIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "limits the file size with the shell's ulimit -f; POSIX only";
#else
    // The file may not grow past 0x300200 + 512 bytes.
    const fs::path rom = write("expand.smc", sample_bytes(false));
    // 6146 blocks of 512 bytes are 3146752 bytes, or 0x300400, so the first two added blocks of
    // 256 fit and a later one fails.
    const ToolRun r = run_tool(dir_, ToolCall{{"expand", rom.string()}, {}, "trap '' XFSZ; ulimit -f 6146;", {}, {}});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    // The blocks that did fit must be taken away again. An image left at a size between the two
    // would be neither the old one nor an expanded one.
    EXPECT_EQ(bytes_of(rom), sample_bytes(false));
#endif
}

// ---------------------------------------------------------------------------
// search

TEST_F(CliTest, SearchFindsTheNextEntryWithoutCaseAndWithoutWrapping) {
    const fs::path rom = write("small.smc", small_image());
    const struct {
        const char* find;
        const char* after;  // nullptr: not given
        int exit_status;
        const char* out;
    } cases[] = {
        {"hello", nullptr, 0, "1\n"},
        {"hello", "0", 0, "1\n"},
        {"HELLO", "1", 0, "2\n"},
        {"hElLo", "2", 0, "5\n"},
        {"[00 0e", nullptr, 0, "2\n"},      // control codes by their bracket notation
        {"mossbrook!", nullptr, 0, "3\n"},  // a dictionary string
        {"JKLMNOPQ", nullptr, 0, "4\n"},    // letters of both cases
        {"[04 12", "2", 1, ""},             // only in rows at or before the start
        {"hello", "6", 1, ""},              // after the last line
        {"no such words", nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.find) + " after " + (c.after ? c.after : "-"));
        std::vector<std::string> args{"search", rom.string(), "--find", c.find};
        // Added only when the case has a value, so that the default start is tested as well as an
        // explicit one.
        if (c.after != nullptr) args.insert(args.end(), {"--after", c.after});
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.out, c.out);
        // A search without a result has status 1 and says so on standard error, leaving standard
        // output empty for a caller that reads a line number from it.
        EXPECT_EQ(r.err, c.exit_status == 0 ? "" : "String not found.\n");
    }
    // The empty string is in every entry: it finds nothing worth a search.
    const ToolRun empty = run({"search", rom.string(), "--find", ""});
    // Status 2 and not 1: this is a faulty request, and a script must not read it as "not found".
    EXPECT_EQ(empty.exit_status, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("--find: an empty string is found in every entry"), std::string::npos) << empty.err;
}

TEST_F(CliTest, SearchInTheSampleIgnoresCase) {
    const fs::path rom = write("sample.smc", sample_bytes(false));
    const ToolRun upper = run({"search", rom.string(), "--find", "MOSSBROOK", "--listing", "raw", "--after", "3"});
    const ToolRun lower = run({"search", rom.string(), "--find", "mossbrook", "--listing", "raw", "--after", "3"});
    EXPECT_EQ(upper.exit_status, 0);
    // The output is a line number, so this checks that both spellings find the same entry, not
    // merely that each finds one.
    EXPECT_EQ(upper.out, lower.out);
    // The sign's own brackets are the bytes 8B and 8D, shown as groups.
    EXPECT_EQ(run({"search", rom.string(), "--find", "[8B]North[8D]"}).exit_status, 0);
    // A literal bracket in the game's text is 0x5B + 0x30 = 8B or 0x5D + 0x30 = 8D, and the
    // decoder shows these as groups. The bare form therefore does not occur around the word, and
    // this search has to fail.
    EXPECT_EQ(run({"search", rom.string(), "--find", "[North]"}).exit_status, 1);
}

TEST_F(CliRefusalTest, SearchRefusesAStartOutsideTheListing) {
    // The limits are those of a listing with six lines: 0 to 6 are accepted, where 6 leaves
    // nothing to search and gives status 1, as tested above. -1 and 7 are refused with status 2.
    check("search", small_image(),
          {
              {"negative", {"--find", "a", "--after", "-1"}, 2, "outside the listing", true},
              {"past the end", {"--find", "a", "--after", "7"}, 2, "outside the listing", true},
              {"no text", {}, 2, "--find", true},
          });
}

// ---------------------------------------------------------------------------
// encode and sample

TEST_F(CliTest, EncodePrintsTheBytesOrTheBracketError) {
    // `strict`: apply writes the text as it is; otherwise encode says on
    // standard error that apply would refuse it, and still succeeds.
    const struct {
        // A character's code plus 0x30 is kept to one byte: the last letter of "café" is E9, and
        // E9 + 30 = 119 is stored as 19. In a group, 123 likewise keeps its low byte 23. In
        // "[[05]]" the first closing bracket ends the group, so the second is plain text, 0x5D +
        // 0x30 = 8D.
        std::string text;
        int exit_status;
        const char* out;
        // Looked at only when encode succeeds; for the failing cases its value has no effect.
        bool strict;
    } cases[] = {
        {"AB", 0, "71 72\n", false},  // no end code
        {"Hi[03 02]", 0, "78 99 03 02\n", true},
        {"[04 12 00]Hello[00 0E]o[02]", 0, "04 12 00 78 95 9C 9C 9F 00 0E 9F 02\n", true},
        {"[ 1a   2 ]", 0, "1A 02\n", false},
        {"[123]", 0, "23\n", false},
        {"[0x1F]", 0, "1F\n", false},
        {"[[05]]", 0, "05 8D\n", false},
        {"[]", 0, "\n", false},
        {"", 0, "\n", false},
        {"caf\xC3\xA9", 0, "93 91 96 19\n", false},
        {"[05", 1, "", true},
        {"05]", 1, "", true},
        {std::string(4001, 'a'), 1, "", true},
    };
    for (const auto& c : cases) {
        // Cut short because one case has 4001 characters, which would bury the rest of a failure
        // message.
        SCOPED_TRACE(c.text.substr(0, 40));
        const ToolRun r = run({"encode", c.text});
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.out, c.out);
        if (c.exit_status == 0 && c.strict) {
            EXPECT_EQ(r.err, "");
        }
        if (c.exit_status == 0 && !c.strict) {
            // The prefix is fixed but the column and the reason vary from case to case, so the
            // comparison stops ahead of them.
            EXPECT_TRUE(r.err.starts_with("stonehaven-text: apply would refuse this text: line 1, column ")) << r.err;
        }
    }
    EXPECT_EQ(run({"encode", "[05"}).err, std::string(messages::kBracketErrorText) + "\n");
}

TEST_F(CliTest, SampleWritesTheSampleImage) {
    ToolRun r = run({"sample", "plain.smc"});
    EXPECT_EQ(r.exit_status, 0);
    // Success is silent: the result is the file, and its bytes are compared with the sample image
    // built in the test.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bytes_of(dir_ / "plain.smc"), sample_bytes(false));

    r = run({"sample", "grown.smc", "--expanded"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(bytes_of(dir_ / "grown.smc"), sample_bytes(true));

    r = run({"sample", "no-such-folder/x.smc"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("'no-such-folder/x.smc': No such file or directory"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Problems common to the commands that take an image

// Every command on an image, with the options it needs.
std::vector<std::vector<std::string>> image_commands(const std::string& rom) {
    // The list leaves out info, which takes images that the others refuse; a test that needs it
    // adds it. The edits are valid for the small image, so when apply, tpt or expand fails in a
    // test, the image or its file is the cause and not the options. A new command that takes an
    // image belongs here too.
    return {
        {"list", rom},
        {"show", rom, "--line", "1"},
        {"dump", rom},
        {"apply", rom, "--line", "1", "--text", "Hi[02]"},
        {"tpt", rom, "--line", "1", "--sprite", "1"},
        {"expand", rom},
        {"search", rom, "--find", "a"},
    };
}

TEST_F(CliTest, UnrecognisedAndForeignImagesAreRefusedByEveryCommand) {
    // The tool's own refusal carries its name; the foreign edition's is the editor's text.
    const std::string bad_rom = "stonehaven-text: " + std::string(messages::kBadRomText);
    // The view points into bad_rom, which has to stay a named variable: a view of the joined
    // string itself would point at memory already freed by the time the loop compares it.
    const std::string_view kBadRom = bad_rom;
    const struct {
        const char* name;
        Bytes image;
        std::string_view message;
    } cases[] = {
        {"unknown title", titled("SOME OTHER GAME", kSmallImageSize), kBadRom},
        {"title without the copier header",
         with_bytes(Bytes(kSmallImageSize, 0xFF), kTitleOffset - 0x200,
                    Bytes(kStandardTitle.begin(), kStandardTitle.end())),
         kBadRom},
        {"short file", Bytes(0x101CE, 0x00), kBadRom},
        {"foreign edition", titled("HARBOR-2       ", kSmallImageSize), messages::kForeignRomText},
    };
    for (const auto& c : cases) {
        const fs::path rom = write("refused.smc", c.image);
        for (const auto& args : image_commands(rom.string())) {
            SCOPED_TRACE(std::string(c.name) + ": " + args[0]);
            const ToolRun r = run(args);
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_EQ(r.out, "");
            // The whole of standard error is compared, so the refusal must come before any other
            // message, the same for reading and writing commands.
            EXPECT_EQ(r.err, std::string(c.message) + "\n");
            EXPECT_EQ(bytes_of(rom), c.image);
        }
        // dump is among the commands just run. It has to check the image before it creates its
        // output, or an empty ptrlist.txt would be left here.
        EXPECT_FALSE(fs::exists(dir_ / "ptrlist.txt"));
    }
}

TEST_F(CliTest, MissingFilesAndDirectoriesAreReportedByEveryCommand) {
    fs::create_directory(dir_ / "folder.smc");
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"missing.smc", "cannot open 'missing.smc'"},
        {"folder.smc", "'folder.smc' is a directory"},
    };
    for (const auto& c : cases) {
        auto commands = image_commands(c.path);
        // info joins in here, since it too has to open the file, even though it would accept any
        // content.
        commands.push_back({"info", c.path});
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(c.path) + ": " + args[0]);
            const ToolRun r = run(args);
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    // The writing commands were run on this name as well. Opening it for writing must not create
    // it, or a mistyped name would leave an empty image behind.
    EXPECT_FALSE(fs::exists(dir_ / "missing.smc"));
    EXPECT_FALSE(fs::exists(dir_ / "ptrlist.txt"));
}

TEST_F(CliTest, UsageProblemsExitWithStatusTwo) {
    const fs::path rom = write("small.smc", small_image());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", rom.string(), "--listing", "sideways"},
        {"list", rom.string(), "--bogus"},
        {"show", rom.string()},
        {"show", rom.string(), "--line", "two"},
        {"show", rom.string(), "--line", "1", "--view", "pictures"},
        {"show", rom.string(), "--line", "0"},
        {"show", rom.string(), "--line", "7"},
        {"show", rom.string(), "--line", "1", "--listing", "expanded"},
        {"encode"},
        {"sample"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ToolRun r = run(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        // Only that something is said is checked, so the wording of the usage messages can change
        // without touching this test.
        EXPECT_NE(r.err, "");
    }
    const ToolRun help = run({"--help"});
    // Help that was asked for is a result, so it goes to standard output with status 0, unlike the
    // usage problems above.
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("stonehaven-text"), std::string::npos);
}

// A read-only image: the reading commands work, the writing ones refuse it. As
// root, the tool runs without the capability that overrides file permissions.
TEST_F(CliTest, ReadOnlyImageCanBeReadButNotWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "takes the permission override away with setpriv and checks with sh; Linux only";
#else
    const Bytes image = small_image();
    const fs::path rom = write("readonly.smc", image);
    fs::permissions(rom, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root may write to a read-only file through the dac_override capability. Removing it from the
    // bounding set means that the program setpriv starts does not get it, even as root. Another
    // user needs no wrapper.
    const std::string wrapper = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override" : "";
    // The prefix runs a small shell under the same wrapper to see whether the image is really not
    // writable, and the tool follows only if that holds. The path is handed over as $0, so it
    // needs no second level of quoting inside the quoted script.
    const ToolRun probe =
        run_tool(dir_, ToolCall{{"info", rom.string()},
                                {},
                                wrapper + " sh -c 'test ! -w \"$0\"' " + shell_quoted(rom.string()) + " &&",
                                {},
                                {}});
    // A missing setpriv ends up here as well as an image that is still writable: both give a
    // status other than 0. The test is then skipped, as the refusals below would say nothing about
    // the tool.
    if (probe.exit_status != 0) GTEST_SKIP() << "cannot take write permission away here: " << probe.err;

    // Here the wrapper goes directly before the program, not into the prefix, so the tool itself
    // runs without the capability.
    auto run_without_override = [&](std::vector<std::string> args) {
        return run_tool(dir_, ToolCall{std::move(args), {}, {}, wrapper, {}});
    };
    EXPECT_EQ(run_without_override({"list", rom.string()}).out, kSmallList);
    EXPECT_EQ(run_without_override({"show", rom.string(), "--line", "2"}).out, "[04 12 00]Hello[00 0E]o[02]\n");
    EXPECT_EQ(run_without_override({"search", rom.string(), "--find", "welcome"}).out, "3\n");
    // Only the image is read-only. The directory can still be written, so the dump of a protected
    // image has to succeed.
    EXPECT_EQ(run_without_override({"dump", rom.string()}).exit_status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "ptrlist.txt"));

    for (const auto& args : image_commands(rom.string())) {
        // Picks the three commands that change the image; the others have been shown to work on it
        // above.
        if (args[0] != "apply" && args[0] != "tpt" && args[0] != "expand") continue;
        SCOPED_TRACE(args[0]);
        const ToolRun r = run_without_override(args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cannot open '" + rom.string() + "' for writing: Permission denied"), std::string::npos)
            << r.err;
        EXPECT_EQ(bytes_of(rom), image);
    }
#endif
}

// An image whose one entry, "Hi" and the end code, is its last three bytes.
Bytes image_ending_in_its_entry() {
    sample::ImageBuilder b(kSmallImageSize);
    b.title(kStandardTitle);
    // The entry takes offsets 0xFFFFD to 0xFFFFF. A new text of three bytes just fits, and a
    // fourth byte would lie outside the file.
    const auto last = static_cast<std::int32_t>(kSmallImageSize - 3);
    b.bytes(last, {0x78, 0x99, 0x02});
    b.tpt_record(0, file_offset_to_snes(last), 1, 1);
    return b.image();
}

#ifndef _WIN32
// The tool run with files limited below the small image's size (POSIX shells).
ToolRun run_below_image_size(const fs::path& dir, std::vector<std::string> args) {
    // 0x100000 / 512 - 1 is 2047 blocks, a limit of 0xFFE00 bytes. The entry at 0xFFFFD lies
    // beyond it, so writing there fails although the file is already longer: the limit concerns
    // where a write goes, not the size the file has. Small files, such as a write history, can
    // still be written.
    return run_tool(
        dir,
        ToolCall{
            std::move(args), {}, "trap '' XFSZ; ulimit -f " + std::to_string(kSmallImageSize / 512 - 1) + ";", {}, {}});
}
#endif

// A write that does not reach the file is a failure, not a success: the file
// may not be written at or past a size limit below the entry, and nothing of
// the text may stay behind.
TEST_F(CliTest, ApplyReportsAWriteThatFailed) {
#ifdef _WIN32
    GTEST_SKIP() << "limits the file size with the shell's ulimit -f; POSIX only";
#else
    const fs::path rom = write("full.smc", image_ending_in_its_entry());
    const auto before = bytes_of(rom);
    // The new text has the three bytes of the old one, so it passes the size check without
    // --allow-overwrite, and the write to the file is the first thing that can go wrong.
    const ToolRun r = run_below_image_size(dir_, {"apply", rom.string(), "--line", "1", "--text", "Yo[02]"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("could not write the new text to '" + rom.string() + "': File too large"), std::string::npos)
        << r.err;
    EXPECT_EQ(bytes_of(rom), before);
#endif
}

// An import whose write fails says what the image said became of it, and
// makes no claim of its own on top.
TEST_F(CliTest, ImportReportsAWriteThatFailedInTheImagesWords) {
#ifdef _WIN32
    GTEST_SKIP() << "limits the file size with the shell's ulimit -f; POSIX only";
#else
    const fs::path rom = write("full.smc", image_ending_in_its_entry());
    const auto before = bytes_of(rom);
    // A catalogue with its header and one translation. The context names the entry by listing and
    // location, F8B92 being the third column of the list for record 0, and the msgid is the
    // entry's present text. The translation is as long as the original, so the failed write is
    // what the import reports.
    std::ofstream(dir_ / "fr.po") << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                     "msgctxt \"pointer F8B92\"\nmsgid \"Hi[02]\"\nmsgstr \"Yo[02]\"\n";
    const ToolRun r = run_below_image_size(dir_, {"import", rom.string(), (dir_ / "fr.po").string()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(
        r.err.find("could not write the translations to '" + rom.string() + "': File too large; nothing was changed\n"),
        std::string::npos)
        << r.err;
    // Two statements about the outcome could contradict each other, so the import's own phrase
    // must be absent when the image has already said that nothing was changed.
    EXPECT_EQ(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(bytes_of(rom), before);
#endif
}

// A text that would run past the end of the image is refused: the file never
// grows, and no gap of zeros appears.
TEST_F(CliTest, ApplyPastTheEndOfTheImageIsRefused) {
    const fs::path rom = write("full.smc", image_ending_in_its_entry());
    const auto before = bytes_of(rom);
    // The new text needs 36 bytes and the image has 3 from the entry on. --allow-overwrite removes
    // the check against the old size, so what refuses the text here is the end of the image.
    const ToolRun r = run({"apply", rom.string(), "--line", "1", "--allow-overwrite", "--text",
                           "A much longer line than the old one[02]"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("runs past the end of the image"), std::string::npos) << r.err;
    EXPECT_EQ(bytes_of(rom), before);
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full, a device that takes no data; Linux only";
#else
    const fs::path rom = write("small.smc", small_image());
    // The device accepts being opened and fails when data is written. Buffered output may not fail
    // until it is flushed, so the tool has to look at the result of the final flush before it
    // chooses its exit status.
    const ToolRun r = run_tool(dir_, ToolCall{{"list", rom.string()}, {}, {}, {}, "/dev/full"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("could not write the output"), std::string::npos) << r.err;
#endif
}

// A raw-text range of one-byte strings holds more strings than the table has
// rows: the listing stops at 8000 and says so.
TEST_F(CliTest, ListingCutAtTheTableCapacityIsNoted) {
    sample::ImageBuilder b(kSmallImageSize);
    b.title(kStandardTitle);
    const TextRange first = kRawTextRanges[0];
    // The range is filled from its first byte up to, but not including, its bound. Each 02 is an
    // end code with nothing before it, so every byte is a string of its own.
    b.bytes(first.first, Bytes(static_cast<std::size_t>(first.bound - first.first), 0x02));
    const fs::path rom = write("short-strings.smc", b.image());

    const ToolRun r = run({"list", rom.string(), "--listing", "raw"});
    // A cut listing still counts as success. The note goes to standard error, so the rows on
    // standard output can be processed as usual.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "stonehaven-text: the listing was cut at 8000 rows; the strings after them are not listed\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8000);
    // The strings follow each other byte by byte, so row 8000 is at C51B12 + 7999 = C53A51. It has
    // size 1, no text, and zeros in the three fields that belong to a pointer record.
    EXPECT_TRUE(r.out.ends_with("\n8000\tC53A51\t0\t0\t0\t1\t\n"));

    const ToolRun search = run({"search", rom.string(), "--listing", "raw", "--find", "x"});
    // Nothing among the rows contains an x, so the search ends with status 1. The note about the
    // cut comes first, as the string might stand in a row that was left out.
    EXPECT_EQ(search.exit_status, 1);
    EXPECT_EQ(search.err,
              "stonehaven-text: the listing was cut at 8000 rows; the strings after them are not listed\n"
              "String not found.\n");
    // The pointer listing of the same image is not cut.
    EXPECT_EQ(run({"list", rom.string()}).err, "");
}

}  // namespace
}  // namespace stonehaven::testing
