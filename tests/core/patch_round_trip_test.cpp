// IPS and BPS patches of the edits the editor makes to an image: texts written
// over entries, a TPT record, an expansion and texts in the expanded area.
// A text that grew and moved into the expanded area goes with them. Each patch,
// applied to the original, gives the edited image byte for byte, and a BPS
// patch stays small where the edit is small or repetitive.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_encoder.h"
#include "core/test_image.h"
#include "exchange/bps_patch.h"
#include "exchange/ips_patch.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/relocation.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

const std::vector<std::uint8_t>& sample_image() {
    static const std::vector<std::uint8_t> image = sample::build_sample_image();
    return image;
}

// What is done to the sample image, in this order.
struct Edits {
    bool texts = false;          // three TPT entries get shorter texts
    bool record = false;         // one TPT record gets a new address, sprite and movement
    bool expand = false;         // expanded to 0x4001FF bytes
    bool relocation = false;     // then a pointer text that grew, moved into the expanded area
    bool expanded_text = false;  // then two texts in the expanded area
};

void write_text(RomImage& image, const TextEntry& entry, const char* text, CodecState& codec) {
    const ApplyResult applied = apply_entry_text(image, entry, text, true, codec);
    ASSERT_EQ(applied.outcome, ApplyOutcome::kWritten) << text;
    ASSERT_TRUE(applied.write_ok);
}

std::vector<std::uint8_t> edited_image(const Edits& edits) {
    auto image = testing::open_test_image(sample_image());
    auto table = std::make_unique<EntryTable>();
    CodecState codec;
    load_text_dictionary(image.view(), codec.dictionary);
    build_entry_table(image.view(), kListingPointerTable, *table, codec);
    EXPECT_GT(table->entry_count, 900);
    if (edits.texts) {
        write_text(image.writer(), (*table)[3], "Hi[02]", codec);
        write_text(image.writer(), (*table)[400], "[01]Go![02]", codec);
        write_text(image.writer(), (*table)[900], "Bye[02]", codec);
    }
    if (edits.record) {
        EXPECT_TRUE(write_tpt_record(image.writer(), (*table)[10].location, 0xF00100, 463, 7).ok);
    }
    if (edits.expand) {
        const WriteOutcome expanded = image.writer().expand(expanded_rom_size, "expand to 4 MB");
        EXPECT_TRUE(expanded.ok) << expanded.error;
    }
    if (edits.relocation) {
        const std::string grown =
            "My grandmother swore the river pearl was cursed, and her grandmother before her; I swear it is "
            "only dusty, and that the well behind the mill was never haunted by anything but frogs.[02]";
        const RelocationResult moved = relocate_entry(image.writer(), *table, 5, encode_text(grown), codec);
        EXPECT_EQ(moved.outcome, RelocationOutcome::kRelocated) << moved.message;
    }
    if (edits.expanded_text && image.is_open()) {
        build_entry_table(image.view(), kListingExpanded, *table, codec);
        EXPECT_GT(table->entry_count, 300);
        write_text(image.writer(), (*table)[0], "Hi[02]", codec);
        write_text(image.writer(), (*table)[300], "[01]Far away.[02]", codec);
    }
    return image.bytes();
}

struct EditCase {
    const char* name;
    Edits edits;
    // The most bytes its BPS patch may take: the megabyte of expansion blocks
    // is a few actions, not a megabyte of stored bytes; a moved text is about
    // its own size.
    std::size_t bps_max;
    friend std::ostream& operator<<(std::ostream& os, const EditCase& c) { return os << c.name; }
};

class PatchRoundTripTest : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override {
        edited_ = edited_image(GetParam().edits);
        ASSERT_NE(edited_, sample_image());
    }
    std::vector<std::uint8_t> edited_;
};

TEST_P(PatchRoundTripTest, IpsRebuildsTheEditedImage) {
    const PatchCreateResult made = create_ips_patch(sample_image(), edited_);
    ASSERT_TRUE(made.ok) << made.error;
    const PatchApplyResult applied = apply_ips_patch(sample_image(), made.patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_TRUE(applied.target == edited_);
}

TEST_P(PatchRoundTripTest, BpsRebuildsTheEditedImageFromASmallPatch) {
    const PatchCreateResult made = create_bps_patch(sample_image(), edited_);
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_LE(made.patch.size(), GetParam().bps_max);
    const BpsApplyResult applied = apply_bps_patch(sample_image(), made.patch);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_TRUE(applied.target == edited_);
    EXPECT_EQ(applied.header.source_size, sample_image().size());
    EXPECT_EQ(applied.header.target_size, edited_.size());
}

// A patch for copies without the copier header, made on both images less their
// first 512 bytes, applied to the headered original the same way.
TEST_P(PatchRoundTripTest, PatchesForHeaderlessCopiesRebuildTheImageToo) {
    const ByteView source = without_copier_header(sample_image());
    const ByteView target = without_copier_header(edited_);
    ASSERT_EQ(source.size(), sample_image().size() - 512);

    const PatchCreateResult ips = create_ips_patch(source, target);
    ASSERT_TRUE(ips.ok) << ips.error;
    const PatchApplyResult ips_applied = apply_ips_patch(source, ips.patch);
    ASSERT_TRUE(ips_applied.ok) << ips_applied.error;
    EXPECT_TRUE(with_copier_header(sample_image(), ips_applied.target) == edited_);

    const PatchCreateResult bps = create_bps_patch(source, target);
    ASSERT_TRUE(bps.ok) << bps.error;
    const BpsApplyResult bps_applied = apply_bps_patch(source, bps.patch);
    ASSERT_TRUE(bps_applied.ok) << bps_applied.error;
    EXPECT_TRUE(with_copier_header(sample_image(), bps_applied.target) == edited_);
    // The headered image itself is not what the patch is for.
    const BpsApplyResult headered = apply_bps_patch(sample_image(), bps.patch);
    EXPECT_FALSE(headered.ok);
    EXPECT_EQ(headered.refusal, BpsRefusal::kOtherImage);
    EXPECT_EQ(copier_header_fit(sample_image().size(), headered.header.source_size),
              CopierHeaderFit::kPatchForHeaderless);
}

const EditCase kEditCases[] = {
    {"Texts", {.texts = true}, 128},
    {"TptRecord", {.record = true}, 64},
    {"Expansion", {.expand = true}, 128},
    {"ExpansionWithTexts", {.expand = true, .expanded_text = true}, 192},
    {"Everything", {.texts = true, .record = true, .expand = true, .expanded_text = true}, 256},
    {"Relocation", {.expand = true, .relocation = true}, 320},
    {"EverythingWithRelocation",
     {.texts = true, .record = true, .expand = true, .relocation = true, .expanded_text = true},
     384},
};

INSTANTIATE_TEST_SUITE_P(Edits, PatchRoundTripTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven
