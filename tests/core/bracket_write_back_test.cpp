// The bracket text of every entry comes back: written back unchanged, as the
// editor writes it (with dictionary packing), it reads back as the same text in
// no more bytes than the entry had. Over every listing of the sample image and
// of images built with other seeds, which also hold the bytes and references
// the sample leaves out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/byte_source.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_packer.h"
#include "rom/entry_table.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

struct Failure {
    int listing;
    std::int32_t row;
    std::string text;
    std::string read_back;
};

TEST(BracketWriteBack, EveryEntryOfEveryListingComesBack) {
    for (const std::uint32_t seed : {sample::kSampleSeed, 0x00C0FFEEu, 0x13572468u}) {
        SCOPED_TRACE(seed);
        const std::vector<std::uint8_t> image = sample::build_sample_image(true, seed);
        const MemoryBytes source(image);
        CodecState codec;
        load_text_dictionary(source, codec.dictionary);
        const DictionaryPacker packer(codec.dictionary);
        std::vector<Failure> failures;
        int groups = 0;  // entries with a byte or reference shown as a group
        int checked = 0;
        for (const int listing : {kListingPointerTable, kListingRawText, kListingExpanded}) {
            EntryTable table;
            build_entry_table(source, listing, table, codec);
            ASSERT_GT(table.entry_count, 0);
            for (std::int32_t row = 0; row < table.entry_count; ++row) {
                const std::int32_t offset = snes_to_file_offset(table[row].snes_address);
                const DecodedText whole = decode(source, offset, {.max_length = kWholeText}, codec);
                if (whole.text.size() >= kTextBufferSize) continue;  // the edit box could not hold it
                ++checked;
                const DecodedText earlier = decode(source, offset, {.notation = BracketNotation::kEarlier}, codec);
                groups += earlier.text != whole.text;
                const PackedText packed = packer.pack(whole.text);
                const DecodedText back = decode(MemoryBytes(packed.bytes), 0, {}, codec);
                if (packed.size < 1 || packed.size > whole.byte_count || back.text != whole.text ||
                    back.byte_count != packed.size)
                    failures.push_back({listing, row, whole.text, back.text});
            }
        }
        EXPECT_GT(checked, 1000);
        EXPECT_GT(groups, 0);
        for (const Failure& f : failures) {
            ADD_FAILURE() << "listing " << f.listing << " line " << f.row + 1 << ": " << f.text << "\n  reads back as "
                          << f.read_back;
            if (&f - failures.data() == 5) break;
        }
        EXPECT_EQ(failures.size(), 0u);
    }
}

}  // namespace
}  // namespace stonehaven
