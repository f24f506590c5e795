// The IPS and BPS readers on arbitrary patches against one small fixed image,
// and both encoders on what they made (and on the input itself as a target):
// no crash, a refusal always with a reason and nothing else, a BPS result
// always of the size and CRC-32 its patch promises, and every patch the
// encoders make applying back to the image it was made for.
//
// Input: byte 0 is a set of repairs for BPS patches (bit 0: the patch's own
// CRC-32 is written to match, bit 1: the source CRC-32 is the fixed image's),
// so that mutated patches still reach the actions; the rest is the patch.
#include <cstdint>
#include <span>
#include <vector>

#include "exchange/bps_patch.h"
#include "exchange/ips_patch.h"
#include "fuzz/fuzz_support.h"
#include "platform/crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 768 bytes: 256 of a pattern with no runs, then two expansion blocks (255
// bytes 00, then 02). make_corpus.py builds the same image for its seeds.
const Bytes& fixed_source() {
    static const Bytes source = [] {
        Bytes bytes(768);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = i < 256 ? static_cast<std::uint8_t>(i * 7 + 1) : (i % 256 == 255 ? 0x02 : 0x00);
        }
        return bytes;
    }();
    return source;
}

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Both encoders on (source, target): each patch rebuilds the target.
void check_round_trip(const Bytes& source, const Bytes& target) {
    const auto ips = stonehaven::create_ips_patch(source, target);
    FUZZ_CHECK(ips.ok);
    const auto ips_applied = stonehaven::apply_ips_patch(source, ips.patch);
    FUZZ_CHECK(ips_applied.ok);
    FUZZ_CHECK(ips_applied.target == target);

    const auto bps = stonehaven::create_bps_patch(source, target);
    FUZZ_CHECK(bps.ok);
    const auto bps_applied = stonehaven::apply_bps_patch(source, bps.patch);
    FUZZ_CHECK(bps_applied.ok);
    FUZZ_CHECK(bps_applied.target == target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t repairs = data[0];
    Bytes patch(data + 1, data + size);
    const Bytes& source = fixed_source();

    if (patch.size() >= 12) {
        const std::size_t footer = patch.size() - 12;
        if (repairs & 2) put_le32(patch, footer, stonehaven::crc32_of(source));
        if (repairs & 1) put_le32(patch, footer + 8, stonehaven::crc32_of(std::span(patch).first(footer + 8)));
    }

    const auto ips = stonehaven::apply_ips_patch(source, patch);
    FUZZ_CHECK(ips.ok == ips.error.empty());
    if (!ips.ok) FUZZ_CHECK(ips.target.empty());
    // Records reach at most 65535 bytes past the last 3-byte offset.
    FUZZ_CHECK(ips.target.size() <= std::max<std::size_t>(source.size(), 0xFFFFFF + 0xFFFF));

    const auto bps = stonehaven::apply_bps_patch(source, patch);
    const auto header = stonehaven::read_bps_header(patch);
    FUZZ_CHECK(bps.ok == bps.error.empty());
    FUZZ_CHECK(bps.ok == (bps.refusal == stonehaven::BpsRefusal::kNone));
    FUZZ_CHECK(bps.header_read == header.ok);
    if (bps.ok) {
        FUZZ_CHECK(bps.header.source_size == source.size());
        FUZZ_CHECK(bps.header.source_crc == stonehaven::crc32_of(source));
        FUZZ_CHECK(bps.target.size() == bps.header.target_size);
        FUZZ_CHECK(stonehaven::crc32_of(bps.target) == bps.header.target_crc);
        FUZZ_CHECK(bps.header.target_size <= stonehaven::kPatchTargetLimit);
    } else {
        FUZZ_CHECK(bps.target.empty());
        if (!header.ok) FUZZ_CHECK(bps.error == header.error);
    }

    // Targets of a few hundred kilobytes at most keep the runs quick.
    if (ips.ok && ips.target.size() <= 0x40000) check_round_trip(source, ips.target);
    if (bps.ok && bps.target.size() <= 0x40000) check_round_trip(source, bps.target);
    check_round_trip(source, patch);
    return 0;
}
