// The translation catalog of a listing: its keys, its messages, and files that
// gettext's own tools accept and carry through unchanged in meaning.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "core/test_image.h"
#include "exchange/po_file.h"
#include "exchange/translation_export.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Follows a listing of game text into a PO catalog, out to a file and back. The fixtures open an
// image and load its dictionary into the codec state before they export, because the texts depend
// on both. The exported messages are then compared with a decode of the same entries, with an
// export from a freshly opened image, and with an export against an original whose later changes
// become the msgstrs. Where gettext's tools are installed, they also check and rework the files.
// Entry keys, header dates and language codes are tested on their own.
struct KeyCase {
    int mode;
    TextEntry entry;
    const char* key;
};

// A pointer entry is named by the place of its record, the others by the address of their text.
// The first and third rows share the address C5B937 and still get different keys.
const KeyCase kKeyCases[] = {
    {kListingPointerTable, {0xF8C1A, 0xC5B937, 12, 3}, "pointer F8C1A"},
    {kListingPointerTable, {0xF8B92, 0xC51B12, 0, 0}, "pointer F8B92"},
    {kListingRawText, {0, 0xC5B937, 0, 0}, "raw C5B937"},
    {kListingRawText, {0, 0xEF4E20, 0, 0}, "raw EF4E20"},
    {kListingExpanded, {0, 0xF00100, 0, 0}, "expanded F00100"},
    {kListingExpanded, {0, 0xFFFE00, 0, 0}, "expanded FFFE00"},
};

TEST(TranslationKey, NamesTheRecordOrTheAddressAndParsesBack) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(translation_key(c.mode, c.entry), c.key);
        const TranslationKeyResult parsed = parse_translation_key(c.key);
        // The key's fields mean nothing unless parsing worked, so a failure ends the test here.
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.key.listing_mode, c.mode);
        // What the number stands for depends on the listing: a record's location for pointers, a
        // text address otherwise.
        EXPECT_EQ(parsed.key.number, c.mode == kListingPointerTable ? c.entry.location : c.entry.snes_address);
    }
}

// With only one accepted spelling, an entry cannot be named by two different keys.
TEST(TranslationKey, AnythingButTheWrittenFormIsRefused) {
    const char* const bad[] = {
        "",               // nothing
        "raw",            // no number
        "raw ",           // empty number
        "Raw C5B937",     // the word's case
        "text C5B937",    // no such listing
        "raw c5b937",     // lower-case digits
        "raw  C5B937",    // two spaces
        "raw C5B937 ",    // a trailing space
        "raw 0C5B937",    // a leading zero
        "raw C5B93G",     // not a digit
        "raw 123456789",  // nine digits
        "raw 80000000",   // beyond a 32-bit signed number
        "raw -1",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const TranslationKeyResult parsed = parse_translation_key(text);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find("is not an entry key"), std::string::npos) << parsed.error;
    }
    // The largest number accepted; 80000000 in the list above is one more. A lone 0 is not taken
    // for a leading zero.
    EXPECT_TRUE(parse_translation_key("raw 7FFFFFFF").ok);
    EXPECT_TRUE(parse_translation_key("raw 0").ok);
}

// gettext's command-line tools, when installed.
bool have_gettext_tools() {
    // The commands are chained with &&, so one missing tool makes the whole line fail and the
    // tests that need any of them are skipped.
    return std::system(
               "msgfmt --version >/dev/null 2>&1 && msgcat --version >/dev/null 2>&1 && "
               "msgattrib --version >/dev/null 2>&1 && msgmerge --version >/dev/null 2>&1") == 0;
}

// Runs a shell command; its error output goes to `log` for the failure message.
int run(const std::string& command, const fs::path& log) {
    // The redirection truncates the log, so it holds the errors of the latest command only.
    return std::system((command + " 2>'" + log.string() + "'").c_str());
}

std::string file_text(const fs::path& path) {
    const auto bytes = testing::read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Keeps a path with spaces in it one word for the shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Built once and handed out as const. Tests change an image opened from these bytes, so the bytes
// can still serve as the original afterwards.
const Bytes& expanded_sample() {
    static const Bytes bytes = sample::build_sample_image(true);
    return bytes;
}

std::string crc_text(const Bytes& bytes) {
    // Eight digits and the terminating zero. The format pads with zeros, so a small checksum still
    // has eight digits.
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    return text;
}

// The expanded sample: all three listings hold entries.
class SampleExportTest : public ::testing::TestWithParam<int> {
protected:
    // The dictionary is loaded before the table is built, since building is given the codec state.
    // A fatal failure here keeps the test body from running, so the tests may use row 0 without
    // asking.
    void SetUp() override {
        image_ = testing::open_test_image(expanded_sample());
        load_text_dictionary(image_.view(), codec_.dictionary);
        build_entry_table(image_.view(), GetParam(), *table_, codec_);
        ASSERT_GT(table_->entry_count, 0);
    }
    TranslationExportResult export_catalog() {
        return export_translation_catalog(*image_.image, GetParam(), *table_, codec_);
    }

    // Opened anew for each test, so a write in one does not reach the next.
    testing::TestImage image_;
    CodecState codec_;
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
};

TEST_P(SampleExportTest, OneMessagePerEntryInTableOrder) {
    const TranslationExportResult exported = export_catalog();
    ASSERT_TRUE(exported.ok) << exported.error;
    const PoCatalog& catalog = exported.catalog;
    // From here on, messages are looked up by row number, which needs equal counts.
    ASSERT_EQ(catalog.messages.size(), static_cast<std::size_t>(table_->entry_count));

    // A PO file tells messages apart by context and msgid together. With unique contexts, two
    // entries holding the same text stay two messages.
    std::set<std::string> contexts;
    for (std::int32_t row = 0; row < table_->entry_count; ++row) {
        SCOPED_TRACE(row);
        const TextEntry& entry = (*table_)[row];
        const PoMessage& m = catalog.messages[static_cast<std::size_t>(row)];
        EXPECT_EQ(m.context, translation_key(GetParam(), entry));
        EXPECT_TRUE(contexts.insert(m.context).second) << "two entries share " << m.context;

        // The expected text is decoded here from the image, apart from the export.
        const DecodedText decoded = decode(image_.view(), snes_to_file_offset(entry.snes_address), {}, codec_);
        const std::string& bracket = decoded.text;
        const std::int32_t byte_count = decoded.byte_count;
        // This decode is limited in length while the export writes the whole text, so the two can
        // be compared only when nothing was cut.
        ASSERT_LT(bracket.size(), kTextBufferSize - 1);  // none of the sample's is cut
        EXPECT_EQ(m.msgid, game_text_to_utf8(bracket));
        // A plain export is a template: nothing is translated yet.
        EXPECT_TRUE(m.msgstr.empty());
        char reference[16];
        // The address is written with at least six digits, as in $C5B937.
        std::snprintf(reference, sizeof reference, "$%06X", static_cast<unsigned>(entry.snes_address));
        EXPECT_EQ(m.references, std::vector<std::string>{reference});

        std::string comment = "Line " + std::to_string(row + 1) + ": " +
                              game_text_to_utf8(entry_row_text(image_.view(), entry, codec_)) +
                              "\nSize: " + std::to_string(byte_count) + " bytes";
        // Only rows of the pointer listing come from a record that has a sprite and a movement.
        if (GetParam() == kListingPointerTable) {
            comment += "\nSprite: " + std::to_string(entry.sprite) + ", movement: " + std::to_string(entry.movement);
        }
        EXPECT_EQ(m.extracted_comment, comment);
    }
}

// The export from the open image (its state and in-memory view) writes the
// same file as one from the image opened afresh, also after a write of its own
// changed the image.
TEST_P(SampleExportTest, TheImagesOwnViewGivesTheSameFile) {
    RomImage& image = image_.writer();
    // Compares the formatted files, so order, comments and header count as well as the texts. An
    // ASSERT in here leaves only the lambda.
    auto expect_same = [&] {
        const TranslationExportResult from_image = export_translation_catalog(image, GetParam(), *table_, codec_);
        // Opened at each call, so the second comparison sees the file as the write left it.
        const auto fresh = RomImage::open(image_.path.string(), ImageAccess::kRead).image;
        ASSERT_TRUE(fresh);
        const TranslationExportResult from_fresh = export_translation_catalog(*fresh, GetParam(), *table_, codec_);
        ASSERT_TRUE(from_image.ok) << from_image.error;
        ASSERT_TRUE(from_fresh.ok) << from_fresh.error;
        EXPECT_EQ(format_po(from_image.catalog).text, format_po(from_fresh.catalog).text);
    };
    expect_same();
    WriteRequest edit;
    edit.what = "apply";
    // The bytes 78 99 02 are "Hi[02]", put over the start of the first entry's text. The table is
    // not rebuilt, since no address changes.
    edit.ranges.push_back({snes_to_file_offset((*table_)[0].snes_address), {0x78, 0x99, 0x02}});
    ASSERT_TRUE(image.write(edit).ok);
    SCOPED_TRACE("after a write");
    expect_same();
}

TEST_P(SampleExportTest, TheHeaderNamesTheImage) {
    const TranslationExportResult exported = export_catalog();
    ASSERT_TRUE(exported.ok) << exported.error;
    // A vector of pairs, so the order of the fields is checked along with their values.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Project-Id-Version", "StoneHaven Text Editor 3.0"},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"Content-Transfer-Encoding", "8bit"},
        {"X-StoneHaven-Title", "STONE HAVEN (J)"},
        {"X-StoneHaven-Kind", "StoneHaven ROM"},
        {"X-StoneHaven-Size", "4194816"},
        {"X-StoneHaven-CRC32", crc_text(expanded_sample())},
        {"X-StoneHaven-Listing", std::string(translation_listing_word(GetParam()))},
    };
    EXPECT_EQ(exported.catalog.header_fields, want);
    EXPECT_EQ(header_field(exported.catalog, kHeaderCrc32), crc_text(expanded_sample()));
    // A missing field gives an empty string, which cannot be told from a field that is present but
    // empty.
    EXPECT_EQ(header_field(exported.catalog, "X-None"), "");
}

TEST_P(SampleExportTest, TheFileReadsBackAndPassesMsgfmt) {
    const TranslationExportResult exported = export_catalog();
    ASSERT_TRUE(exported.ok) << exported.error;
    // The catalog goes into the directory of the test's image.
    const fs::path dir = image_.path.parent_path();
    const fs::path po = dir / "listing.po";
    const PoWriteResult written = write_po_file(po.string(), exported.catalog);
    ASSERT_TRUE(written.ok) << written.error;

    const PoReadResult read = read_po_file(po.string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.header_fields, exported.catalog.header_fields);
    // Must hold before the loop, which indexes both catalogs with one counter.
    ASSERT_EQ(read.catalog.messages.size(), exported.catalog.messages.size());
    for (std::size_t i = 0; i < read.catalog.messages.size(); ++i) {
        ASSERT_EQ(read.catalog.messages[i].context, exported.catalog.messages[i].context) << i;
        ASSERT_EQ(read.catalog.messages[i].msgid, exported.catalog.messages[i].msgid) << i;
        ASSERT_EQ(read.catalog.messages[i].extracted_comment, exported.catalog.messages[i].extracted_comment) << i;
    }

    // The skip comes after the comparison above, so reading the file back is tested even without
    // the tools.
    if (!have_gettext_tools()) GTEST_SKIP() << "gettext's tools are not installed";
    const fs::path log = dir / "msgfmt.log";
    // Only the exit status matters, so the compiled catalog is thrown away.
    EXPECT_EQ(run("msgfmt --check -o /dev/null " + quoted(po), log), 0) << file_text(log);
}

// Against the original, the catalog is the original's, and the texts the
// image holds now where they differ are the msgstrs: none for the image as it
// was, the new text where one was written, the text a record points at now.
TEST_P(SampleExportTest, AgainstTheOriginalTheTextsWrittenSinceAreTheMsgstrs) {
    const Bytes& original = expanded_sample();
    const TranslationExportResult plain = export_catalog();
    ASSERT_TRUE(plain.ok) << plain.error;
    // Nothing has been written yet, so this must equal the plain export, with each msgstr empty.
    const TranslationExportResult same = export_translation_against(*image_.image, original, GetParam(), codec_);
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_EQ(same.catalog.header_fields, plain.catalog.header_fields);
    ASSERT_EQ(same.catalog.messages.size(), plain.catalog.messages.size());
    for (std::size_t i = 0; i < same.catalog.messages.size(); ++i) {
        const PoMessage& m = same.catalog.messages[i];
        EXPECT_EQ(m.context, plain.catalog.messages[i].context);
        EXPECT_EQ(m.msgid, plain.catalog.messages[i].msgid);
        EXPECT_EQ(m.extracted_comment, plain.catalog.messages[i].extracted_comment);
        EXPECT_EQ(m.msgstr, "") << m.context;
    }

    // Both changes go into one request: new text for row 0 and, in the pointer listing, a new
    // address for row 1.
    WriteRequest change;
    change.what = "translate";
    change.ranges.push_back({snes_to_file_offset((*table_)[0].snes_address), encode_text("Hi[02]")});
    std::int32_t pointed = -1;  // pointer listing: row 1's record points at row 2's text
    if (GetParam() == kListingPointerTable) {
        // Row 2's address is read from the table as it stood before the write.
        pointed = (*table_)[2].snes_address;
        // Made unsigned so that the shifts below split it into its four bytes, low byte first, the
        // order the record's address field uses.
        const auto a = static_cast<std::uint32_t>(pointed);
        change.ranges.push_back(
            {(*table_)[1].location + kTptAddressField,
             {std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(a >> 16), std::uint8_t(a >> 24)}});
    }
    ASSERT_TRUE(image_.writer().write(change).ok);
    const TranslationExportResult after = export_translation_against(*image_.image, original, GetParam(), codec_);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(header_field(after.catalog, kHeaderCrc32), crc_text(original));  // the original's
    // The msgid stays the original's text although the image now holds something else there; the
    // new text appears only as the msgstr.
    EXPECT_EQ(after.catalog.messages[0].msgid, plain.catalog.messages[0].msgid);
    EXPECT_EQ(after.catalog.messages[0].msgstr, "Hi[02]");
    for (std::size_t i = 1; i < after.catalog.messages.size(); ++i) {
        const PoMessage& m = after.catalog.messages[i];
        EXPECT_EQ(m.msgid, plain.catalog.messages[i].msgid);
        // Row 1's record now leads to row 2's text, so that text is its translation, while its
        // msgid is still what the record pointed at in the original.
        if (i == 1 && pointed >= 0) {
            EXPECT_EQ(m.msgstr, plain.catalog.messages[2].msgid);
        } else if (!m.msgstr.empty()) {
            // Only entries that share row 0's text show it too.
            EXPECT_EQ(m.msgstr, "Hi[02]") << m.context;
        }
    }
}

TEST(TranslationExport, AnOriginalWithoutTheExpandedAreaHasNoExpandedListing) {
    testing::TestImage image = testing::open_test_image(expanded_sample());
    // The same sample without the expanded area; the open image does have it.
    const Bytes original = sample::build_sample_image(false);
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);
    const TranslationExportResult refused = export_translation_against(*image.image, original, kListingExpanded, codec);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "the original image is not expanded, so it has no expanded listing");
    // The same pair of images works for a listing that both of them have.
    EXPECT_TRUE(export_translation_against(*image.image, original, kListingPointerTable, codec).ok);
}

// Used as the ending of the test names, so a failure shows its listing by word and not by number.
std::string listing_name(const ::testing::TestParamInfo<int>& listing) {
    return std::string(translation_listing_word(listing.param));
}

INSTANTIATE_TEST_SUITE_P(Listings, SampleExportTest,
                         ::testing::Values(kListingPointerTable, kListingRawText, kListingExpanded), listing_name);

// A small image of entries at 0x60000, 0x60100, ... listed as raw rows.
class SmallExportTest : public ::testing::Test {
protected:
    void add(const Bytes& bytes, std::int32_t offset = -1) {
        // Without an offset, the entry goes to the slot given by the number of entries so far: the
        // third one to 0x60200. Slots are 0x100 bytes apart, so a longer entry runs over the slots
        // after it and the next entry then needs an offset of its own.
        if (offset < 0) offset = 0x60000 + 0x100 * table_->entry_count;
        builder_.bytes(offset, bytes);
        (*table_)[table_->entry_count++] = TextEntry{0, file_offset_to_snes(offset), 0, 0};
    }
    // The image is made from the builder here, so entries and dictionary strings have to be added
    // before this call.
    PoCatalog export_raw() {
        image_ = testing::open_test_image(builder_.image());
        load_text_dictionary(image_.view(), codec_.dictionary);
        const TranslationExportResult exported =
            export_translation_catalog(*image_.image, kListingRawText, *table_, codec_);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(exported.ok) << exported.error;
        return exported.catalog;
    }

    sample::ImageBuilder builder_{0x100000, 0xFF};
    testing::TestImage image_;
    CodecState codec_;
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
};

TEST_F(SmallExportTest, TheWholeTextOfALongEntryIsTheMsgid) {
    // Entries without an end code stop after 4000 bytes: one of code 00, one of
    // the FF bytes the image is filled with.
    add({0x78, 0x95, 0x02});
    // This entry lies at 0x60100 and fills nearly sixteen slots, so the next one is placed at
    // 0x80000.
    add(Bytes(4000, 0x00));
    // No bytes are written: the entry is just the image's filling from that offset on.
    add({}, 0x80000);
    const PoCatalog catalog = export_raw();
    ASSERT_EQ(catalog.messages.size(), 3u);
    EXPECT_EQ(catalog.messages[0].msgid, "He[02]");

    // A run of codes shares one pair of brackets, with a space between the bytes.
    std::string zeros = "[00";
    for (int i = 1; i < 4000; ++i) zeros += " 00";
    zeros += "]";
    EXPECT_EQ(catalog.messages[1].msgid, zeros);  // 11999 characters
    // The size counts bytes of the image, not characters of the notation.
    EXPECT_NE(catalog.messages[1].extracted_comment.find("\nSize: 4000 bytes"), std::string::npos);
    std::string ff = "[FF";
    for (int i = 1; i < 4000; ++i) ff += " FF";
    ff += "]";
    EXPECT_EQ(catalog.messages[2].msgid, ff);

    // The editor's own decode holds the start of the same text.
    const DecodedText cut = decode(image_.view(), 0x60100, {}, codec_);
    // The default decode stops one short of the buffer size, and the export must not stop there
    // with it.
    EXPECT_EQ(cut.text.size(), kTextBufferSize - 1);
    EXPECT_EQ(zeros.compare(0, cut.text.size(), cut.text), 0);
    // kWholeText lifts the limit on the text. The byte count is the same either way, so an entry's
    // size can be taken from a cut decode as well.
    const DecodedText whole = decode(image_.view(), 0x60100, {.max_length = kWholeText}, codec_);
    EXPECT_EQ(whole.text, zeros);
    EXPECT_EQ(whole.byte_count, cut.byte_count);

    const fs::path po = image_.path.parent_path() / "long.po";
    // A file must also carry strings of this length through unchanged.
    ASSERT_TRUE(write_po_file(po.string(), catalog).ok);
    const PoReadResult read = read_po_file(po.string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.messages[1].msgid, zeros);
    EXPECT_EQ(read.catalog.messages[2].msgid, ff);
}

// Dictionary characters are bytes less 0x30: the bytes 19 and F9 hold the
// characters E9 and C9, which the game does not show. The msgid gives the
// reference as its bytes, so that it is written back as it was; the row text
// in the comment shows the characters, as Latin-1 in UTF-8.
TEST_F(SmallExportTest, AStringTheGameDoesNotShowIsItsBytesAndTheLineShowsIt) {
    builder_.dictionary({"Caf\xE9 \xC9t\xE9"});
    // The reference 15 01, a line break 00 and the end code 02. The size in the comment counts all
    // four bytes.
    add({0x15, 0x01, 0x00, 0x02});
    const PoCatalog catalog = export_raw();
    ASSERT_EQ(catalog.messages.size(), 1u);
    EXPECT_EQ(catalog.messages[0].msgid, "[15 01 00 02]");
    // In UTF-8 the character E9 is C3 A9 and C9 is C3 89.
    EXPECT_EQ(catalog.messages[0].extracted_comment, "Line 1: Caf\xC3\xA9 \xC3\x89t\xC3\xA9\nSize: 4 bytes");

    const fs::path po = image_.path.parent_path() / "latin.po";
    ASSERT_TRUE(write_po_file(po.string(), catalog).ok);
    const PoReadResult read = read_po_file(po.string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.messages[0].msgid, "[15 01 00 02]");
    EXPECT_EQ(read.catalog.messages[0].extracted_comment, catalog.messages[0].extracted_comment);
}

TEST_F(SmallExportTest, AControlCharacterInTheRowTextStaysOnItsLine) {
    // The byte 3A is the character 0A, a line feed, in a dictionary string: the
    // msgid holds the reference's bytes, the row text a "?".
    builder_.bytes(0x8BE3E, {0x91, 0x3A, 0x92, 0x00});
    // Less 0x30, the string's bytes 91 3A 92 are 61 0A 62: an a, a line feed and a b.
    add({0x15, 0x01, 0x02});
    const PoCatalog catalog = export_raw();
    ASSERT_EQ(catalog.messages.size(), 1u);
    EXPECT_EQ(catalog.messages[0].msgid, "[15 01 02]");
    // A real line feed here would split the row text over two lines of the comment, ahead of the
    // size line.
    EXPECT_EQ(catalog.messages[0].extracted_comment, "Line 1: a?b\nSize: 3 bytes");
    const fs::path po = image_.path.parent_path() / "control.po";
    ASSERT_TRUE(write_po_file(po.string(), catalog).ok);
    const PoReadResult read = read_po_file(po.string());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.catalog.messages[0].msgid, "[15 01 02]");
}

// A mode that is no listing is refused with an error that shows the number, even though the table
// is empty and has nothing to export.
TEST(TranslationExport, WithoutAListingThereIsNothingToExport) {
    CodecState codec;
    auto table = std::make_unique<EntryTable>();
    testing::TestImage image = testing::open_test_image(sample::ImageBuilder(0x1000).image());
    const TranslationExportResult bad_mode = export_translation_catalog(*image.image, 3, *table, codec);
    EXPECT_FALSE(bad_mode.ok);
    EXPECT_NE(bad_mode.error.find("3"), std::string::npos);
}

// What translators do with the file: concatenate, drop obsolete messages, merge
// it with a newer export. Read back, the meaning is the same.
class GettextToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!have_gettext_tools()) GTEST_SKIP() << "gettext's tools are not installed";
        image_ = testing::open_test_image(expanded_sample());
        dir_ = image_.path.parent_path();
        load_text_dictionary(image_.view(), codec_.dictionary);
        build_entry_table(image_.view(), kListingPointerTable, *table_, codec_);
    }
    // Reads the image as it is at the time of the call, with the table built in SetUp. A second
    // call after a change to a text's bytes therefore gives a newer export with the same entries
    // in the same order.
    PoCatalog export_pointers() {
        const TranslationExportResult exported =
            export_translation_catalog(*image_.image, kListingPointerTable, *table_, codec_);
        EXPECT_TRUE(exported.ok) << exported.error;
        return exported.catalog;
    }
    // The export with the first `count` messages translated (the text in
    // lower case is a good enough translation here).
    PoCatalog translated(int count) {
        PoCatalog catalog = export_pointers();
        for (int i = 0; i < count; ++i) {
            PoMessage& m = catalog.messages[static_cast<std::size_t>(i)];
            m.msgstr = "Tr: " + m.msgid;
        }
        return catalog;
    }
    // Writes the catalog, lets one tool turn in.po into out.po and returns what was read back. The
    // input comes before the extra arguments because msgmerge takes the old translation first and
    // the new template second.
    PoCatalog write_and_run(const PoCatalog& catalog, const std::string& command_start,
                            const std::string& arguments_after = "") {
        const fs::path in = dir_ / "in.po";
        const fs::path out = dir_ / "out.po";
        const fs::path log = dir_ / "tool.log";
        EXPECT_TRUE(write_po_file(in.string(), catalog).ok);
        const std::string command = command_start + " -o " + quoted(out) + " " + quoted(in) + arguments_after;
        EXPECT_EQ(run(command, log), 0) << command << "\n" << file_text(log);
        const PoReadResult read = read_po_file(out.string());
        EXPECT_TRUE(read.ok) << read.error;
        // The tool's output has to pass the same check as a file written by the export.
        EXPECT_EQ(run("msgfmt --check -o /dev/null " + quoted(out), log), 0) << file_text(log);
        return read.catalog;
    }
    // Compares what a translator relies on: context, texts, fuzzy mark and references. Header and
    // extracted comments are not compared.
    static void expect_same_meaning(const PoCatalog& got, const PoCatalog& want) {
        ASSERT_EQ(got.messages.size(), want.messages.size());
        for (std::size_t i = 0; i < got.messages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.messages[i].context, want.messages[i].context);
            EXPECT_EQ(got.messages[i].msgid, want.messages[i].msgid);
            EXPECT_EQ(got.messages[i].msgstr, want.messages[i].msgstr);
            EXPECT_EQ(got.messages[i].fuzzy, want.messages[i].fuzzy);
            EXPECT_EQ(got.messages[i].references, want.messages[i].references);
            // Stops at the first message that differs, so that one shift in the order does not
            // fill the log with failures.
            if (::testing::Test::HasFailure()) return;
        }
    }

    testing::TestImage image_;
    fs::path dir_;
    CodecState codec_;
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
};

TEST_F(GettextToolsTest, MsgcatKeepsEveryMessage) {
    // Twenty messages with a translation and the rest without, so both kinds pass through the
    // tool.
    const PoCatalog catalog = translated(20);
    expect_same_meaning(write_and_run(catalog, "msgcat"), catalog);
}

TEST_F(GettextToolsTest, MsgattribDropsOnlyTheObsolete) {
    PoCatalog catalog = translated(20);
    // The obsolete message has to go and the fuzzy one has to stay, so the option is seen to drop
    // no more than it should.
    catalog.messages[5].obsolete = true;
    catalog.messages[7].fuzzy = true;
    const PoCatalog out = write_and_run(catalog, "msgattrib --no-obsolete");
    // Erased only after the tool has run, as the file it read needed the message. The fuzzy
    // message moves from place 7 to 6 in what is expected.
    catalog.messages.erase(catalog.messages.begin() + 5);
    expect_same_meaning(out, catalog);
}

TEST_F(GettextToolsTest, MsgmergeWithANewerExportKeepsTheUnchangedTranslations) {
    const PoCatalog old_catalog = translated(20);
    // The image changes under one of the translated entries: the first
    // character of a text that starts with one becomes the next character.
    std::size_t changed = 20;
    std::int32_t offset = 0;
    std::uint8_t first = 0;
    // 20 stands for "none found yet": the search ends at the first entry that fits, and the check
    // after the loop fails if there was none.
    for (std::size_t i = 0; i < 20 && changed == 20; ++i) {
        offset = snes_to_file_offset((*table_)[static_cast<std::int32_t>(i)].snes_address);
        first = expanded_sample()[static_cast<std::size_t>(offset)];
        // The next byte must be a character as well. 8A and 8C are left out because 8B and 8D,
        // less 0x30, are 5B and 5D, the square brackets the notation uses for codes.
        if (first >= 0x50 && first < 0xAA && first != 0x8A && first != 0x8C) changed = i;
    }
    ASSERT_LT(changed, 20u) << "no translated entry starts with a character";
    // One byte replaces another, so the entry keeps its address and length and the table still
    // fits.
    image_.overwrite(offset, {static_cast<std::uint8_t>(first + 1)});
    const PoCatalog newer = export_pointers();
    // Makes sure the edit shows in the export; otherwise the merge would have nothing to tell
    // apart.
    ASSERT_NE(newer.messages[changed].msgid, old_catalog.messages[changed].msgid);

    const fs::path pot = dir_ / "newer.pot";
    ASSERT_TRUE(write_po_file(pot.string(), newer).ok);
    const PoCatalog merged = write_and_run(old_catalog, "msgmerge --quiet", " " + quoted(pot));

    // The current messages are the newer export's, in its order.
    std::vector<const PoMessage*> current;
    for (const PoMessage& m : merged.messages) {
        // msgmerge may keep messages the new template no longer has, marked obsolete; these are
        // left out before comparing. The pointers stay valid because merged is not changed after
        // this.
        if (!m.obsolete) current.push_back(&m);
    }
    ASSERT_EQ(current.size(), newer.messages.size());
    for (std::size_t i = 0; i < current.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(current[i]->context, newer.messages[i].context);
        EXPECT_EQ(current[i]->msgid, newer.messages[i].msgid);
        EXPECT_EQ(current[i]->references, newer.messages[i].references);
        // The translated messages whose text did not change keep their translation and still take
        // part.
        if (i < 20 && i != changed) {
            EXPECT_EQ(current[i]->msgstr, old_catalog.messages[i].msgstr);
            EXPECT_TRUE(takes_part(*current[i]));
        } else {
            EXPECT_FALSE(takes_part(*current[i]));  // untranslated, or fuzzy for the changed one
        }
    }
    // Twenty were translated and one of them lost its match, which leaves 19.
    EXPECT_EQ(messages_taking_part(merged).size(), 19u);
}

// The fields gettext's tools ask for, after Project-Id-Version; the dates in
// UTC, on days either side of a leap day and a year's end.
TEST(TranslationHeader, TranslationsAndTemplatesGetTheirFieldsAndDates) {
    // The second time is one minute before 1 March 2000, which must be 29 February. The last ends
    // in 59 seconds and still gives 23:59, so seconds are dropped, not rounded.
    const struct {
        std::int64_t time;
        const char* date;
    } dates[] = {{0, "1970-01-01 00:00+0000"},
                 {951868800 - 60, "2000-02-29 23:59+0000"},
                 {1700000000, "2023-11-14 22:13+0000"},
                 {1735689599, "2024-12-31 23:59+0000"}};
    for (const auto& d : dates) {
        SCOPED_TRACE(d.date);
        PoCatalog translation;
        translation.header_fields = {{"Project-Id-Version", "x"}, {"MIME-Version", "1.0"}};
        // The new fields go in behind Project-Id-Version and ahead of MIME-Version, which keeps
        // its place at the end. Translator and team are written even though they are empty.
        mark_translation_header(translation, {false, "pt_BR", d.time});
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"Project-Id-Version", "x"}, {"POT-Creation-Date", d.date}, {"PO-Revision-Date", d.date},
            {"Last-Translator", ""},     {"Language-Team", ""},         {"Language", "pt_BR"},
            {"MIME-Version", "1.0"}};
        EXPECT_EQ(translation.header_fields, fields);
        PoCatalog pot;
        pot.header_fields = {{"Project-Id-Version", "x"}};
        // A template gets only its creation date: it has no language, and no revision to date.
        mark_translation_header(pot, {true, "", d.time});
        EXPECT_EQ(pot.header_fields, (std::vector<std::pair<std::string, std::string>>{{"Project-Id-Version", "x"},
                                                                                       {"POT-Creation-Date", d.date}}));
    }
    // Two or three small letters, then at most one underscore with two capitals.
    for (const char* code : {"fr", "pt_BR", "ast", "zh_HK"}) EXPECT_TRUE(is_language_code(code)) << code;
    // Among the refusals are a hyphen for the underscore, an underscore with nothing after it, a
    // region in small letters and a third part.
    for (const char* code : {"", "f", "FR", "fr_br", "fr-FR", "fr_", "french", "fr_BR_X"}) {
        EXPECT_FALSE(is_language_code(code)) << code;
    }
}

}  // namespace
}  // namespace stonehaven
