#include "exchange/ips_patch.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace stonehaven {

namespace {

constexpr std::string_view kMagic = "PATCH";
constexpr std::string_view kEof = "EOF";

// A record's header: 3-byte offset and 2-byte size. A run adds a 2-byte count
// and its byte.
constexpr std::size_t kRecordHeader = 5;
constexpr std::size_t kRunRecord = 8;
// Equal bytes between two changed stretches are taken into one record while
// that is cheaper than a second record's header.
constexpr std::size_t kGapMerge = kRecordHeader - 1;

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::uint32_t be24(ByteView bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
}

std::uint32_t be16(ByteView bytes, std::size_t at) { return std::uint32_t{bytes[at]} << 8 | bytes[at + 1]; }

bool starts_with(ByteView bytes, std::size_t at, std::string_view text) {
    if (bytes.size() < at || bytes.size() - at < text.size()) return false;
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Writes the records of a target into a patch.
class IpsWriter {
public:
    explicit IpsWriter(ByteView target) : target_(target) { patch_.assign(kMagic.begin(), kMagic.end()); }

    // The changed stretch [begin, end): literal records, with the runs inside it
    // as run records where that makes the patch shorter.
    void stretch(std::size_t begin, std::size_t end) {
        std::size_t literal = begin;
        std::size_t at = begin;
        while (at < end) {
            std::size_t run_end = at + 1;
            while (run_end < end && target_[run_end] == target_[at]) ++run_end;
            // A run record costs 8 bytes, and one more header for the literal
            // bytes after it when it splits a literal in two.
            const bool left_edge = at == literal;
            const bool right_edge = run_end == end;
            const std::size_t cost = kRunRecord - (left_edge && right_edge ? kRecordHeader : 0) +
                                     (!left_edge && !right_edge ? kRecordHeader : 0);
            if (run_end - at > cost) {
                literal_records(literal, at);
                run_records(at, run_end);
                literal = run_end;
            }
            at = run_end;
        }
        literal_records(literal, end);
    }

    std::vector<std::uint8_t> finish(std::optional<std::uint32_t> truncate) {
        patch_.insert(patch_.end(), kEof.begin(), kEof.end());
        if (truncate) put24(*truncate);
        return std::move(patch_);
    }

private:
    // Records of the target's bytes [begin, end), none longer than 65535 bytes
    // and none starting at the offset that reads as "EOF" (that one starts a
    // byte earlier, which writes the target's own byte there again).
    void literal_records(std::size_t begin, std::size_t end) {
        while (begin < end) {
            const std::size_t start = begin == kIpsEofOffset ? begin - 1 : begin;
            const std::size_t size = std::min(end - start, kIpsRecordMax);
            put24(static_cast<std::uint32_t>(start));
            put16(static_cast<std::uint32_t>(size));
            patch_.insert(patch_.end(), target_.begin() + static_cast<std::ptrdiff_t>(start),
                          target_.begin() + static_cast<std::ptrdiff_t>(start + size));
            begin = start + size;
        }
    }

    // Run records for [begin, end), all one byte.
    void run_records(std::size_t begin, std::size_t end) {
        const std::uint8_t value = target_[begin];
        while (begin < end) {
            std::size_t start = begin;
            if (start == kIpsEofOffset) {
                if (target_[start - 1] != value) {
                    // The byte before differs: a two-byte literal record from it.
                    literal_records(begin, begin + 1);
                    ++begin;
                    continue;
                }
                --start;
            }
            const std::size_t count = std::min(end - start, kIpsRecordMax);
            put24(static_cast<std::uint32_t>(start));
            put16(0);
            put16(static_cast<std::uint32_t>(count));
            patch_.push_back(value);
            begin = start + count;
        }
    }

    void put24(std::uint32_t value) {
        patch_.push_back(static_cast<std::uint8_t>(value >> 16));
        put16(value & 0xFFFF);
    }
    void put16(std::uint32_t value) {
        patch_.push_back(static_cast<std::uint8_t>(value >> 8));
        patch_.push_back(static_cast<std::uint8_t>(value));
    }

    ByteView target_;
    std::vector<std::uint8_t> patch_;
};

}  // namespace

PatchCreateResult create_ips_patch(ByteView source, ByteView target) {
    PatchCreateResult result;
    const std::size_t common = std::min(source.size(), target.size());
    // Every byte past the source's end is new and has to be written.
    const auto differs = [&](std::size_t i) { return i >= common || source[i] != target[i]; };

    std::optional<std::uint32_t> truncate;
    if (target.size() < source.size()) {
        if (target.size() >= kIpsOffsetLimit) {
            result.error = "An IPS patch cannot make an image shorter than the original when it is 16 MiB (" +
                           hex(kIpsOffsetLimit) + " bytes) or longer; this one would be " + hex(target.size()) +
                           " bytes.";
            return result;
        }
        truncate = static_cast<std::uint32_t>(target.size());
    }

    const auto beyond_reach = [&result](std::size_t at) {
        result.error = "An IPS patch cannot reach past 16 MiB: the image changes at offset " + hex(at) +
                       ", above the last offset it can write (" + hex(kIpsOffsetLimit - 1) + ").";
        return result;
    };

    IpsWriter writer(target);
    std::size_t i = 0;
    while (i < target.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        if (i >= kIpsOffsetLimit) return beyond_reach(i);
        // The stretch ends at the first gap of equal bytes too long to take in.
        const std::size_t begin = i;
        std::size_t end = i + 1;
        for (;;) {
            while (end < target.size() && differs(end)) ++end;
            std::size_t gap = end;
            while (gap < target.size() && gap - end <= kGapMerge && !differs(gap)) ++gap;
            if (gap == target.size() || gap - end > kGapMerge || gap >= kIpsOffsetLimit) break;
            end = gap;
        }
        // A changed stretch that runs on past the limit: its bytes from the
        // limit on differ (no gap is taken in there).
        if (end > kIpsOffsetLimit) return beyond_reach(kIpsOffsetLimit);
        writer.stretch(begin, end);
        i = end;
    }
    result.patch = writer.finish(truncate);
    result.ok = true;
    return result;
}

PatchApplyResult apply_ips_patch(ByteView source, ByteView patch) {
    PatchApplyResult result;
    const auto refuse = [&](std::string error) {
        result.error = std::move(error);
        result.target.clear();
        return result;
    };
    if (!starts_with(patch, 0, kMagic)) {
        return refuse("Not an IPS patch: the file does not start with \"PATCH\".");
    }
    result.target.assign(source.begin(), source.end());
    std::size_t at = kMagic.size();
    for (;;) {
        if (starts_with(patch, at, kEof)) {
            at += kEof.size();
            break;
        }
        if (patch.size() - at < kRecordHeader) {
            return refuse(at == patch.size() || patch.size() - at < kEof.size()
                              ? "The IPS patch is cut short: it ends at byte " + hex(patch.size()) +
                                    " without its \"EOF\" marker."
                              : "The IPS patch is cut short: the record at patch byte " + hex(at) +
                                    " ends inside its header.");
        }
        const std::size_t record = at;
        const std::size_t offset = be24(patch, at);
        const std::size_t size = be16(patch, at + 3);
        at += kRecordHeader;
        // Offsets are 3 bytes: a record that runs on past 16 MiB writes bytes
        // no offset can name, which no patch maker writes.
        const auto beyond_reach = [&](std::size_t count) {
            return refuse("The record at patch byte " + hex(record) + " of the IPS patch reaches past 16 MiB: its " +
                          hex(count) + " bytes from offset " + hex(offset) +
                          " end above the last offset an IPS patch can write (" + hex(kIpsOffsetLimit - 1) + ").");
        };
        if (size == 0) {
            if (patch.size() - at < 3) {
                return refuse("The IPS patch is cut short: the run record at patch byte " + hex(record) +
                              " ends inside its count and byte.");
            }
            const std::size_t count = be16(patch, at);
            const std::uint8_t value = patch[at + 2];
            at += 3;
            if (count == 0) {
                return refuse("The run record at patch byte " + hex(record) + " of the IPS patch has a count of 0.");
            }
            if (offset + count > kIpsOffsetLimit) return beyond_reach(count);
            if (result.target.size() < offset + count) result.target.resize(offset + count, 0);
            std::fill_n(result.target.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
        } else {
            if (patch.size() - at < size) {
                return refuse("The IPS patch is cut short: the record at patch byte " + hex(record) + " holds " +
                              hex(size) + " bytes, but only " + hex(patch.size() - at) + " follow.");
            }
            if (offset + size > kIpsOffsetLimit) return beyond_reach(size);
            if (result.target.size() < offset + size) result.target.resize(offset + size, 0);
            std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(at), size,
                        result.target.begin() + static_cast<std::ptrdiff_t>(offset));
            at += size;
        }
    }

    const std::size_t rest = patch.size() - at;
    if (rest == 3) {
        const std::size_t size = be24(patch, at);
        if (size > result.target.size()) {
            return refuse("The IPS patch's truncation size " + hex(size) + " at patch byte " + hex(at) +
                          " is larger than the patched image (" + hex(result.target.size()) + " bytes).");
        }
        result.target.resize(size);
    } else if (rest != 0) {
        return refuse("The IPS patch has " + hex(rest) + " bytes after its \"EOF\" marker at patch byte " +
                      hex(at - kEof.size()) + "; only a 3-byte truncation size may follow it.");
    }
    result.ok = true;
    return result;
}

}  // namespace stonehaven
