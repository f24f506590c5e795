// The document's changes, each with what it reports: apply and the TPT write
// make their rows anew and leave the rest of the listing as it was built;
// every other change (a relocating apply, expansion, a patch, an import, undo
// and redo) builds the whole listing again. Also the keys that find a row
// again after such a rebuild, and the one way a row's text is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/test_image.h"
#include "document/rom_document.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using Image = std::vector<std::uint8_t>;

constexpr std::int32_t kHello = 0x60000;
constexpr std::int32_t kWorld = 0x60006;
constexpr std::int32_t kLong = 0x60100;
const std::string kLongText(200, 'L');

// Records 0 and 2 share "Hello", record 1 points at "World" right behind it,
// record 3 at a text longer than a list row shows.
Image document_image(bool expanded) {
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)");
    builder.text(kHello, "Hello").bytes(kHello + 5, {0x02});
    builder.text(kWorld, "World").bytes(kWorld + 5, {0x02});
    builder.text(kLong, kLongText).bytes(kLong + 200, {0x02});
    builder.tpt_record(0, file_offset_to_snes(kHello), 3, 4);
    builder.tpt_record(1, file_offset_to_snes(kWorld), 3, 4);
    builder.tpt_record(2, file_offset_to_snes(kHello), 5, 6);
    builder.tpt_record(3, file_offset_to_snes(kLong), 7, 8);
    if (expanded) {
        Image& image = builder.image();
        image.resize(0x400200, 0x00);
        for (std::size_t at = 0x300200 + 255; at < image.size(); at += 256) image[at] = 0x02;
    }
    return builder.image();
}

// The same image with "Jelly" where "Hello" was.
Image patched_image(bool expanded) {
    Image image = document_image(expanded);
    const Image jelly = sample::game_bytes("Jelly");
    std::copy(jelly.begin(), jelly.end(), image.begin() + kHello);
    return image;
}

struct Opened {
    testing::TestImage file;
    RomDocument document;
};

std::unique_ptr<Opened> open_document(const Image& image, Listing listing, bool prevent_overwrites = true) {
    auto opened = std::make_unique<Opened>();
    opened->file = testing::open_test_image(image);
    opened->file.image.reset();
    DocumentOptions options;
    options.prevent_overwrites = prevent_overwrites;
    opened->document.set_options(options);
    EXPECT_TRUE(opened->document.open(opened->file.path.string(), ImageAccess::kWrite).ok);
    opened->document.set_listing(listing);
    opened->document.rebuild();
    return opened;
}

// What a rebuild of the image as it is now gives: the rows a change that
// reports the whole listing must leave.
std::vector<std::string> rebuilt_rows(const std::filesystem::path& path, Listing listing) {
    RomDocument fresh;
    EXPECT_TRUE(fresh.open(path.string(), ImageAccess::kRead).ok);
    fresh.set_listing(listing);
    fresh.rebuild();
    return fresh.rows();
}

struct ChangeCase {
    const char* name;
    bool expanded;  // the image
    Listing listing;
    // What is done first (a write to undo, an option), and the change itself.
    std::function<void(RomDocument&)> before;
    std::function<DocumentChange(RomDocument&)> change;
    ChangeScope scope;
    std::vector<std::int32_t> rows;  // kRows: the rows reported
    // The row texts afterwards, and the listing they belong to.
    std::vector<std::string> texts;
    Listing listing_after;
};

void nothing_first(RomDocument&) {}

void apply_first(RomDocument& document) { ASSERT_TRUE(text_written(document.apply_text(1, "Wally[02]"))); }

void relocate_longer(RomDocument& document) {
    DocumentOptions options = document.options();
    options.relocate = true;
    document.set_options(options);
}

void expand_first(RomDocument& document) {
    ASSERT_TRUE(document.expand().ok);
    document.set_listing(Listing::kExpanded);
    document.rebuild();
}

std::string longer_hello() { return "Hello there, traveller"; }

const std::vector<std::string> kBuilt = {"Hello", "World", "Hello", kLongText.substr(0, kListRowLength)};

const ChangeCase kChanges[] = {
    {"apply in place",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.apply_text(1, "Wally[02]").change; },
     ChangeScope::kRows,
     {1},
     {"Hello", "Wally", "Hello", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    // The row Apply replaces holds the whole text; the rebuild's rows 149 characters.
    {"apply of a long text",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.apply_text(3, std::string(199, 'M') + "[02]").change; },
     ChangeScope::kRows,
     {3},
     {"Hello", "World", "Hello", std::string(199, 'M')},
     Listing::kPointerTable},
    // A longer text written over what follows: the rows it overwrote keep the
    // text they were built with, and so does row 2, which shares the entry.
    {"apply over the next text",
     false,
     Listing::kPointerTable,
     [](RomDocument& d) {
         DocumentOptions options = d.options();
         options.prevent_overwrites = false;
         d.set_options(options);
     },
     [](RomDocument& d) { return d.apply_text(0, "Hello you all[02]").change; },
     ChangeScope::kRows,
     {0},
     {"Hello you all", "World", "Hello", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    {"apply refused as too long",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.apply_text(0, longer_hello() + "[02]").change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"apply with a bracket error",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.apply_text(0, "Hi [02").change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"apply that fits, relocation on",
     true,
     Listing::kPointerTable,
     relocate_longer,
     [](RomDocument& d) { return d.apply_text(0, "Hi[02]").change; },
     ChangeScope::kRows,
     {0},
     {"Hi", "World", "Hello", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    // The moved text's records all point at it: rows 0 and 2 alike.
    {"apply that relocates",
     true,
     Listing::kPointerTable,
     relocate_longer,
     [](RomDocument& d) { return d.apply_text(0, longer_hello() + "[02]").change; },
     ChangeScope::kListing,
     {},
     {longer_hello(), "World", longer_hello(), kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    {"relocation refused without an expanded area",
     false,
     Listing::kPointerTable,
     relocate_longer,
     [](RomDocument& d) { return d.apply_text(0, longer_hello() + "[02]").change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"TPT record pointed elsewhere",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.write_tpt(2, file_offset_to_snes(kWorld), 9, 10).change; },
     ChangeScope::kRows,
     {2},
     {"Hello", "World", "World", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    {"TPT record keeping its address",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.write_tpt(2, file_offset_to_snes(kHello), 9, 10).change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"expansion",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.expand().change; },
     ChangeScope::kListing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"expansion of an expanded image",
     true,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.expand().change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"patch",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) {
         const Image patch =
             make_image_patch(PatchFormat::kBps, document_image(false), patched_image(false), false).patch;
         return d.apply_patch(patch, "apply patch jelly.bps").change;
     },
     ChangeScope::kListing,
     {},
     {"Jelly", "World", "Jelly", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    {"patch the image already holds",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) {
         const Image patch =
             make_image_patch(PatchFormat::kBps, document_image(false), document_image(false), false).patch;
         return d.apply_patch(patch, "apply patch same.bps").change;
     },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"undo",
     false,
     Listing::kPointerTable,
     apply_first,
     [](RomDocument& d) { return d.undo().change; },
     ChangeScope::kListing,
     {},
     kBuilt,
     Listing::kPointerTable},
    {"redo",
     false,
     Listing::kPointerTable,
     [](RomDocument& d) {
         apply_first(d);
         ASSERT_EQ(d.undo().status, TurnStatus::kDone);
     },
     [](RomDocument& d) { return d.redo().change; },
     ChangeScope::kListing,
     {},
     {"Hello", "Wally", "Hello", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
    {"undo with nothing to undo",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) { return d.undo().change; },
     ChangeScope::kNothing,
     {},
     kBuilt,
     Listing::kPointerTable},
    // Without the expanded area its listing is gone: the pointer table instead.
    {"undo of the expansion in the expanded listing",
     false,
     Listing::kPointerTable,
     expand_first,
     [](RomDocument& d) { return d.undo().change; },
     ChangeScope::kListing,
     {},
     kBuilt,
     Listing::kPointerTable},
#ifdef STONEHAVEN_HAVE_PO
    {"import",
     false,
     Listing::kPointerTable,
     nothing_first,
     [](RomDocument& d) {
         TranslationExportResult exported = d.export_translation();
         EXPECT_TRUE(exported.ok);
         exported.catalog.messages[1].msgstr = "Wally[02]";
         ImportPlan plan = d.plan_import(exported.catalog, "wally.po", false);
         EXPECT_TRUE(plan.writable) << plan.blocked;
         return d.import_translation(plan).change;
     },
     ChangeScope::kListing,
     {},
     {"Hello", "Wally", "Hello", kLongText.substr(0, kListRowLength)},
     Listing::kPointerTable},
#endif
};

class DocumentChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DocumentChangeTest, ReportsWhatItDidToTheListing) {
    const ChangeCase& c = GetParam();
    auto opened = open_document(document_image(c.expanded), c.listing);
    RomDocument& document = opened->document;
    c.before(document);
    const EntryTable before = document.table();
    const std::vector<std::string> rows_before = document.rows();

    const DocumentChange change = c.change(document);
    EXPECT_EQ(change.scope, c.scope);
    EXPECT_EQ(change.rows, c.rows);
    EXPECT_EQ(document.rows(), c.texts);
    EXPECT_EQ(document.listing(), c.listing_after);
    ASSERT_EQ(document.rows().size(), static_cast<std::size_t>(document.table().entry_count));
    switch (c.scope) {
    case ChangeScope::kNothing: EXPECT_EQ(document.rows(), rows_before); break;
    case ChangeScope::kRows:
        // The rows reported are what the image holds now; the rest are as built.
        for (std::int32_t row = 0; row < document.table().entry_count; ++row) {
            const bool reported = std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end();
            if (!reported) {
                EXPECT_EQ(document.rows()[std::size_t(row)], rows_before[std::size_t(row)]) << row;
            }
        }
        break;
    case ChangeScope::kListing: EXPECT_EQ(document.rows(), rebuilt_rows(opened->file.path, document.listing())); break;
    }
    // The entry table changes only with the rows (and numbers) of a TPT write,
    // or with a rebuild.
    if (c.scope != ChangeScope::kListing) {
        for (std::int32_t row = 0; row < before.entry_count; ++row) {
            const bool tpt_row = row == 2 && std::string(c.name).starts_with("TPT");
            if (tpt_row) continue;
            EXPECT_EQ(document.table()[row].snes_address, before[row].snes_address) << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, DocumentChangeTest, ::testing::ValuesIn(kChanges), [](const auto& row) {
    std::string name;
    for (const char ch : std::string(row.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
    return name;
});

// A TPT write gives the row the record's values itself.
TEST(DocumentTptTest, TheRowTakesTheRecordsValues) {
    for (const std::int32_t address : {file_offset_to_snes(kWorld), file_offset_to_snes(kHello)}) {
        auto opened = open_document(document_image(false), Listing::kPointerTable);
        ASSERT_TRUE(opened->document.write_tpt(2, address, 9, 10).ok);
        const TextEntry& entry = opened->document.table()[2];
        EXPECT_EQ(entry.snes_address, address);
        EXPECT_EQ(entry.sprite, 9);
        EXPECT_EQ(entry.movement, 10);
    }
}

// A pointer-table row is found again by its record, wherever its text moved;
// a row of another listing by its address; a key of another listing finds nothing.
TEST(DocumentRowKeyTest, FindsTheRowAgainAfterARebuild) {
    auto opened = open_document(document_image(true), Listing::kPointerTable);
    RomDocument& document = opened->document;
    const RowKey key = document.key_of(2);
    EXPECT_EQ(key.value, document.table()[2].location);
    relocate_longer(document);
    ASSERT_EQ(document.apply_text(0, longer_hello() + "[02]").outcome, RelocationOutcome::kRelocated);
    EXPECT_EQ(document.row_of(key), 2);
    EXPECT_EQ(document.table()[2].snes_address, 0xF00000);

    document.set_listing(Listing::kExpanded);
    document.rebuild();
    EXPECT_EQ(document.row_of(key), -1);
    const RowKey moved = document.key_of(0);
    EXPECT_EQ(moved.value, 0xF00000);
    const RowKey later = document.key_of(1);
    EXPECT_EQ(later.value, document.table()[1].snes_address);
    document.rebuild();
    EXPECT_EQ(document.row_of(later), 1);
    EXPECT_EQ(document.row_of(RowKey{}), -1);
}

// Undo and redo name the write they would turn, as the write history does.
TEST(DocumentHistoryTest, NamesTheWritesToUndoAndRedo) {
    auto opened = open_document(document_image(false), Listing::kPointerTable);
    RomDocument& document = opened->document;
    EXPECT_FALSE(document.undo_name());
    EXPECT_FALSE(document.redo_name());
    ASSERT_TRUE(text_written(document.apply_text(1, "Wally[02]")));
    EXPECT_EQ(document.undo_name(), "apply line 2 of the pointer table");
    ASSERT_TRUE(document.expand().ok);
    EXPECT_EQ(document.undo_name(), "expand to 4 MB");
    ASSERT_EQ(document.undo().status, TurnStatus::kDone);
    EXPECT_EQ(document.undo_name(), "apply line 2 of the pointer table");
    EXPECT_EQ(document.redo_name(), "expand to 4 MB");
    // With the history off the names stay; the turn itself says why it cannot.
    DocumentOptions options = document.options();
    options.journal = false;
    document.set_options(options);
    EXPECT_EQ(document.undo_name(), "apply line 2 of the pointer table");
    const Changed<TurnOutcome> refused = document.undo();
    EXPECT_EQ(refused.status, TurnStatus::kFailed);
    EXPECT_NE(refused.message.find("write history turned off"), std::string::npos) << refused.message;
    EXPECT_EQ(refused.change.scope, ChangeScope::kNothing);
}

// One way to make a row's text: the plain decode, cut where asked.
TEST(DocumentRowTextTest, IsCutWhereAsked) {
    auto opened = open_document(document_image(false), Listing::kPointerTable);
    RomDocument& document = opened->document;
    EXPECT_EQ(document.rows()[3], kLongText.substr(0, kListRowLength));
    EXPECT_EQ(document.row_text(3, kListRowLength), document.rows()[3]);
    EXPECT_EQ(document.row_text(3, kWholeRowText), kLongText);
    EXPECT_EQ(document.row_text(3, 3), "LLL");
    EXPECT_EQ(document.row_text(4, kWholeRowText), "");
    // The display mode decides what decode_row gives by default.
    EXPECT_EQ(document.decode_row(0).text, "Hello[02]");
    document.set_display_mode(DisplayMode::kCodesOnly);
    const RowDecode codes = document.decode_row(0);
    EXPECT_EQ(codes.text, "[78 95 9C 9C 9F 02]");
    EXPECT_EQ(codes.byte_count, 6);
}

}  // namespace
}  // namespace stonehaven
