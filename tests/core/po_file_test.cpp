// PO catalogs through libgettextpo: what goes in comes back, output files are
// replaced only when complete, and hostile files are refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/charset.h"
#include "core/test_image.h"
#include "exchange/po_file.h"

// libgettextpo 0.21 keeps some of its strings for good (message contexts and
// comment lists it does not free with the file, the extracted comments it hands
// out freshly joined): the leak checker of sanitizer builds is told to leave
// what the library allocated alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgettextpo.so\n"; }

namespace stonehaven {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes, so a comparison with format_po's text or with the old contents also notices a
// changed line ending.
std::string file_text(const fs::path& path) {
    const auto bytes = testing::read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Opening for output empties a file that is already there, and binary mode keeps a line feed as
// one byte on Windows too. The stream closes when the function returns, so the bytes are in the
// file before the test goes on to read or replace it.
void put_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

const std::string kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n";

// Every byte from space to FF as one string, and the same in UTF-8.
std::string all_high_bytes() {
    std::string bytes;
    // The counter is an int because a one-byte counter could never exceed FF and the loop would
    // not end. 20 to FF gives 224 bytes.
    for (int b = 0x20; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// Tests pick messages by position: 0 plain, 1 latin, 2 escapes, 3 same_text, 4 old. Inserting or
// moving one changes what those indexes mean in the Latin-1, failed-write and taking-part tests.
PoCatalog sample_catalog() {
    PoCatalog catalog;
    catalog.header_fields = {{"Project-Id-Version", "test 1"},
                             {"Content-Type", "text/plain; charset=UTF-8"},
                             {"X-Odd", "value: with a colon"}};
    PoMessage plain;
    plain.context = "raw C5B937";
    plain.msgid = "Hello[02]";
    plain.references = {"$C5B937"};
    plain.extracted_comment = "Line: Hello\nSize: 6 bytes";
    PoMessage latin;
    latin.context = "raw C5B940";
    latin.msgid = game_text_to_utf8(all_high_bytes());
    // The escape \xE9 ends before the t, which is no hex digit; a letter from a to f in that place
    // would be read as part of it.
    latin.msgstr = game_text_to_utf8("\xE9t\xE9[02]");
    PoMessage escapes;
    escapes.context = "raw C5B950";
    // Tab, line break, control bytes, quotes and backslash cannot all stand as they are in a PO
    // string, so this message comes back unchanged only if writer and reader agree on the escapes.
    escapes.msgid = std::string("tab\there\nline\x01\x1F\"quoted\" back\\slash");
    escapes.msgstr = "x";
    escapes.fuzzy = true;
    PoMessage old;
    old.context = "raw C5B960";
    old.msgid = "gone[02]";
    old.msgstr = "weg[02]";
    old.obsolete = true;
    // Copied once plain is filled in, so it shares the comment and the empty msgstr. PO tells
    // messages apart by context and msgid together, so the new context is what keeps this from
    // being a duplicate.
    PoMessage same_text = plain;  // the same msgid under another key
    same_text.context = "pointer F8C1A";
    same_text.references = {"$C5B937", "other:12"};
    catalog.messages = {plain, latin, escapes, same_text, old};
    return catalog;
}

class PoFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder, which is what lets tests count directory entries to show that
    // no temporary file stayed behind.
    void SetUp() override { dir_ = testing::fresh_temp_dir(); }
    fs::path dir_;
};

TEST_F(PoFileTest, WhatIsWrittenReadsBackFieldByField) {
    const PoCatalog catalog = sample_catalog();
    const fs::path path = dir_ / "out.po";
    const PoWriteResult written = write_po_file(path.string(), catalog);
    ASSERT_TRUE(written.ok) << written.error;

    const PoReadResult read = read_po_file(path.string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.header_fields, catalog.header_fields);
    // A mismatch ends the test here, since the loop below indexes both lists with one counter.
    ASSERT_EQ(read.catalog.messages.size(), catalog.messages.size());
    const std::string text = file_text(path);
    // Starts with one empty line and adds another at each line feed, so lines[n - 1] is line n of
    // the file.
    std::vector<std::string> lines{""};
    for (const char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    for (std::size_t i = 0; i < catalog.messages.size(); ++i) {
        SCOPED_TRACE(i);
        const PoMessage& want = catalog.messages[i];
        const PoMessage& got = read.catalog.messages[i];
        EXPECT_EQ(got.context, want.context);
        EXPECT_EQ(got.msgid, want.msgid);
        EXPECT_EQ(got.msgstr, want.msgstr);
        EXPECT_EQ(got.references, want.references);
        EXPECT_EQ(got.extracted_comment, want.extracted_comment);
        EXPECT_EQ(got.fuzzy, want.fuzzy);
        EXPECT_EQ(got.obsolete, want.obsolete);
        // The line of the message's msgctxt keyword.
        ASSERT_GT(got.line, 0u);
        // Both bounds are asserts because got.line, which counts from 1, is used as an index next;
        // 0 would wrap to a huge index.
        ASSERT_LE(got.line, lines.size());
        // Searched for anywhere in the line because an obsolete message has its keyword after the
        // #~ mark. The contexts hold nothing that PO escapes, so they can be looked for as they
        // are.
        EXPECT_NE(lines[got.line - 1].find("msgctxt \"" + want.context + "\""), std::string::npos)
            << lines[got.line - 1];
    }
    // A round trip would also pass if writer and reader shared the same wrong format, so the marks
    // of the PO format are looked for in the raw text as well.
    EXPECT_NE(text.find("#: $C5B937\n"), std::string::npos);
    EXPECT_NE(text.find("#. Line: Hello\n#. Size: 6 bytes\n"), std::string::npos);
    EXPECT_NE(text.find("#, fuzzy"), std::string::npos);
    EXPECT_NE(text.find("#~ msgctxt \"raw C5B960\""), std::string::npos);
}

// Message 1 holds the 224 bytes from 20 to FF in its msgid. They go from game bytes to UTF-8,
// through the file and back through utf8_to_game_text, and must end as the same bytes.
TEST_F(PoFileTest, EveryLatin1ByteSurvivesTheFile) {
    const PoCatalog catalog = sample_catalog();
    const fs::path path = dir_ / "latin.po";
    ASSERT_TRUE(write_po_file(path.string(), catalog).ok);
    const PoReadResult read = read_po_file(path.string());
    ASSERT_TRUE(read.ok) << read.error;
    const Utf8Decoded bytes = utf8_to_game_text(read.catalog.messages[1].msgid);
    ASSERT_TRUE(bytes.ok) << bytes.error;
    EXPECT_EQ(bytes.bytes, all_high_bytes());
    EXPECT_EQ(utf8_to_game_text(read.catalog.messages[1].msgstr).bytes, "\xE9t\xE9[02]");
    // In the file the bytes stand as UTF-8, not as Latin-1.
    EXPECT_NE(file_text(path).find("\xC3\xBF"), std::string::npos);
}

// Both calls get the same catalog and must agree byte for byte, so neither may add anything that
// the other lacks.
TEST_F(PoFileTest, FormatGivesTheTextOfTheFile) {
    const PoCatalog catalog = sample_catalog();
    const fs::path path = dir_ / "out.po";
    ASSERT_TRUE(write_po_file(path.string(), catalog).ok);
    const PoFormatResult formatted = format_po(catalog);
    ASSERT_TRUE(formatted.ok) << formatted.error;
    EXPECT_EQ(formatted.text, file_text(path));
}

TEST_F(PoFileTest, ReplacesAnOldFileAndLeavesNothingBeside) {
    const fs::path path = dir_ / "out.po";
    put_file(path, "old contents");
    // Mode 0640 is set before the write, so the check below shows that the new file takes over the
    // permissions of the old one.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_po_file(path.string(), sample_catalog()).ok);
    EXPECT_TRUE(read_po_file(path.string()).ok);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The one entry is out.po itself; a leftover temporary file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST_F(PoFileTest, WritingThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    fs::create_directory(dir_ / "real");
    const fs::path target = dir_ / "real" / "game.po";
    put_file(target, "old contents");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const fs::path link = dir_ / "game.po";
    // The link's target is relative, so it is resolved from the link's own folder, dir_, and not
    // from the working directory.
    fs::create_symlink(fs::path("real") / "game.po", link);

    // The write has to resolve the link first. A rename onto the link's own path would put a plain
    // file in its place and leave real/game.po with its old contents.
    ASSERT_TRUE(write_po_file(link.string(), sample_catalog()).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "game.po");
    const PoFormatResult formatted = format_po(sample_catalog());
    ASSERT_TRUE(formatted.ok) << formatted.error;
    EXPECT_EQ(file_text(target), formatted.text);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Nothing is left beside the link or the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}
#endif

TEST_F(PoFileTest, AFailedWriteKeepsTheOldFile) {
    struct Case {
        const char* name;
        PoCatalog catalog;
        const char* error_part;
    };
    PoCatalog nul = sample_catalog();
    // The length is given because the literal alone would end at the NUL and leave just the a.
    nul.messages[2].msgstr = std::string("a\0b", 3);
    PoCatalog header_like = sample_catalog();
    // An empty msgid without a context is how PO marks the header entry, so this message could not
    // be told from the header.
    header_like.messages[0].context.clear();
    header_like.messages[0].msgid.clear();
    PoCatalog bad_field = sample_catalog();
    // Header fields stand one to a line, so a break inside a name would split the field in two.
    bad_field.header_fields.emplace_back("Two\nLines", "x");
    PoCatalog spaced_reference = sample_catalog();
    // White space separates references in a PO file, so this one would read back as two.
    spaced_reference.messages[0].references = {"a b"};
    const Case cases[] = {
        {"NUL byte", nul, "NUL"},
        {"empty msgid without context", header_like, "header"},
        {"field name with a line break", bad_field, "header field"},
        {"reference with a space", spaced_reference, "reference"},
    };
    const fs::path path = dir_ / "kept.po";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each round, so every case starts from the same old file whatever the
        // case before it did.
        put_file(path, "old contents");
        const PoWriteResult result = write_po_file(path.string(), c.catalog);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(path.string()), std::string::npos) << result.error;
        EXPECT_EQ(file_text(path), "old contents");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
    // Here the folder itself is absent, so there is no old file to keep, but the error must still
    // name the path.
    const PoWriteResult missing = write_po_file((dir_ / "no" / "such.po").string(), sample_catalog());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("no/such.po"), std::string::npos) << missing.error;
}

// Messages 2 and 4 both have a msgstr, so it is the fuzzy and the obsolete mark alone that keep
// them out.
TEST(PoTakingPart, OnlyTranslatedCurrentMessagesTakePart) {
    const PoCatalog catalog = sample_catalog();
    // plain: untranslated; latin: translated; escapes: fuzzy; same_text:
    // untranslated; old: obsolete.
    const std::vector<const PoMessage*> taking_part = messages_taking_part(catalog);
    ASSERT_EQ(taking_part.size(), 1u);
    // Comparing addresses shows that the result points into the catalog instead of holding copies,
    // so the catalog must outlive it.
    EXPECT_EQ(taking_part[0], &catalog.messages[1]);
    EXPECT_FALSE(takes_part(catalog.messages[2]));
    EXPECT_FALSE(takes_part(catalog.messages[4]));
}

// Files a translator, a tool or an accident could hand in.
struct HostileCase {
    const char* name;
    // A std::string and not a C string, so that the content can hold a NUL byte.
    std::string content;
    bool ok;
    std::vector<std::string> error_parts;  // each must appear in the error
};

std::string repeated_messages(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        // Four lines for each message, the blank one included, and a new number in each context so
        // that no two keys are equal.
        text += "msgctxt \"raw " + std::to_string(i) + "\"\nmsgid \"text\"\nmsgstr \"Text\"\n\n";
    }
    return text;
}

std::string garbage() {
    std::string bytes;
    // A fixed start value gives the same bytes on every run, so a failure can be repeated.
    std::uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte of x, whose arithmetic wraps at 32 bits. The first step gives
        // 3554416254, which is D3DBxxxx in hex, so the first byte is D3.
        char c = static_cast<char>(x >> 24);
        // NUL is replaced so that this case is not merely a second NUL byte case.
        bytes.push_back(c == '\0' ? 'x' : c);
    }
    return bytes;
}

std::vector<HostileCase> hostile_cases() {
    const std::string message = "msgctxt \"raw 1\"\nmsgid \"a\"\nmsgstr \"b\"\n";
    return {
        {"well formed", kHeader + message, true, {}},
        {"only a header", kHeader, true, {}},
        {"cut inside a string", kHeader + "msgctxt \"raw 1\"\nmsgid \"ab", false, {":6", "bad.po"}},
        {"cut before msgstr", kHeader + "msgctxt \"raw 1\"\nmsgid \"a\"\n", false, {"bad.po:"}},
        {"cut inside a character", kHeader + "msgctxt \"raw 1\"\nmsgid \"a\"\nmsgstr \"\xC3", false, {":7"}},
        {"Latin-1 charset",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
         "msgctxt \"raw 1\"\nmsgid \"\xE9\"\nmsgstr \"\"\n",
         false,
         {"ISO-8859-1", "UTF-8", "bad.po:1"}},
        {"no header", message, false, {"header", "UTF-8"}},
        {"header without charset",
         "msgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n\n" + message,
         false,
         {"charset", "UTF-8"}},
        {"header after a message", message + "\n" + kHeader, false, {"bad.po:1", "header"}},
        {"not UTF-8", kHeader + "msgctxt \"raw 1\"\nmsgid \"\xFF\xFE\"\nmsgstr \"\"\n", false, {"bad.po:6"}},
        {"NUL byte",
         kHeader + "msgctxt \"raw 1\"\nmsgid \"a\"\nmsgstr \"b" + std::string(1, '\0') + "c\"\n",
         false,
         {"NUL", "bad.po:7"}},
        {"random bytes", garbage(), false, {"bad.po"}},
        {"empty file", "", false, {"header"}},
        {"duplicate key", kHeader + message + "\n" + message, false, {"bad.po:10"}},
        {"plural forms",
         kHeader + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[1] \"bs\"\n",
         false,
         {"plural", "bad.po:5"}},
        {"several domains", kHeader + message + "\ndomain \"other\"\n\n" + message, false, {"domains"}},
        {"a string of 2 MiB",
         kHeader + "msgctxt \"raw 1\"\nmsgid \"a\"\nmsgstr \"" + std::string(2 << 20, 'x') + "\"\n",
         false,
         {"longer than", "bad.po:5"}},
        {"a string of 512 KiB",
         kHeader + "msgctxt \"raw 1\"\nmsgid \"a\"\nmsgstr \"" + std::string(512 << 10, 'x') + "\"\n",
         true,
         {}},
        {"20000 messages", repeated_messages(20000), true, {}},
    };
}

TEST_F(PoFileTest, HostileFilesAreReadOrRefusedWithAReason) {
    const fs::path path = dir_ / "bad.po";
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each case, which is why the expected error parts can
        // name bad.po.
        put_file(path, c.content);
        const PoReadResult result = read_po_file(path.string());
        EXPECT_EQ(result.ok, c.ok) << result.error;
        if (c.ok) continue;
        // A refused file must not hand back the messages read before the error.
        EXPECT_TRUE(result.catalog.messages.empty());
        for (const std::string& part : c.error_parts) {
            EXPECT_NE(result.error.find(part), std::string::npos) << result.error;
        }
    }
}

TEST_F(PoFileTest, ThousandsOfMessagesComeBackInOrder) {
    const fs::path path = dir_ / "many.po";
    put_file(path, repeated_messages(20000));
    const PoReadResult result = read_po_file(path.string());
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.catalog.messages.size(), 20000u);
    EXPECT_EQ(result.catalog.messages[19999].context, "raw 19999");
    EXPECT_EQ(result.catalog.messages[19999].line, 5u + 4u * 19999u);
}

TEST_F(PoFileTest, AMissingFileIsNamed) {
    const std::string path = (dir_ / "absent.po").string();
    const PoReadResult result = read_po_file(path);
    EXPECT_FALSE(result.ok);
    // The whole path is expected between the quotes, not only the file name.
    EXPECT_NE(result.error.find("cannot open the translation file '" + path + "'"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace stonehaven
