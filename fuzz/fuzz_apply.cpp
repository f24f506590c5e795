// The write path: Apply Changes through the image layer on arbitrary images and
// texts. Whatever the image and the text, no byte outside the written entry's
// range changes, the file never grows, a refused write changes nothing, and
// what was written is exactly the text's encoding.
//
// Input: byte 0 picks the options (bit 0 prevent overwrites, bit 1 pack with
// the dictionary, bits 2-3 where the file ends: whole, inside the entry, right
// behind it, before it); bytes 1-2 the length of the entry region; then that
// region (placed at the entry's offset in a small image), then the text. The
// dictionary is a fixed one with packable strings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "fuzz/fuzz_support.h"
#include "image/rom_image.h"
#include "rom/entry_edit.h"
#include "sample/sample_image.h"

namespace sf = stonehaven::fuzz;

namespace {

constexpr std::int32_t kEntry = 0x200;
constexpr std::size_t kImageSize = 0x2400;

const std::vector<std::uint8_t>& base_image() {
    static const std::vector<std::uint8_t> image(kImageSize, 0xEE);
    return image;
}

// Loaded once from an image that holds it.
const stonehaven::TextDictionary& dictionary() {
    static const stonehaven::TextDictionary loaded = [] {
        stonehaven::sample::ImageBuilder b(0x90000, 0xFF);
        b.dictionary({"the ", "Mossbrook", "[03]", "ab"});
        const std::vector<std::uint8_t> bytes = b.image();
        stonehaven::TextDictionary d;
        stonehaven::load_text_dictionary(stonehaven::MemoryBytes(bytes), d);
        return d;
    }();
    return loaded;
}

// A file of this process's own, removed when it ends.
const std::string& scratch_path() {
    static const std::string path = "/tmp/fuzz_apply." + std::to_string(::getpid()) + ".smc";
    static const struct Remover {
        ~Remover() { std::remove(path.c_str()); }
    } remover;
    return path;
}

std::vector<std::uint8_t> read_back(const std::string& path) {
    std::vector<std::uint8_t> bytes(kImageSize + 16);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool prevent = (data[0] & 1) != 0;
    const bool compress = (data[0] & 2) != 0;
    const int end_mode = (data[0] >> 2) & 3;
    const std::size_t region = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    std::vector<std::uint8_t> image = base_image();
    std::copy(data + 3, data + 3 + std::min<std::size_t>(region, kImageSize - kEntry), image.begin() + kEntry);
    const std::string_view text(reinterpret_cast<const char*>(data + 3 + region), size - 3 - region);
    switch (end_mode) {
    case 1: image.resize(kEntry + 4); break;
    case 2: image.resize(kEntry + std::min<std::size_t>(region, kImageSize - kEntry)); break;
    case 3: image.resize(kEntry - 1); break;
    default: break;
    }
    FUZZ_CHECK(stonehaven::sample::write_image(scratch_path(), image));

    stonehaven::RomImage::OpenResult opened =
        stonehaven::RomImage::open(scratch_path(), stonehaven::ImageAccess::kWrite, false);
    FUZZ_CHECK(opened.image != nullptr);
    stonehaven::CodecState codec;
    codec.dictionary = dictionary();
    const stonehaven::TextEntry entry{0, stonehaven::file_offset_to_snes(kEntry), 0, 0};
    const stonehaven::ApplyResult result =
        stonehaven::apply_entry_text(*opened.image, entry, text, prevent, codec, "apply", compress);
    opened.image.reset();

    const std::vector<std::uint8_t> after = read_back(scratch_path());
    FUZZ_CHECK(after.size() == image.size());
    const std::string_view shown = text.substr(0, stonehaven::kEditTextCapacity);
    const std::vector<std::uint8_t> bytes = compress ? stonehaven::pack_text(shown, codec.dictionary, codec.table).bytes
                                                     : stonehaven::encode_text(shown, codec.table);
    const bool wrote = result.outcome == stonehaven::ApplyOutcome::kWritten && result.write_ok;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const bool inside = wrote && i >= static_cast<std::size_t>(kEntry) && i < kEntry + bytes.size();
        if (inside) {
            FUZZ_CHECK(after[i] == bytes[i - kEntry]);
        } else {
            FUZZ_CHECK(after[i] == image[i]);
        }
    }
    if (wrote) FUZZ_CHECK(result.written == static_cast<std::int32_t>(bytes.size()));
    return 0;
}
