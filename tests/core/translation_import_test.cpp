// Importing a translated catalog: which messages take part, what becomes of
// each, the one write that carries them, and files that gettext's own tools
// have been through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_layout.h"
#include "codec/text_packer.h"
#include "codec/text_wrap.h"
#include "core/test_image.h"
#include "exchange/po_file.h"
#include "exchange/translation_export.h"
#include "exchange/translation_import.h"
#include "rom/entry_table.h"
#include "rom/free_space.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both images are built once, on the first call, and kept for the whole test run, so tests share
// them by const reference. A test that needs different bytes copies them first, as the ones with
// an ImageBuilder do.
const Bytes& sample_image(bool expanded) {
    static const Bytes plain = sample::build_sample_image(false);
    static const Bytes big = sample::build_sample_image(true);
    return expanded ? big : plain;
}

// The single quotes keep a path with spaces together as one argument when the command string goes
// through the shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The shell runs the second command after the first succeeds, so status 0 means that both tools
// answered. Their output is discarded to keep it out of the test log.
bool have_gettext_tools() {
    return std::system("msgattrib --version >/dev/null 2>&1 && msgmerge --version >/dev/null 2>&1") == 0;
}

// Shared ground for the import tests: an opened image, its codec state and the entry table of the
// listing exported last. Tests rely on row i of table_ and message i of the exported catalog being
// the same entry, so a row number indexes both. The table is not refreshed by writes or by open(),
// so after either it still gives the addresses from the time of the export.
class ImportTest : public ::testing::Test {
protected:
    // Replaces the image and reloads the dictionary from it, because decoding and packing depend
    // on the dictionary held in codec_. table_ still describes the former image until
    // export_listing() or build_entry_table() runs again.
    void open(const Bytes& bytes) {
        image_ = testing::open_test_image(bytes);
        image_.writer(true);
        load_text_dictionary(image_.view(), codec_.dictionary);
    }
    void SetUp() override { open(sample_image(true)); }

    RomImage& image() { return *image_.image; }

    PoCatalog export_listing(int mode) {
        build_entry_table(image_.view(), mode, *table_, codec_);
        TranslationExportResult exported = export_translation_catalog(image(), mode, *table_, codec_);
        // A non-fatal check, since gtest's ASSERT macros return without a value and can't be used
        // in a function that returns one.
        EXPECT_TRUE(exported.ok) << exported.error;
        // Lines as a file would give them.
        for (std::size_t i = 0; i < exported.catalog.messages.size(); ++i) exported.catalog.messages[i].line = 10 + i;
        return exported.catalog;
    }

    // Plans against the image as it is now and writes nothing. The default name fr.po is what
    // later shows up in the journal text, such as "import translation fr.po (3 messages)".
    ImportPlan plan(const PoCatalog& catalog, ImportOptions options = {}) {
        if (options.file_name.empty()) options.file_name = "fr.po";
        return plan_translation_import(image(), catalog, codec_, options);
    }

    // The whole bracket text and size of the text at an address now.
    std::pair<std::string, std::int32_t> text_at(std::int32_t address) {
        // Decodes from the live image, not from table_, so it shows the effect of a write at once.
        // The byte count includes the end code: "Hi[02]" counts as 3.
        DecodedText whole = decode(image_.view(), snes_to_file_offset(address), {.max_length = kWholeText}, codec_);
        return {std::move(whole.text), whole.byte_count};
    }

    // The current address the record of a pointer key holds.
    std::int32_t record_address(std::int32_t location) {
        // Reads the pointer from the record itself, which is how a test finds a relocated text, as
        // table_ still holds the address from before the move.
        const ImageRead read = image().read(location + kTptAddressField, 4);
        EXPECT_TRUE(read.ok) << read.error;
        // A failed read is replaced by four 0xFF bytes, which combine to -1, so the comparison
        // that follows fails instead of indexing an empty vector.
        const Bytes field = read.ok ? read.bytes : Bytes(4, 0xFF);
        // The bytes are little-endian: 00 00 F0 00 gives 0xF00000. The top byte is widened to
        // unsigned before its shift, because a value of 0x80 or more shifted by 24 does not fit a
        // signed int.
        return static_cast<std::int32_t>(field[0] | (field[1] << 8) | (field[2] << 16) |
                                         (std::uint32_t(field[3]) << 24));
    }

    // Messages of the pointer listing whose text no other record shares and
    // that lies outside the expanded area, with at least `min_size` bytes.
    std::vector<std::size_t> lone_messages(const PoCatalog& catalog, std::size_t count, std::int32_t min_size = 8) {
        // Counts how many records point at each address first, since sharing can't be seen from
        // one record alone. A shared text would pull a second message into the outcome and spoil
        // tests that expect one result per row.
        std::map<std::int32_t, int> uses;
        for (std::int32_t r = 0; r < table_->entry_count; ++r) ++uses[(*table_)[r].snes_address];
        std::vector<std::size_t> found;
        // Rows come back in ascending order, so with just these messages translated, the plan's
        // message i belongs to found[i]. Several tests index p.messages that way.
        for (std::int32_t r = 0; r < table_->entry_count && found.size() < count; ++r) {
            const TextEntry& e = (*table_)[r];
            if (uses[e.snes_address] != 1 || snes_to_file_offset(e.snes_address) >= kExpandedAreaOffset) continue;
            // The minimum size leaves room for the translations a test writes in place. With the
            // default of 8, short ones such as "Hi[02]" at 3 bytes fit.
            if (text_at(e.snes_address).second < min_size) continue;
            found.push_back(static_cast<std::size_t>(r));
        }
        // Callers index the result without checking it, so a sample image with too few suitable
        // texts is reported here first.
        EXPECT_EQ(found.size(), count);
        (void)catalog;
        return found;
    }

    // Gives the first result with this context, or null when the message took no part, which is
    // how the fuzzy case is recognised. The pointer leads into the plan, so the plan must outlive
    // it.
    const ImportMessageResult* result_of(const ImportPlan& p, const std::string& context) {
        for (const ImportMessageResult& m : p.messages) {
            if (m.context == context) return &m;
        }
        return nullptr;
    }

    testing::TestImage image_;
    CodecState codec_;
    // Filled by the latest export_listing() or build_entry_table() call. Code that needs an entry
    // after another export has to copy it beforehand.
    std::unique_ptr<EntryTable> table_ = std::make_unique<EntryTable>();
};

// A negative count becomes 0, because converting it to size_t directly would ask for an enormous
// string. Each letter encodes to one byte, so the count is also a size.
std::string letters(char c, std::int32_t count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), c); }

// Takes a listing mode as its parameter, so the same round trip runs for the pointer, raw-text and
// expanded listings.
class ImportRoundTripTest : public ImportTest, public ::testing::WithParamInterface<int> {};

// The catalog goes through a real file, so escaping and line splitting in the writer and reader
// are part of what is tested. A single character altered on the way would make a msgid differ from
// the image and turn up as a change or a stale message.
TEST_P(ImportRoundTripTest, AnUntranslatedOrUnchangedFileWritesNothing) {
    PoCatalog catalog = export_listing(GetParam());
    ASSERT_FALSE(catalog.messages.empty());
    const fs::path po = image_.path.parent_path() / "listing.po";
    ASSERT_TRUE(write_po_file(po.string(), catalog).ok);
    const PoReadResult read = read_po_file(po.string());
    ASSERT_TRUE(read.ok) << read.error;
    const Bytes before = image_.bytes();

    // An exported catalog has empty msgstrs, and an empty msgstr takes no part. The plan is
    // therefore empty, with nothing writable and no warning, as the image is still the one
    // exported.
    const ImportPlan untranslated = plan(read.catalog);
    EXPECT_TRUE(untranslated.messages.empty());
    EXPECT_FALSE(untranslated.writable);
    EXPECT_TRUE(untranslated.warnings.empty());

    // Every msgstr the msgid: every entry already holds its translation.
    PoCatalog same = read.catalog;
    for (PoMessage& m : same.messages) m.msgstr = m.msgid;
    // Here the messages do take part, but each is found to match what its entry holds. A plan of
    // nothing but unchanged messages is not writable, and its reason is "nothing to write" instead
    // of a refusal.
    const ImportPlan unchanged = plan(same);
    EXPECT_EQ(unchanged.totals.taking_part, same.messages.size());
    EXPECT_EQ(unchanged.totals.unchanged, same.messages.size());
    EXPECT_FALSE(unchanged.writable);
    EXPECT_EQ(unchanged.blocked, "nothing to write");
    EXPECT_EQ(image_.bytes(), before);
}

// The expanded listing can be included because the fixture's SetUp opens the expanded sample
// image.
INSTANTIATE_TEST_SUITE_P(Listings, ImportRoundTripTest,
                         ::testing::Values(kListingPointerTable, kListingRawText, kListingExpanded));

// One catalog with a message of every kind.
struct OutcomeCase {
    const char* name;
    ImportOutcome outcome;  // with relocation on
    const char* detail;     // part of the detail, "" for none
    // 0 means that the column is not compared, either because the outcome has none or because the
    // test does not fix its value.
    std::size_t column;
};

// Gives ten messages of one catalog the ten situations listed in kOutcomeCases. Index i means the
// same case in rows_, context_ and that table, so the three must be kept in the same order.
class ImportOutcomeTest : public ImportTest {
protected:
    void SetUp() override {
        // The base SetUp has to come first: the export and the size measurements below read the
        // image it opens.
        ImportTest::SetUp();
        catalog_ = export_listing(kListingPointerTable);
        rows_ = lone_messages(catalog_, 10);
        auto& m = catalog_.messages;
        auto size = [&](std::size_t i) { return text_at((*table_)[std::int32_t(rows_[i])].snes_address).second; };
        m[rows_[0]].msgstr = "Hi[02]";                             // shorter
        // One byte is left for the end code: an old text of 12 bytes gets 11 letters and [02],
        // again 12. This is the largest translation that still fits in place.
        m[rows_[1]].msgstr = letters('a', size(1) - 1) + "[02]";   // as long as the old text
        // An old text of 12 bytes gets 32 letters and the end code, 33 bytes, so it can't stay in
        // place and has to move or be refused.
        m[rows_[2]].msgstr = letters('b', size(2) + 20) + "[02]";  // longer
        m[rows_[3]].msgstr = m[rows_[3]].msgid;                    // identical
        // The prefix makes the msgid differ from the text in the image, as though the image had
        // changed since the export. It is five characters long, which a later test uses to recover
        // the true text.
        m[rows_[4]].msgid = "Other" + m[rows_[4]].msgid;           // stale
        m[rows_[4]].msgstr = "Hm[02]";
        m[rows_[5]].msgstr = "Fuzzy[02]";  // fuzzy: takes no part
        m[rows_[5]].fuzzy = true;
        m[rows_[6]].msgstr = "Caf\xC3\xA9[02]";  // "é"
        // The bad digit is the fourth character: A, [, 1, then G. Likewise the accented letter in
        // the message above follows the three of "Caf", so both are reported at column 4.
        m[rows_[7]].msgstr = "A[1G][02]";
        m[rows_[8]].msgstr = "A[02";
        // Six characters and no end code, so the fault is reported at column 7, just past the last
        // character.
        m[rows_[9]].msgstr = "No end";
        // Keys are saved because the results are looked up by context, and a message's position in
        // the plan differs from its case number once the fuzzy one drops out.
        for (std::size_t i = 0; i < rows_.size(); ++i) context_[i] = m[rows_[i]].context;
    }

    PoCatalog catalog_;
    std::vector<std::size_t> rows_;
    std::map<std::size_t, std::string> context_;
};

// Listed in the order in which SetUp fills rows_. The outcomes assume relocation is on; without it
// the "longer" case is refused. The outcome given for "fuzzy" is not compared, since the loop
// expects no result for that message at all.
const OutcomeCase kOutcomeCases[] = {
    {"shorter", ImportOutcome::kWritten, "", 0},
    {"equal", ImportOutcome::kWritten, "", 0},
    {"longer", ImportOutcome::kRelocated, "", 0},
    {"identical", ImportOutcome::kUnchanged, "", 0},
    {"stale", ImportOutcome::kStale, "the text in the image changed since the export", 0},
    {"fuzzy", ImportOutcome::kRefused, "", 0},  // not in the report
    {"e-acute", ImportOutcome::kRefused, "column 4: ", 4},
    {"bad number", ImportOutcome::kRefused, "column 4: ", 4},
    {"unbalanced", ImportOutcome::kRefused, "column ", 0},
    {"no end code", ImportOutcome::kRefused, "column 7: ", 7},
};

// Without the partial option a refusal blocks the whole write, even though three messages could be
// written. The test checks the single outcomes, then the totals, then that a blocked plan leaves
// the image untouched.
TEST_F(ImportOutcomeTest, EachMessageGetsItsOutcomeAndOneRefusalStopsTheWrite) {
    const Bytes before = image_.bytes();
    ImportOptions options;
    options.relocate = true;
    const ImportPlan p = plan(catalog_, options);
    EXPECT_EQ(p.totals.taking_part, 9u);  // the fuzzy one takes no part
    for (std::size_t i = 0; i < std::size(kOutcomeCases); ++i) {
        const OutcomeCase& c = kOutcomeCases[i];
        SCOPED_TRACE(c.name);
        const ImportMessageResult* r = result_of(p, context_[i]);
        if (std::string(c.name) == "fuzzy") {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        // Fatal, because the pointer is dereferenced in the next checks.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outcome, c.outcome) << r->detail;
        // An empty expected detail is found at position 0 of any string, so cases without one pass
        // this check.
        EXPECT_NE(r->detail.find(c.detail), std::string::npos) << r->detail;
        if (c.column != 0) {
            EXPECT_EQ(r->column, c.column) << r->detail;
        }
        // The plan passes on the line from the catalog, which export_listing set to 10 plus the
        // row.
        EXPECT_EQ(r->line, 10 + rows_[i]);
        const std::string line = describe_import_message(*r, false);
        EXPECT_NE(line.find("line " + std::to_string(10 + rows_[i]) + ", " + context_[i]), std::string::npos) << line;
    }
    // A relocated message counts as written as well: shorter, equal and longer make 3, of which 1
    // is relocated. With 1 unchanged, 1 stale and 4 refused this adds up to the 9 that take part.
    EXPECT_EQ(p.totals.written, 3u);
    EXPECT_EQ(p.totals.relocated, 1u);
    EXPECT_EQ(p.totals.unchanged, 1u);
    EXPECT_EQ(p.totals.stale, 1u);
    EXPECT_EQ(p.totals.refused, 4u);
    EXPECT_FALSE(p.writable);
    EXPECT_NE(p.blocked.find("4 messages were refused"), std::string::npos) << p.blocked;
    // The plan is const here, so the write is given a copy. It must fail on a blocked plan and
    // change no byte.
    ImportPlan copy = p;
    EXPECT_FALSE(write_translation_import(image(), copy).ok);
    EXPECT_EQ(image_.bytes(), before);

    // Without relocation the longer text is refused too.
    const ImportPlan without = plan(catalog_);
    const ImportMessageResult* longer = result_of(without, context_[2]);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->outcome, ImportOutcome::kRefused);
    // The detail names both sizes. For an old text of 12 bytes the translation is 20 letters
    // longer plus its end code, so it would read 33 bytes against room for 12.
    EXPECT_NE(longer->detail.find("too long: " + std::to_string(longer->new_size) + " bytes, room for " +
                                  std::to_string(longer->room)),
              std::string::npos)
        << longer->detail;
}

// With partial set, the four refused messages and the stale one are left out and the rest is still
// written. The write must be a single journal group, so that one undo restores the texts and the
// changed pointer together.
TEST_F(ImportOutcomeTest, APartialImportWritesWhatPassesAsOneGroupThatOneUndoTakesBack) {
    const Bytes before = image_.bytes();
    ImportOptions options;
    options.relocate = true;
    options.partial = true;
    ImportPlan p = plan(catalog_, options);
    ASSERT_TRUE(p.writable) << p.blocked;
    const std::size_t groups_before = image().history().groups.size();
    const ImportWriteResult written = write_translation_import(image(), p);
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_EQ(image().history().groups.size(), groups_before + 1);
    const JournalGroup& g = image().history().groups.back().group;
    // The count covers what was written, the relocated text included, and not the unchanged, stale
    // or refused messages.
    EXPECT_EQ(g.what, "import translation fr.po (3 messages)");
    // The group stores each written text under its key. Later plans use this to recognise a text
    // in the image as one an earlier import put there.
    EXPECT_EQ(g.data_value(import_data_key(context_[0])), std::optional<std::string>("Hi[02]"));

    // These addresses date from the export, so they are right for texts written in place. For the
    // relocated one they give the old place, which is why it is followed through its record below.
    auto address = [&](std::size_t i) { return (*table_)[std::int32_t(rows_[i])].snes_address; };
    EXPECT_EQ(text_at(address(0)).first, "Hi[02]");
    EXPECT_EQ(text_at(address(1)).first, catalog_.messages[rows_[1]].msgstr);
    const std::int32_t moved = record_address((*table_)[std::int32_t(rows_[2])].location);
    // The address announced in the plan must be the one stored in the record; a difference would
    // leave the game pointing somewhere other than the new text.
    EXPECT_EQ(moved, result_of(p, context_[2])->new_address);
    EXPECT_GE(snes_to_file_offset(moved), kExpandedAreaOffset);
    EXPECT_EQ(text_at(moved).first, catalog_.messages[rows_[2]].msgstr);
    // These entries must still hold their old text. Case 4's msgid was given the prefix "Other",
    // so its first five characters are cut off before comparing. The decoded game text is
    // converted to UTF-8 because msgids are stored that way.
    for (const std::size_t i : {3, 4, 6, 7, 8, 9}) {
        EXPECT_EQ(game_text_to_utf8(text_at(address(i)).first),
                  i == 4 ? catalog_.messages[rows_[i]].msgid.substr(5) : catalog_.messages[rows_[i]].msgid)
            << i;
    }

    // Importing the same file again: the written ones are unchanged now.
    const ImportPlan again = plan(catalog_, options);
    // The identical message plus the three just written make 4. The image no longer holds the
    // msgids of those three, yet they are not stale, as it already holds their translations.
    EXPECT_EQ(again.totals.unchanged, 4u);
    EXPECT_EQ(again.totals.written, 0u);

    ASSERT_EQ(image().undo().status, TurnStatus::kDone);
    EXPECT_EQ(image_.bytes(), before);
}

TEST_F(ImportOutcomeTest, ACorrectedFileImportsAgainWithoutANewExport) {
    const Bytes before = image_.bytes();
    PoCatalog first = catalog_;
    // Clearing a msgstr takes the message out of the import, so none of these can block the plan.
    // What remains is shorter and equal, which are written, and identical, which is unchanged.
    for (const std::size_t i : {4, 5, 6, 7, 8, 9}) first.messages[rows_[i]].msgstr.clear();
    first.messages[rows_[2]].msgstr.clear();  // too long without relocation
    ImportPlan p = plan(first);
    ASSERT_TRUE(p.writable) << p.blocked;
    ASSERT_TRUE(write_translation_import(image(), p).ok);

    // The translator corrects the file; the msgids are still the exported ones.
    PoCatalog second = first;
    second.messages[rows_[0]].msgstr = "Ho[02]";
    second.messages[rows_[6]].msgstr = "Cafe[02]";
    // For rows 0 and 1 the image now holds the first import's text while the msgid is still the
    // exported one. The journal's record of that text keeps row 0 from being stale, so it can be
    // corrected without a new export.
    ImportPlan q = plan(second);
    EXPECT_EQ(result_of(q, context_[0])->outcome, ImportOutcome::kWritten) << result_of(q, context_[0])->detail;
    EXPECT_EQ(result_of(q, context_[1])->outcome, ImportOutcome::kUnchanged);
    EXPECT_EQ(result_of(q, context_[6])->outcome, ImportOutcome::kWritten);
    ASSERT_TRUE(q.writable) << q.blocked;
    ASSERT_TRUE(write_translation_import(image(), q).ok);
    // "Ho[02]" takes the same 3 bytes as the "Hi[02]" it replaces, so the correction fits in
    // place.
    EXPECT_EQ(text_at((*table_)[std::int32_t(rows_[0])].snes_address).first, "Ho[02]");

    // Once the imports are undone their texts no longer count as known.
    ASSERT_EQ(image().undo().status, TurnStatus::kDone);
    // Two undos, one for each import, since each wrote a group of its own.
    ASSERT_EQ(image().undo().status, TurnStatus::kDone);
    EXPECT_EQ(image_.bytes(), before);
    PoCatalog third = second;
    third.messages[rows_[0]].msgid = "Hi[02]";  // as if exported after the first import
    // The msgid is the first import's text, but the image is back to its first state and the
    // undone group no longer counts. The msgid then matches neither the image nor a known import,
    // which makes the message stale.
    const ImportPlan r = plan(third);
    EXPECT_EQ(result_of(r, context_[0])->outcome, ImportOutcome::kStale);
}

// Translations typed in a form the decoder prints differently: each still
// reads as the text it wrote when the file is imported again.
struct SpellingCase {
    const char* msgstr;     // as typed
    const char* decoded;    // as the image gives it back
    const char* corrected;  // a later correction, typed alike
    const char* corrected_decoded;
};

// The three ways the spellings differ here: two neighbouring groups are printed as one, hex digits
// are printed in capitals, and a code that has a character of its own, [50], is printed as that
// character. Each correction changes one letter and keeps the length, so it fits where the first
// text went.
const SpellingCase kSpellingCases[] = {
    {"Hi[03][00]Bye[02]", "Hi[03 00]Bye[02]", "Ho[03][00]Bye[02]", "Ho[03 00]Bye[02]"},
    {"[1c 02 01]Hi[02]", "[1C 02 01]Hi[02]", "[1c 02 01]Ho[02]", "[1C 02 01]Ho[02]"},
    {"A[50]B[02]", "A B[02]", "A[50]C[02]", "A C[02]"},
};

TEST_F(ImportTest, TranslationsInAnotherSpellingOfTheirBytesImportAgainAsUnchanged) {
    PoCatalog catalog = export_listing(kListingPointerTable);
    // The longest of these translations, "Hi[03][00]Bye[02]", takes 2 + 2 + 3 + 1 = 8 bytes, well
    // within the 16 asked for.
    const std::vector<std::size_t> rows = lone_messages(catalog, std::size(kSpellingCases), 16);
    ASSERT_EQ(rows.size(), std::size(kSpellingCases));
    auto address = [&](std::size_t i) { return (*table_)[std::int32_t(rows[i])].snes_address; };
    for (std::size_t i = 0; i < rows.size(); ++i) catalog.messages[rows[i]].msgstr = kSpellingCases[i].msgstr;

    // Writes the catalog; every message is written and reads back as `decoded`.
    auto import_all = [&](const PoCatalog& c, const char* SpellingCase::*decoded) {
        // The member pointer chooses which column of the table is the expected text, so the same
        // steps serve the first import and the correction.
        ImportPlan p = plan(c);
        // A fatal failure in a lambda leaves the lambda alone. The test goes on after it, and the
        // later checks may then fail as a consequence.
        ASSERT_TRUE(p.writable) << p.blocked;
        ASSERT_TRUE(write_translation_import(image(), p).ok);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(kSpellingCases[i].*decoded);
            // Just these messages are translated, and rows is ascending, so position i in the plan
            // is case i.
            EXPECT_EQ(p.messages[i].outcome, ImportOutcome::kWritten) << p.messages[i].detail;
            EXPECT_EQ(text_at(address(i)).first, kSpellingCases[i].*decoded);
        }
    };
    import_all(catalog, &SpellingCase::decoded);

    // The same file again: nothing to write, and nothing stale.
    const ImportPlan again = plan(catalog);
    EXPECT_FALSE(again.writable);
    // The comparison has to go by encoded bytes or by the decoder's spelling. Comparing the typed
    // msgstr with the decoded text would see "[03][00]" and "[03 00]" as different and write the
    // same bytes once more.
    EXPECT_EQ(again.totals.unchanged, rows.size());
    EXPECT_EQ(again.totals.stale, 0u);

    // A corrected file, its msgids still the exported ones, writes the corrections.
    PoCatalog corrected = catalog;
    for (std::size_t i = 0; i < rows.size(); ++i) corrected.messages[rows[i]].msgstr = kSpellingCases[i].corrected;
    import_all(corrected, &SpellingCase::corrected_decoded);
}

// A file exported before the game's "[" and "]" and the empty slot were shown
// as groups: its msgids still name their entries, and a translation that is
// the entry's text in that notation is no change.
TEST_F(ImportTest, MsgidsInTheEarlierNotationAreNotStale) {
    // now is the msgid as the export gives it today and must match a sample text exactly, because
    // the row is found by it. The translations take no more bytes than the originals: "Chut.[00 01
    // 02]" is 5 + 3 = 8 against 5 + 5 = 10 for the text it replaces.
    const struct {
        const char* now;
        const char* earlier;
        const char* msgstr;
    } cases[] = {
        {"The sign reads: [8B]North[8D] Cinder Hill  [8B]East[8D] Greywater[13 02]",
         "The sign reads: [North] Cinder Hill  [East] Greywater[13 02]",
         "Le panneau dit : [8B]Nord[8D] Colline  [8B]Est[8D] Grisonde[13 02]"},
        {"Hush.[00 15 00 01 02]", "Hush.[00][01 02]", "Chut.[00 01 02]"},
    };
    PoCatalog catalog = export_listing(kListingPointerTable);
    PoCatalog unchanged = catalog;
    std::vector<std::size_t> rows;
    for (const auto& c : cases) {
        const auto found = std::find_if(catalog.messages.begin(), catalog.messages.end(),
                                        [&](const PoMessage& m) { return m.msgid == c.now; });
        // Fatal, because the row computed from the iterator would otherwise index past the end of
        // the messages.
        ASSERT_NE(found, catalog.messages.end()) << c.now;
        const auto row = static_cast<std::size_t>(found - catalog.messages.begin());
        rows.push_back(row);
        // Two catalogs are prepared from the same old msgid. This one carries a new translation;
        // the other repeats the old notation as its msgstr, which has to be recognised as the text
        // already in the image.
        catalog.messages[row].msgid = c.earlier;
        catalog.messages[row].msgstr = c.msgstr;
        unchanged.messages[row].msgid = c.earlier;
        unchanged.messages[row].msgstr = c.earlier;
    }
    // The outcome of the message at a catalog row, found by its line.
    auto result = [&](const ImportPlan& p, std::size_t row) -> const ImportMessageResult& {
        // The line identifies a message here, as the catalog's line numbers are unique and the
        // plan passes them on.
        const auto found = std::find_if(p.messages.begin(), p.messages.end(), [&](const ImportMessageResult& r) {
            return r.line == catalog.messages[row].line;
        });
        EXPECT_NE(found, p.messages.end());
        return found == p.messages.end() ? p.messages.front() : *found;
    };
    // Planned before anything is written, so both plans meet the sample texts in their first
    // state.
    const ImportPlan same = plan(unchanged);
    for (const std::size_t row : rows) {
        EXPECT_EQ(result(same, row).outcome, ImportOutcome::kUnchanged) << result(same, row).detail;
    }

    ImportPlan p = plan(catalog);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].earlier);
        EXPECT_EQ(result(p, rows[i]).outcome, ImportOutcome::kWritten) << result(p, rows[i]).detail;
    }
    ASSERT_TRUE(p.writable) << p.blocked;
    ASSERT_TRUE(write_translation_import(image(), p).ok);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Exact equality holds because these msgstrs are already spelled the way the decoder
        // prints them.
        EXPECT_EQ(text_at(result(p, rows[i]).address).first, cases[i].msgstr);
    }
}

// Sharing texts are compared by what they encode to and not by how they are typed. Two spellings
// of the same bytes agree, and the place they share is written once.
TEST_F(ImportTest, TextsThatShareOnePlaceAgreeWhenTheirTranslationsEncodeAlike) {
    sample::ImageBuilder builder(0);
    builder.image() = sample_image(true);
    build_entry_table(image_.view(), kListingPointerTable, *table_, codec_);
    // Record 1 keeps its own sprite and movement and gets record 0's text address, so two keys now
    // lead to one text.
    builder.tpt_record(1, (*table_)[0].snes_address, (*table_)[1].sprite, (*table_)[1].movement);
    // The builder's bytes have to be opened and exported again. Until then the codec, table_ and
    // catalog belong to the image without the shared text.
    open(builder.image());
    PoCatalog catalog = export_listing(kListingPointerTable);
    // Equal msgids confirm that both records now show the same text; without this the rest would
    // test two separate entries.
    ASSERT_EQ(catalog.messages[0].msgid, catalog.messages[1].msgid);

    catalog.messages[0].msgstr = "Hi[03][00]Bye[02]";
    catalog.messages[1].msgstr = "Hi[03 00]Bye[02]";
    ImportPlan p = plan(catalog);
    ASSERT_TRUE(p.writable) << p.blocked;
    EXPECT_EQ(p.messages[0].outcome, ImportOutcome::kWritten) << p.messages[0].detail;
    EXPECT_EQ(p.messages[1].outcome, ImportOutcome::kWritten) << p.messages[1].detail;
    // Two written messages but one range, since both results stand for the same bytes.
    EXPECT_EQ(p.request.ranges.size(), 1u);
}

TEST_F(ImportTest, TextsThatShareOnePlaceAreWrittenOnceOrRefusedTogether) {
    // Record 1 points at record 0's text.
    sample::ImageBuilder builder(0);
    builder.image() = sample_image(true);
    build_entry_table(image_.view(), kListingPointerTable, *table_, codec_);
    // Copied by value, because export_listing rebuilds table_ further down.
    const TextEntry first = (*table_)[0];
    const TextEntry second = (*table_)[1];
    builder.tpt_record(1, first.snes_address, second.sprite, second.movement);
    open(builder.image());
    PoCatalog catalog = export_listing(kListingPointerTable);
    ASSERT_EQ(catalog.messages[0].msgid, catalog.messages[1].msgid);

    catalog.messages[0].msgstr = catalog.messages[1].msgstr = "Hey[02]";
    ImportPlan same = plan(catalog);
    ASSERT_TRUE(same.writable) << same.blocked;
    EXPECT_EQ(same.messages[0].outcome, ImportOutcome::kWritten);
    EXPECT_EQ(same.messages[1].outcome, ImportOutcome::kWritten);
    EXPECT_NE(same.messages[1].detail.find("the same text as line 10"), std::string::npos) << same.messages[1].detail;
    EXPECT_EQ(same.request.ranges.size(), 1u);

    // Several thousand messages for one key, all alike: a key takes one
    // message, so every one of them is refused, each naming a few others.
    PoCatalog many = catalog;
    many.messages.resize(2);
    for (int i = 0; i < 3000; ++i) {
        many.messages.push_back(catalog.messages[0]);
        many.messages.back().line = 100 + 10 * static_cast<std::size_t>(i);
    }
    ImportPlan crowd = plan(many);
    EXPECT_FALSE(crowd.writable);
    // The 3000 copies and the first message itself. The second is still written, because refusing
    // a repeated key does not spread to another key that shares its text.
    EXPECT_EQ(crowd.totals.refused, 3001u);
    EXPECT_EQ(crowd.messages[1].outcome, ImportOutcome::kWritten);  // its own key, though the same text
    EXPECT_EQ(crowd.messages[0].detail,
              "the file names this key again at lines 100, 110, 120 and 2997 more; "
              "a key takes one message");
    EXPECT_EQ(crowd.messages[2].outcome, ImportOutcome::kRefused);
    EXPECT_NE(crowd.messages[2].detail.find("again at lines 10, 110, 120 and 2997 more"), std::string::npos)
        << crowd.messages[2].detail;

    // One place can't hold two different texts, and neither message has a better claim, so both
    // are refused and each points to the other.
    catalog.messages[1].msgstr = "Ho[02]";
    const ImportPlan differ = plan(catalog);
    EXPECT_FALSE(differ.writable);
    for (const std::size_t i : {0, 1}) {
        EXPECT_EQ(differ.messages[i].outcome, ImportOutcome::kRefused);
        EXPECT_NE(differ.messages[i].detail.find("whose translation differs"), std::string::npos);
    }
    EXPECT_NE(differ.messages[0].detail.find("line 11 (" + catalog.messages[1].context + ")"), std::string::npos)
        << differ.messages[0].detail;
}

// Texts that overlap without starting at the same byte: a record that points
// into another entry's text, or a raw key over a pointer key's bytes. Writing
// either would destroy the other, so both are refused, each naming the other,
// whatever their translations, and nothing is written.
TEST_F(ImportTest, TextsThatOverlapAreBothRefused) {
    sample::ImageBuilder builder(0);
    builder.image() = sample_image(true);
    build_entry_table(image_.view(), kListingPointerTable, *table_, codec_);
    const TextEntry first = (*table_)[0];
    const TextEntry second = (*table_)[1];
    // Makes sure that the address three bytes further on is still inside the first text; a shorter
    // text would put record 1 beyond its end and there would be no overlap.
    ASSERT_GT(text_at(first.snes_address).second, 4);
    builder.tpt_record(1, first.snes_address + 3, second.sprite, second.movement);
    open(builder.image());
    const Bytes before = image_.bytes();
    // The entries needed later were copied above, since these two exports rebuild table_ one after
    // the other and leave it on the raw-text listing.
    const PoCatalog pointers = export_listing(kListingPointerTable);
    const PoCatalog raws = export_listing(kListingRawText);
    const auto raw_at = std::find_if(raws.messages.begin(), raws.messages.end(), [&](const PoMessage& m) {
        // Looks for the raw key by its parsed address, as the two listings number their rows
        // differently. It covers the same bytes as record 0, so record 1 overlaps it too.
        const TranslationKeyResult key = parse_translation_key(m.context);
        return key.ok && key.key.number == first.snes_address;
    });
    ASSERT_NE(raw_at, raws.messages.end());

    struct Case {
        const char* name;
        std::vector<PoMessage> messages;  // the two that overlap, in file order
    };
    const Case cases[] = {
        {"a record into another's text", {pointers.messages[0], pointers.messages[1]}},
        {"a pointer and a raw key", {*raw_at, pointers.messages[1]}},
    };
    for (const Case& c : cases) {
        for (const bool same : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (same ? ", alike" : ", different"));
            PoCatalog catalog = pointers;
            // Keeps the pointer catalog's header but just the two messages of the case. Their
            // lines are set afresh because they may come from different listings, whose numbering
            // overlaps.
            catalog.messages = c.messages;
            catalog.messages[0].line = 10;
            catalog.messages[1].line = 11;
            catalog.messages[0].msgstr = "Hey[02]";
            // Equal translations help when two texts start at the same byte, but not here: the
            // second starts three bytes into the first, so writing one would damage the other even
            // if both read the same.
            catalog.messages[1].msgstr = same ? "Hey[02]" : "Ho[02]";
            ImportOptions partial;
            // Partial is on to show that this refusal holds even then. With both messages refused
            // no range is left and the plan is not writable.
            partial.partial = true;
            const ImportPlan p = plan(catalog, partial);
            EXPECT_FALSE(p.writable);
            ASSERT_EQ(p.messages.size(), 2u);
            for (const std::size_t i : {0, 1}) {
                const ImportMessageResult& other = p.messages[1 - i];
                EXPECT_EQ(p.messages[i].outcome, ImportOutcome::kRefused);
                EXPECT_NE(p.messages[i].detail.find("overlaps the text of line " + std::to_string(other.line) + " (" +
                                                    other.context + ")"),
                          std::string::npos)
                    << p.messages[i].detail;
            }
            EXPECT_TRUE(p.request.ranges.empty());
        }
    }
    EXPECT_EQ(image_.bytes(), before);
}

// Relocating several texts in one plan requires each to take account of the space given to those
// before it, because none has been written yet when the next one is placed.
TEST_F(ImportTest, SeveralLongerTextsMoveInOneWrite) {
    PoCatalog catalog = export_listing(kListingPointerTable);
    const std::vector<std::size_t> rows = lone_messages(catalog, 3);
    for (const std::size_t r : rows) {
        // Old size plus 300 letters and the end code: 8 bytes become 309, too long to stay in
        // place.
        catalog.messages[r].msgstr =
            letters('c', text_at((*table_)[std::int32_t(r)].snes_address).second + 300) + "[02]";
    }
    const Bytes before = image_.bytes();
    ImportOptions options;
    options.relocate = true;
    ImportPlan p = plan(catalog, options);
    ASSERT_TRUE(p.writable) << p.blocked;
    ASSERT_TRUE(write_translation_import(image(), p).ok);
    std::vector<std::int32_t> addresses;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t a = record_address((*table_)[std::int32_t(rows[i])].location);
        EXPECT_EQ(a, p.messages[i].new_address);
        EXPECT_EQ(text_at(a).first, catalog.messages[rows[i]].msgstr);
        // Compares each new start with those already seen. The shortest of these texts is 309
        // bytes, so starts closer together than that would certainly overlap.
        for (const std::int32_t other : addresses) EXPECT_GE(std::abs(a - other), 512) << "texts overlap";
        addresses.push_back(a);
    }
    // The three texts and their three pointers belong to one group, so a single undo brings back
    // the bytes from before.
    ASSERT_EQ(image().undo().status, TurnStatus::kDone);
    EXPECT_EQ(image_.bytes(), before);

    // On an image that is not expanded there is nowhere to move them.
    open(sample_image(false));
    // A new export is needed because open() changed the image and table_ still described the
    // expanded one. The options still ask for relocation, so the refusal comes from the image and
    // not from the setting.
    PoCatalog small = export_listing(kListingPointerTable);
    const std::vector<std::size_t> one = lone_messages(small, 1);
    small.messages[one[0]].msgstr = letters('c', 300) + "[02]";
    const ImportPlan none = plan(small, options);
    ASSERT_EQ(none.messages.size(), 1u);
    EXPECT_EQ(none.messages[0].outcome, ImportOutcome::kRefused);
    EXPECT_NE(none.messages[0].detail.find("not expanded"), std::string::npos) << none.messages[0].detail;
}

// Builds a text that fits only when packed: longer than the room in plain bytes, but within it
// once dictionary strings are replaced by their codes.
TEST_F(ImportTest, CompressionMeasuresAndWritesThePackedBytes) {
    PoCatalog catalog = export_listing(kListingPointerTable);
    const std::size_t row = lone_messages(catalog, 1, 12)[0];
    // The entry's present size is the room for a text that stays in place.
    const std::int32_t room = text_at((*table_)[std::int32_t(row)].snes_address).second;
    // A long packable dictionary string, repeated past the room in plain bytes.
    std::string word;
    for (std::size_t s = 1; s < kDictionarySlots; ++s) {
        const std::string_view w = codec_.dictionary.slot(s);
        // Keeps the longest string that the packer may use; on a tie the earlier slot wins. A long
        // word gives the greatest saving for each repetition.
        if (packable_string(w) && w.size() > word.size()) word = std::string(w);
    }
    ASSERT_GE(word.size(), 4u);
    // The word is repeated until the letters alone exceed the room. With a room of 12 and a word
    // of 5 letters that takes three copies: 15 letters, and 16 bytes with the end code.
    std::string text;
    while (static_cast<std::int32_t>(text.size()) <= room) text += word;
    text += "[02]";
    // Confirms the other half of the set-up. If the packed form did not fit either, the import
    // would be refused with or without compression.
    ASSERT_LE(measure_packed_text(text, codec_.dictionary), room);
    catalog.messages[row].msgstr = text;

    EXPECT_EQ(plan(catalog).messages[0].outcome, ImportOutcome::kRefused);
    ImportOptions options;
    options.compress = true;
    ImportPlan p = plan(catalog, options);
    ASSERT_TRUE(p.writable) << p.blocked;
    // The plan must report the packed size, which is the one that decides whether the text fits.
    EXPECT_EQ(p.messages[0].new_size, measure_packed_text(text, codec_.dictionary));
    ASSERT_TRUE(write_translation_import(image(), p).ok);
    // The decoder expands dictionary codes, so the packed bytes read back as the full text.
    EXPECT_EQ(text_at((*table_)[std::int32_t(row)].snes_address).first, text);
}

// ---------------------------------------------------------------------------
// The game's window

// Translations of the default window (28 characters, 3 lines): the faults of
// each are found where they are; --strict-layout refuses the ones that have any.
TEST_F(ImportTest, TranslationsThatDoNotFitTheWindowAreFoundAndRefusedWhenStrict) {
    using F = LayoutFaultKind;
    struct Case {
        const char* name;
        std::string msgstr;
        std::vector<LayoutFault> faults;
    };
    const Case cases[] = {
        {"fits", "Short[00]lines[02]", {}},
        {"a line too wide", "Hi[00]" + letters('a', 29) + "[02]", {{F::kLineTooWide, 0, 1, 29, 28}}},
        {"a window too long", "a[00]b[00]c[00]d[02]", {{F::kTooManyLines, 0, 3, 4, 3}}},
        {"a name counts its width", "[1C 02 01]" + letters('a', 21) + "[02]", {{F::kLineTooWide, 0, 0, 29, 28}}},
    };
    PoCatalog catalog = export_listing(kListingPointerTable);
    // The longest translation here takes 2 + 1 + 29 + 1 = 33 bytes, so with at least 40 no message
    // is refused for its size and any refusal comes from the layout.
    const std::vector<std::size_t> rows = lone_messages(catalog, std::size(cases), 40);
    for (std::size_t i = 0; i < std::size(cases); ++i) catalog.messages[rows[i]].msgstr = cases[i].msgstr;
    const auto context = [&](std::size_t i) { return catalog.messages[rows[i]].context; };

    // Without strict the faults are attached to the result, but the message is still written and
    // the plan stays writable.
    const ImportPlan reported = plan(catalog);
    ImportOptions strict_options;
    strict_options.fitting.strict = true;
    const ImportPlan strict = plan(catalog, strict_options);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const ImportMessageResult* r = result_of(reported, context(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outcome, ImportOutcome::kWritten) << r->detail;
        ASSERT_EQ(r->layout_faults.size(), c.faults.size());
        for (std::size_t f = 0; f < c.faults.size(); ++f) {
            EXPECT_EQ(r->layout_faults[f].kind, c.faults[f].kind);
            EXPECT_EQ(r->layout_faults[f].window, c.faults[f].window);
            EXPECT_EQ(r->layout_faults[f].line, c.faults[f].line);
            EXPECT_EQ(r->layout_faults[f].amount, c.faults[f].amount);
            EXPECT_EQ(r->layout_faults[f].limit, c.faults[f].limit);
        }
        const ImportMessageResult* s = result_of(strict, context(i));
        ASSERT_NE(s, nullptr);
        if (c.faults.empty()) {
            EXPECT_EQ(s->outcome, ImportOutcome::kWritten) << s->detail;
        } else {
            EXPECT_EQ(s->outcome, ImportOutcome::kRefused);
            // In strict mode the refusal carries the same fault description, after the window's
            // size.
            EXPECT_EQ(s->detail,
                      "it does not fit a window of 28 characters and 3 lines: " + describe_layout_faults(c.faults));
        }
    }
    EXPECT_TRUE(reported.writable);
    EXPECT_FALSE(strict.writable);
    EXPECT_EQ(strict.totals.refused, 3u);

    // Another window: the wide line fits one of 30 characters.
    ImportOptions wide;
    // The faulty line has 29 characters, one more than the default width and one less than this
    // one.
    wide.layout.line_width = 30;
    // The temporary plan lives until the end of this full expression, so the pointer into it is
    // still valid here. Storing it for a later statement would leave it dangling.
    EXPECT_TRUE(result_of(plan(catalog, wide), context(1))->layout_faults.empty());
}

// A wrapped import writes the wrapped text, which fits, and records it as its
// own: the same file wrapped again is unchanged, and a correction of it (or
// the file without wrapping) is recognised as replacing that import's text.
TEST_F(ImportTest, AWrappedImportWritesAndRecordsTheWrappedText) {
    PoCatalog catalog = export_listing(kListingPointerTable);
    // The sentence has 65 characters and an end code, 66 bytes, so 80 leaves some space for codes
    // that wrapping may add.
    const std::size_t row = lone_messages(catalog, 1, 80)[0];
    const std::int32_t address = (*table_)[std::int32_t(row)].snes_address;
    const std::string sentence = "The lantern by the ferry has gone out, so take the long road home[02]";
    catalog.messages[row].msgstr = sentence;
    ImportOptions options;
    options.fitting.wrap = true;
    // The expected text comes from the wrapping function itself with the same layout and
    // dictionary. The test is therefore about what the import does with the wrapped text, not
    // about where the lines break.
    const std::string wrapped = wrap_bracket_text(sentence, options.layout, codec_.dictionary).text;
    // If wrapping left the sentence as it was, the remaining checks could not tell a wrapped
    // import from a plain one.
    ASSERT_NE(wrapped, sentence);

    ImportPlan p = plan(catalog, options);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].outcome, ImportOutcome::kWritten) << p.messages[0].detail;
    EXPECT_TRUE(p.messages[0].layout_faults.empty());
    EXPECT_EQ(p.messages[0].new_size, measure_text(wrapped));
    ASSERT_TRUE(write_translation_import(image(), p).ok);
    EXPECT_EQ(text_at(address).first, wrapped);
    // The journal has to store the wrapped text, which is what the image holds. With the msgstr
    // stored instead, a later plan would not recognise the image's text and would call the message
    // stale.
    EXPECT_EQ(image().history().groups.back().group.data_value(import_data_key(catalog.messages[row].context)),
              std::optional<std::string>(wrapped));

    // The comparison is made after wrapping, so the same file with the same options gives the text
    // already in place.
    EXPECT_EQ(plan(catalog, options).messages[0].outcome, ImportOutcome::kUnchanged);
    const ImportPlan unwrapped = plan(catalog);
    EXPECT_EQ(unwrapped.messages[0].outcome, ImportOutcome::kWritten) << unwrapped.messages[0].detail;
    // Unwrapped, the sentence is one line of 65 characters against a width of 28. It differs from
    // the text in the image, so it counts as a change, with its fault reported but not refused.
    EXPECT_FALSE(unwrapped.messages[0].layout_faults.empty());
    PoCatalog corrected = catalog;
    corrected.messages[row].msgstr = "The lantern by the ferry went out, so take the long road home[02]";
    EXPECT_EQ(plan(corrected, options).messages[0].outcome, ImportOutcome::kWritten);
}

// A well-formed key that leads to no entry is stale, as the image may simply have changed. A key
// that can't be read as one is refused, because then the file itself is at fault.
TEST_F(ImportTest, KeysThatNameNoEntryAreStaleAndMalformedOnesRefused) {
    open(sample_image(false));
    PoCatalog catalog;
    // The header is written by hand and names no image, which is what brings up the single warning
    // at the end.
    catalog.header_fields = {{"Content-Type", "text/plain; charset=UTF-8"}};
    auto add = [&](const char* context) {
        PoMessage m;
        m.context = context;
        m.msgid = "Hello[02]";
        m.msgstr = "Hi[02]";
        m.line = catalog.messages.size() + 1;
        catalog.messages.push_back(m);
    };
    add("pointer F8B93");  // not the start of a record
    add("raw C00001");
    add("expanded F00000");  // the image is not expanded
    // Differs from a readable key by its lowercase hex digits, and that is enough for it not to be
    // taken as a key.
    add("pointer f8b92");
    add("");
    const ImportPlan p = plan(catalog);
    ASSERT_EQ(p.messages.size(), 5u);
    for (const std::size_t i : {0, 1, 2}) EXPECT_EQ(p.messages[i].outcome, ImportOutcome::kStale) << i;
    // For an expanded key the detail gives the cause, the image's missing area, and not just that
    // the entry was not found.
    EXPECT_NE(p.messages[2].detail.find("not expanded"), std::string::npos);
    for (const std::size_t i : {3, 4}) {
        EXPECT_EQ(p.messages[i].outcome, ImportOutcome::kRefused) << i;
        EXPECT_NE(p.messages[i].detail.find("is not an entry key"), std::string::npos);
    }
    // No CRC-32 in the header: a warning only.
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("does not name the image"), std::string::npos);
}

// A checksum that differs from the header's says that something changed, not what. It therefore
// warns, while each message is judged by its own text: the untouched one is written and the
// changed one is stale.
TEST_F(ImportTest, AnImageThatChangedSinceTheExportIsAWarning) {
    PoCatalog catalog = export_listing(kListingPointerTable);
    const std::vector<std::size_t> rows = lone_messages(catalog, 2);
    // Another write changes one text after the export.
    WriteRequest other;
    // An ordinary write and not an import, so the new text is not recorded as a translation and
    // the message can't be taken for one that an import replaced.
    other.what = "apply";
    other.ranges.push_back({snes_to_file_offset((*table_)[std::int32_t(rows[1])].snes_address), encode_text("Yo[02]")});
    ASSERT_TRUE(image().write(other).ok);
    catalog.messages[rows[0]].msgstr = "Hi[02]";
    catalog.messages[rows[1]].msgstr = "Ha[02]";
    const ImportPlan p = plan(catalog);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("CRC-32"), std::string::npos);
    EXPECT_EQ(p.messages[0].outcome, ImportOutcome::kWritten);
    EXPECT_EQ(p.messages[1].outcome, ImportOutcome::kStale);
    // Unlike a refusal, a stale message does not block the others, even without the partial
    // option.
    EXPECT_TRUE(p.writable);
}

TEST_F(ImportTest, FilesThatGettextsToolsChangedStillImport) {
    if (!have_gettext_tools()) GTEST_SKIP() << "gettext's tools are not installed";
    const fs::path dir = image_.path.parent_path();
    PoCatalog catalog = export_listing(kListingPointerTable);
    const std::vector<std::size_t> rows = lone_messages(catalog, 2);
    catalog.messages[rows[0]].msgstr = "Hi[02]";
    catalog.messages[rows[1]].msgstr = "Ho[02]";
    const fs::path po = dir / "fr.po";
    ASSERT_TRUE(write_po_file(po.string(), catalog).ok);

    // The lambda returns nothing, so ASSERT is allowed in it, but a failure ends the lambda and
    // not the test.
    auto run = [&](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    auto read = [&](const fs::path& path) {
        PoReadResult r = read_po_file(path.string());
        EXPECT_TRUE(r.ok) << r.error;
        return r.catalog;
    };

    // Marked fuzzy, the messages take no part; cleared again, they do.
    run("msgattrib --set-fuzzy -o " + quoted(dir / "fuzzy.po") + " " + quoted(po));
    // The fuzzy flag alone keeps the messages out, although their translations are still in the
    // file.
    EXPECT_TRUE(plan(read(dir / "fuzzy.po")).messages.empty());
    run("msgattrib --clear-fuzzy -o " + quoted(dir / "clear.po") + " " + quoted(dir / "fuzzy.po"));
    ImportPlan cleared = plan(read(dir / "clear.po"));
    // Both messages survive a pass through the tool in each direction, which may wrap and reorder
    // the file's lines, and their keys and msgids still match the image.
    EXPECT_EQ(cleared.totals.written, 2u);

    // A newer export after one text changed: msgmerge makes that message
    // fuzzy, the other still imports.
    WriteRequest change;
    change.what = "apply";
    change.ranges.push_back(
        {snes_to_file_offset((*table_)[std::int32_t(rows[1])].snes_address), encode_text("Yo[02]")});
    ASSERT_TRUE(image().write(change).ok);
    // Exported after the change, so the new template has a different msgid under the same key for
    // the second message.
    PoCatalog newer = export_listing(kListingPointerTable);
    ASSERT_TRUE(write_po_file((dir / "newer.pot").string(), newer).ok);
    // msgmerge takes the translated file first and the new template second. It carries old
    // translations over to the new messages and marks one as fuzzy when its msgid is similar but
    // no longer equal.
    run("msgmerge --quiet -o " + quoted(dir / "merged.po") + " " + quoted(po) + " " + quoted(dir / "newer.pot"));
    ImportPlan merged = plan(read(dir / "merged.po"));
    // The second translation is either fuzzy or dropped after the merge, so it takes no part and
    // just the first remains.
    ASSERT_EQ(merged.messages.size(), 1u);
    EXPECT_EQ(merged.messages[0].outcome, ImportOutcome::kWritten);
    EXPECT_EQ(merged.messages[0].context, catalog.messages[rows[0]].context);
    ASSERT_TRUE(write_translation_import(image(), merged).ok);
}

// The team's copy: a first import written into the clean image, and the copy
// taken as its bytes alone, without the history that knows those texts (as a
// patch applied elsewhere gives it). A later file made from the clean image
// is current against the clean image only.
class OriginalImportTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // Taken before the first import, so this is the image that the catalog's header and msgids
        // describe.
        clean_ = image_.bytes();
        catalog_ = export_listing(kListingPointerTable);
        rows_ = lone_messages(catalog_, 4, 12);
        auto& m = catalog_.messages;
        for (std::size_t i = 0; i < rows_.size(); ++i) context_.push_back(m[rows_[i]].context);
        m[rows_[0]].msgstr = "Un[02]";
        // 31 bytes more than the old text with its end code, so the text must move and the
        // record's pointer changes with it.
        m[rows_[1]].msgstr = letters('b', size(1) + 30) + "[02]";  // moves into the expanded area
        m[rows_[2]].msgstr = "Deux[02]";
        ImportOptions options;
        options.relocate = true;
        ImportPlan first = plan(catalog_, options);
        ASSERT_TRUE(first.writable) << first.blocked;
        ASSERT_TRUE(write_translation_import(image(), first).ok);
        // Read from the record after the write; table_ was built on the clean image and still has
        // the old address.
        moved_ = record_address((*table_)[std::int32_t(rows_[1])].location);
        // Opening the bytes alone drops the journal, and with it the knowledge of which texts an
        // import wrote. The next line makes sure of that, since with a history the messages would
        // be recognised without an original.
        open(image_.bytes());
        ASSERT_FALSE(image().history().exists);

        // The translator's next round, on the file made from the clean image
        // (the room is the copy's: as long as the text written there).
        m[rows_[0]].msgstr = "Ux[02]";
        m[rows_[1]].msgstr = "Dos[02]";
        // Row 2 keeps its first translation on purpose, so it has to come out as unchanged, and
        // row 3 is translated for the first time.
        m[rows_[3]].msgstr = "Tres[02]";
    }

    std::int32_t size(std::size_t i) { return text_at((*table_)[std::int32_t(rows_[i])].snes_address).second; }

    ImportPlan plan_against(const PoCatalog& catalog, const Bytes& original, ImportOptions options = {}) {
        // The span only refers to the caller's bytes, so they must stay alive until the plan has
        // been made.
        options.original = std::span<const std::uint8_t>(original);
        return plan(catalog, options);
    }

    Bytes clean_;
    PoCatalog catalog_;
    std::vector<std::size_t> rows_;
    std::vector<std::string> context_;
    std::int32_t moved_ = 0;
};

// Four messages cover the cases: one replaced in place, one moved, one that already holds its
// translation and one untouched. The same file is planned without and then with the clean image,
// and the difference lies in rows 0 and 1.
TEST_F(OriginalImportTest, MessagesTheCopyChangedAreCurrentAgainstTheCleanImage) {
    const ImportPlan without = plan(catalog_);
    for (const std::size_t i : {0, 1}) {
        const ImportMessageResult* r = result_of(without, context_[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outcome, ImportOutcome::kStale) << i;
        // The flag sets this kind of stale message, whose entry exists with another text, apart
        // from a key that leads nowhere.
        EXPECT_TRUE(r->text_changed) << i;
    }
    // The entry already holds the translation, so neither a history nor an original is needed to
    // see that there is nothing to do.
    EXPECT_EQ(result_of(without, context_[2])->outcome, ImportOutcome::kUnchanged);
    EXPECT_EQ(result_of(without, context_[3])->outcome, ImportOutcome::kWritten);

    ImportPlan with = plan_against(catalog_, clean_);
    const ImportMessageResult& first = *result_of(with, context_[0]);
    EXPECT_EQ(first.outcome, ImportOutcome::kWritten) << first.detail;
    // The msgid agrees with the clean image while the copy holds something else, so the new text
    // replaces an earlier one and the result says so.
    EXPECT_TRUE(first.over_earlier);
    EXPECT_NE(describe_import_message(first, true).find(": written over an earlier text"), std::string::npos);
    // The relocated text is the key's place now: its room, at its new address.
    const ImportMessageResult& second = *result_of(with, context_[1]);
    EXPECT_EQ(second.outcome, ImportOutcome::kWritten) << second.detail;
    EXPECT_TRUE(second.over_earlier);
    EXPECT_EQ(second.address, moved_);
    // The room is that of the text standing at the new address, not the size of the entry in the
    // clean image.
    EXPECT_EQ(second.room, text_at(moved_).second);
    EXPECT_EQ(result_of(with, context_[2])->outcome, ImportOutcome::kUnchanged);
    const ImportMessageResult& fourth = *result_of(with, context_[3]);
    EXPECT_EQ(fourth.outcome, ImportOutcome::kWritten);
    // The copy still holds the msgid itself here, so no earlier translation is replaced.
    EXPECT_FALSE(fourth.over_earlier);
    // Rows 0, 1 and 3 are written and row 2 is unchanged. Of the three, rows 0 and 1 go over
    // earlier texts, which gives "3 written (2 over earlier texts)".
    EXPECT_EQ(with.totals.written, 3u);
    EXPECT_EQ(with.totals.over_earlier, 2u);
    EXPECT_TRUE(import_complete(with.totals));
    EXPECT_NE(describe_import_totals(with.totals, true).find("3 written (2 over earlier texts)"), std::string::npos)
        << describe_import_totals(with.totals, true);
    // The header names the clean image: no warning against it, one against the copy.
    EXPECT_TRUE(with.warnings.empty()) << with.warnings.front();
    ASSERT_EQ(without.warnings.size(), 1u);
    EXPECT_NE(without.warnings[0].find("the image's CRC-32"), std::string::npos);

    // A message whose msgid the clean image does not hold either stays stale.
    PoCatalog other = catalog_;
    // This msgid is in neither image, so the original can't vouch for it. Supplying an original
    // widens what counts as current, but does not turn the check off.
    other.messages[rows_[0]].msgid = "Not the clean text[02]";
    other.messages[rows_[0]].msgstr = "Cinq[02]";
    const ImportPlan other_plan = plan_against(other, clean_);
    const ImportMessageResult& stale = *result_of(other_plan, context_[0]);
    EXPECT_EQ(stale.outcome, ImportOutcome::kStale);
    EXPECT_NE(stale.detail.find("the original's entry does not hold the msgid"), std::string::npos) << stale.detail;

    ASSERT_TRUE(with.writable) << with.blocked;
    ASSERT_TRUE(write_translation_import(image(), with).ok);
    EXPECT_EQ(text_at((*table_)[std::int32_t(rows_[0])].snes_address).first, "Ux[02]");
    // Written at the moved address, which the record still points at, and not back at the entry's
    // first place.
    EXPECT_EQ(text_at(moved_).first, "Dos[02]");
}

TEST_F(OriginalImportTest, TheHeaderIsCheckedAgainstTheOriginal) {
    Bytes another = clean_;
    // One flipped bit in the title changes the checksum without touching a text. That separates
    // the two checks: the header warns, while the messages are still current and can be written.
    another[kTitleOffset] ^= 0x01;  // a title byte: no text changes
    const ImportPlan p = plan_against(catalog_, another);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("the original image's CRC-32"), std::string::npos) << p.warnings[0];
    EXPECT_EQ(result_of(p, context_[0])->outcome, ImportOutcome::kWritten);
}

// The key's place is the image's: a raw key whose address no longer starts
// an entry is stale whatever the original holds, and expanded keys need an
// original with the expanded area.
TEST_F(ImportTest, AgainstAnOriginalTheKeysPlaceIsStillTheImages) {
    // Starts from the image without the expanded area, which the last part of the test depends on.
    open(sample_image(false));
    const Bytes clean = image_.bytes();
    PoCatalog raw = export_listing(kListingRawText);
    // Two raw entries one after the other, the first ending at its end code.
    std::size_t second = 0;
    // The search starts at 1 because it looks back at row r - 1, which also leaves 0 free to mean
    // that no pair was found.
    for (std::size_t r = 1; r < raw.messages.size() && second == 0; ++r) {
        const std::int32_t before = (*table_)[std::int32_t(r - 1)].snes_address;
        const auto [text, count] = text_at(before);
        // The two entries must touch, so that the first runs on into the second once its end code
        // is gone. More than 4 bytes leaves room for "Ho[02]", which takes 3.
        if (count > 4 && before + count == (*table_)[std::int32_t(r)].snes_address) second = r;
    }
    ASSERT_NE(second, 0u);
    const std::int32_t previous = (*table_)[std::int32_t(second - 1)].snes_address;
    raw.messages[second].msgstr = "Hi[02]";
    raw.messages[second - 1].msgstr = "Ho[02]";
    // The first entry's end code becomes a character: it runs on into the second.
    WriteRequest joined;
    joined.what = "join";
    // The last byte is at start + size - 1: an entry at offset 100 with 12 bytes has its end code
    // at 111. Replacing it with a character joins the two texts.
    joined.ranges.push_back({snes_to_file_offset(previous) + text_at(previous).second - 1, {0x41}});
    ASSERT_TRUE(image().write(joined).ok);

    ImportOptions against;
    against.original = std::span<const std::uint8_t>(clean);
    const ImportPlan p = plan(raw, against);
    const ImportMessageResult& gone = *result_of(p, raw.messages[second].context);
    // The clean image still has an entry at this address, but in the image to be written it is now
    // the middle of another text. Writing there would cut into that text, so the original's
    // agreement does not help.
    EXPECT_EQ(gone.outcome, ImportOutcome::kStale);
    EXPECT_NE(gone.detail.find("no entry of the raw-text listing starts at"), std::string::npos) << gone.detail;
    const ImportMessageResult& longer = *result_of(p, raw.messages[second - 1].context);
    EXPECT_EQ(longer.outcome, ImportOutcome::kWritten) << longer.detail;
    // The first entry still starts where it did, with a longer text than its msgid. The clean
    // image confirms the msgid, so the message is written over the joined text.
    EXPECT_TRUE(longer.over_earlier);

    // The clean image is not expanded: an expanded key is refused against it.
    PoCatalog expanded;
    PoMessage m;
    m.context = "expanded F00000";
    m.msgid = "Hello[02]";
    m.msgstr = "Hi[02]";
    expanded.messages.push_back(m);
    const ImportPlan refused = plan(expanded, against);
    ASSERT_EQ(refused.messages.size(), 1u);
    // Refused and not stale: the original given can't confirm any expanded key, so the fault lies
    // in the choice of original and not in a changed text.
    EXPECT_EQ(refused.messages[0].outcome, ImportOutcome::kRefused);
    EXPECT_NE(refused.messages[0].detail.find("the original image is not expanded"), std::string::npos);
    EXPECT_EQ(plan(expanded).messages[0].outcome, ImportOutcome::kStale);  // without it, as before
}

// Several files make one plan: a key named in two of them is refused in both,
// each naming the other's line and file; the rest is one write.
TEST_F(ImportTest, SeveralFilesAreOnePlanAndAKeyBelongsToOneOfThem) {
    const PoCatalog all = export_listing(kListingPointerTable);
    const std::vector<std::size_t> rows = lone_messages(all, 3);
    PoCatalog a = all;
    PoCatalog b = all;
    // The offset makes the lines of the two files differ, so a message that names the wrong file's
    // line would be noticed.
    for (PoMessage& m : b.messages) m.line += 5000;
    a.messages[rows[0]].msgstr = "Un[02]";
    a.messages[rows[1]].msgstr = "Deux[02]";
    b.messages[rows[1]].msgstr = "Zwei[02]";
    b.messages[rows[2]].msgstr = "Drei[02]";
    b.messages[rows[2]].fuzzy = false;
    // The entries point at the catalogs, which therefore have to live until the plan is made.
    const ImportFile files[] = {{&a, "fr.po"}, {&b, "de.po"}};
    ImportOptions options;
    // The repeated key causes refusals, which would block the two good messages without this
    // option.
    options.partial = true;
    ImportPlan p = plan_translation_import(image(), files, codec_, options);
    // Two translated messages from each file, in the order of the files and then of their rows.
    // Positions 1 and 2 are the same key, once from fr.po and once from de.po.
    ASSERT_EQ(p.messages.size(), 4u);
    EXPECT_EQ(p.messages[0].file, "fr.po");
    EXPECT_EQ(p.messages[3].file, "de.po");
    EXPECT_EQ(p.messages[0].outcome, ImportOutcome::kWritten);
    EXPECT_EQ(p.messages[3].outcome, ImportOutcome::kWritten);
    for (const std::size_t i : {1, 2}) EXPECT_EQ(p.messages[i].outcome, ImportOutcome::kRefused) << i;
    EXPECT_EQ(p.messages[1].detail, "this key is named again at line " + std::to_string(p.messages[2].line) +
                                        " of de.po; a key takes one message");
    EXPECT_EQ(p.messages[2].detail, "this key is named again at line " + std::to_string(p.messages[1].line) +
                                        " of fr.po; a key takes one message");
    // rfind with position 0 can match just at the start, so this checks that the description
    // begins with the file's name.
    EXPECT_NE(describe_import_message(p.messages[2], false).rfind("de.po, line ", 0), std::string::npos);
    EXPECT_EQ(p.totals.in_file, 2 * all.messages.size());
    // Each file counts in full, though they hold the same keys, and four messages in total have a
    // translation.
    EXPECT_EQ(p.totals.untranslated, 2 * all.messages.size() - 4);
    ASSERT_TRUE(p.writable) << p.blocked;
    // The journal text names both files but counts just the two messages written, not the two
    // refused.
    EXPECT_EQ(p.request.what, "import translation fr.po, de.po (2 messages)");
    ASSERT_TRUE(write_translation_import(image(), p).ok);
    EXPECT_EQ(text_at((*table_)[std::int32_t(rows[2])].snes_address).first, "Drei[02]");
}

}  // namespace
}  // namespace stonehaven
