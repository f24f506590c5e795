// The import's checks and planning: arbitrary translations for a few entries of
// the expanded sample image, planned against the image as it is. Whatever the
// texts, the plan writes only inside the image, never a refused message, a
// text that fits no more than its room, a moved text only into the expanded
// area, and is writable only when nothing is refused or the import is partial.
//
// Input: byte 0 picks the options (bit 0 relocate, bit 1 compress, bit 2
// partial, bit 3 the msgid of the first message changed: stale, bit 4 against
// the plain sample as the original, bits 5 and 6 the last message, and the one
// before it, given the key of the first: a key named by several messages, none
// of which is ever written); the rest is up to eight translations separated by
// NUL bytes, given to the first rows of the pointer-table listing (two of them
// share one text, and a third points into that text: overlapping texts that
// start apart are never both written).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_dictionary.h"
#include "exchange/translation_export.h"
#include "exchange/translation_import.h"
#include "fuzz/fuzz_support.h"
#include "image/rom_image.h"
#include "rom/entry_table.h"
#include "rom/free_space.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace sf = stonehaven::fuzz;
using namespace stonehaven;

namespace {

constexpr std::size_t kMessages = 8;

struct Fixture {
    std::unique_ptr<RomImage> image;
    CodecState codec;
    PoCatalog catalog;  // the pointer listing, untranslated
    std::int64_t size = 0;
    // An original for imports against one: the sample without the shared
    // records and the expanded area.
    std::vector<std::uint8_t> original;
};

Fixture& fixture() {
    static Fixture* f = [] {
        auto* fx = new Fixture;
        sample::ImageBuilder b(0);
        b.image() = sample::build_sample_image(true);
        // Record 1 shares record 0's text.
        const std::uint8_t* field = b.image().data() + kTptFirstRecord + kTptAddressField;
        const auto address =
            static_cast<std::int32_t>(field[0] | (field[1] << 8) | (field[2] << 16) | (std::uint32_t(field[3]) << 24));
        b.tpt_record(1, address, 0, 0);
        // Record 2 points into that text, two bytes on.
        b.tpt_record(2, address + 2, 0, 0);
        const std::string path = "/tmp/fuzz_import." + std::to_string(::getpid()) + ".smc";
        std::vector<std::uint8_t> bytes = b.image();
        if (!sample::write_image(path, bytes)) sf::broken("cannot write the image");
        RomImage::OpenResult opened = RomImage::open(path, ImageAccess::kRead);
        if (!opened.image) sf::broken("cannot open the image");
        fx->image = std::move(opened.image);
        ::unlink(path.c_str());  // the open image keeps it
        fx->size = fx->image->size().bytes;
        load_text_dictionary(fx->image->view(), fx->codec.dictionary);
        auto table = std::make_unique<EntryTable>();
        build_entry_table(fx->image->view(), kListingPointerTable, *table, fx->codec);
        TranslationExportResult exported =
            export_translation_catalog(*fx->image, kListingPointerTable, *table, fx->codec);
        if (!exported.ok || exported.catalog.messages.size() < kMessages) sf::broken("cannot export");
        exported.catalog.messages.resize(kMessages);
        for (std::size_t i = 0; i < kMessages; ++i) exported.catalog.messages[i].line = i + 1;
        fx->catalog = std::move(exported.catalog);
        fx->original = sample::build_sample_image(false);
        return fx;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    ImportOptions options;
    options.relocate = (data[0] & 1) != 0;
    options.compress = (data[0] & 2) != 0;
    options.partial = (data[0] & 4) != 0;
    options.file_name = "fuzz.po";
    if ((data[0] & 16) != 0) options.original = std::span<const std::uint8_t>(f.original);

    PoCatalog catalog = f.catalog;
    if ((data[0] & 8) != 0) catalog.messages[0].msgid += "x";
    if ((data[0] & 32) != 0) catalog.messages[kMessages - 1].context = catalog.messages[0].context;
    if ((data[0] & 64) != 0) catalog.messages[kMessages - 2].context = catalog.messages[0].context;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < kMessages && start <= rest.size(); ++i) {
        const std::size_t end = std::min(rest.find('\0', start), rest.size());
        catalog.messages[i].msgstr = std::string(rest.substr(start, end - start));
        start = end + 1;
    }

    const ImportPlan plan = plan_translation_import(*f.image, catalog, f.codec, options);
    const std::size_t taking_part = messages_taking_part(catalog).size();
    if (plan.messages.size() != taking_part || plan.totals.taking_part != taking_part) sf::broken("message count");
    const ImportTotals& t = plan.totals;
    if (t.written + t.unchanged + t.stale + t.refused != t.taking_part) sf::broken("totals");
    if (plan.writable && t.refused > 0 && !options.partial) sf::broken("writable with a refusal");
    if (plan.writable != !plan.request.ranges.empty()) sf::broken("writable without ranges");
    for (const WriteRange& r : plan.request.ranges) {
        if (r.offset < 0 || r.offset + std::int64_t(r.bytes.size()) > f.size) sf::broken("range outside the image");
    }
    for (const ImportMessageResult& m : plan.messages) {
        if (m.outcome == ImportOutcome::kWritten && m.new_size > m.room) sf::broken("written past its room");
        if (m.outcome == ImportOutcome::kRelocated) {
            if (!options.relocate) sf::broken("relocated without relocation");
            const std::int32_t offset = snes_to_file_offset(m.new_address);
            if (offset < kExpandedAreaOffset || offset + m.new_size > kExpandedAreaEnd)
                sf::broken("moved outside the area");
        }
        if (m.outcome == ImportOutcome::kRefused && m.detail.empty()) sf::broken("a refusal without a reason");
        const bool passes = m.outcome == ImportOutcome::kWritten || m.outcome == ImportOutcome::kRelocated;
        if (m.over_earlier && (!passes || !options.original)) sf::broken("over an earlier text, yet not written");
    }
    // A key that several messages name: none of them is written, each refused.
    for (const ImportMessageResult& a : plan.messages) {
        std::size_t naming = 0;
        for (const ImportMessageResult& b : plan.messages) naming += !a.context.empty() && b.context == a.context;
        if (naming > 1 && a.outcome != ImportOutcome::kRefused) sf::broken("a repeated key not refused");
    }
    // Texts that overlap without starting at the same byte: never both written.
    for (const ImportMessageResult& a : plan.messages) {
        for (const ImportMessageResult& b : plan.messages) {
            const bool both = (a.outcome == ImportOutcome::kWritten || a.outcome == ImportOutcome::kRelocated) &&
                              (b.outcome == ImportOutcome::kWritten || b.outcome == ImportOutcome::kRelocated);
            if (both && a.address < b.address && b.address < a.address + a.room)
                sf::broken("overlapping texts written");
        }
    }
    return 0;
}
