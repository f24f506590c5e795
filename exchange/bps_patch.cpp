/*
 * Makes a BPS patch from two images, and builds the target image back from a source and a patch.
 * Making is one pass over the target that picks, place by place, between the source's bytes, an
 * earlier repeat and stored bytes, and writes each choice out as an action. Applying first checks
 * the header and the patch's own CRC-32, then the source's size and CRC-32, and only then runs the
 * actions into a buffer of the full target size. Both sides must move the copy cursor alike, since
 * a copy stores only its distance from where the previous one ended.
 */
#include "exchange/bps_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/crc32.h"

namespace stonehaven {

namespace {

constexpr std::string_view kMagic = "BPS1";
constexpr std::size_t kFooterSize = 12;  // three CRC-32s
// The mark, three one-byte numbers and the footer.
constexpr std::size_t kSmallestPatch = kMagic.size() + 3 + kFooterSize;

// The encoder's thresholds: equal bytes inside changed ones become a
// SourceRead from this many on, and a repeat becomes a TargetCopy from this
// length on (shorter ones cost about as much as the bytes themselves).
constexpr std::size_t kMinSourceRead = 3;
// Longer than the 8 bytes RepeatFinder hashes, so a repeat worth taking spans at least one whole
// window and can be found through the tables.
constexpr std::size_t kMinTargetCopy = 12;

// The longest result is 19 characters with its terminator ("0x" and 16 digits), so 24 cannot cut
// it.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Eight digits with leading zeros, unlike hex(): 0x1F becomes "0000001F".
std::string crc_text(std::uint32_t crc) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

// The caller must know that four bytes lie at `at`. Each byte is widened to 32 unsigned bits
// before its shift, as a byte of 0x80 or more shifted by 24 would reach the sign bit of an int.
std::uint32_t le32(ByteView bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Reads the patch's numbers, never past `end_`.
class NumberReader {
public:
    // `at` must not lie past `end`, or left() would wrap to a huge number.
    NumberReader(ByteView patch, std::size_t at, std::size_t end) : patch_(patch), at_(at), end_(end) {}

    // The number at the cursor; false with the reason when it runs past the end
    // or does not fit in 64 bits.
    bool read(std::uint64_t& value, std::string& error) {
        const std::size_t start = at_;
        std::uint64_t data = 0;
        // The worth of one unit in the current byte: 1, then 128, then 16384. The bytes 2C 81 give
        // 44, then 128 for going on to a second byte, then 1 * 128: 300.
        std::uint64_t shift = 1;
        for (;;) {
            if (at_ >= end_) {
                error = "The BPS patch is cut short: it ends inside the number at patch byte " + hex(start) + ".";
                return false;
            }
            const std::uint8_t byte = patch_[at_++];
            std::uint64_t part = 0;
            // Each step is checked because a long run of bytes without the high bit would
            // otherwise wrap round to a small, believable number.
            if (__builtin_mul_overflow(std::uint64_t{byte & 0x7Fu}, shift, &part) ||
                __builtin_add_overflow(data, part, &data)) {
                break;
            }
            if (byte & 0x80) {
                value = data;
                return true;
            }
            // Adding the new unit lets two-byte numbers start at 128, where one-byte numbers end,
            // so no value has two spellings. After the tenth byte the unit itself overflows, which
            // bounds the loop.
            if (__builtin_mul_overflow(shift, std::uint64_t{128}, &shift) ||
                __builtin_add_overflow(data, shift, &data)) {
                break;
            }
        }
        error = "The number at patch byte " + hex(start) + " of the BPS patch does not fit in 64 bits.";
        return false;
    }

    std::size_t at() const { return at_; }
    std::size_t left() const { return end_ - at_; }
    // Unchecked: callers compare `count` with left() first.
    void skip(std::size_t count) { at_ += count; }

private:
    ByteView patch_;
    std::size_t at_;
    std::size_t end_;
};

// Moves a copy cursor by the signed distance `coded` ((magnitude << 1) | sign);
// false when that would leave [0, limit].
bool move_cursor(std::uint64_t& cursor, std::uint64_t coded, std::uint64_t limit) {
    // For example, 7 is three back (magnitude 3, sign 1) and 6 is three forward.
    const std::uint64_t magnitude = coded >> 1;
    if (coded & 1) {
        if (magnitude > cursor) return false;
        cursor -= magnitude;
    } else {
        // Subtracting from the limit cannot wrap as `cursor + magnitude` could, but it needs
        // cursor <= limit on entry. The length checks around each copy in apply_bps_patch keep
        // that true for the next call.
        if (magnitude > limit - cursor) return false;
        cursor += magnitude;
    }
    return true;
}

// Builds a patch's bytes.
class BpsWriter {
public:
    void bytes(ByteView data) { patch_.insert(patch_.end(), data.begin(), data.end()); }

    // The inverse of NumberReader::read: 300 gives the low bits 0x2C and leaves 2, lowered to 1,
    // which goes out as 0x81.
    void number(std::uint64_t value) {
        for (;;) {
            const auto low = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
            if (value == 0) {
                patch_.push_back(static_cast<std::uint8_t>(0x80 | low));
                return;
            }
            patch_.push_back(low);
            // Takes off the one unit the reader adds for each further byte. The value is not zero
            // here, so this cannot wrap.
            --value;
        }
    }

    // The length must be at least 1, as it is stored less one. A TargetRead of 5 bytes is 4 << 2 |
    // 1 = 17, the single byte 0x91.
    void action(BpsAction kind, std::size_t length) {
        number(static_cast<std::uint64_t>(length - 1) << 2 | static_cast<std::uint64_t>(kind));
    }

    // Keeps the same cursor as the applying side. From cursor 0, a copy of 20 bytes from 100
    // stores 200 (100 forward) and leaves the cursor at 120; a second copy from 100 then stores 41
    // (20 back).
    void target_copy(std::size_t from, std::size_t length) {
        action(BpsAction::kTargetCopy, length);
        const bool back = from < target_cursor_;
        const std::uint64_t magnitude = back ? target_cursor_ - from : from - target_cursor_;
        number(magnitude << 1 | (back ? 1u : 0u));
        target_cursor_ = from + length;
    }

    // Low byte first, as le32 reads it.
    void crc(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) patch_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // A reference, so that the CRC-32 can be taken over the bytes so far and the finished patch
    // moved out.
    std::vector<std::uint8_t>& patch() { return patch_; }

private:
    std::vector<std::uint8_t> patch_;
    std::size_t target_cursor_ = 0;
};

// Finds earlier target bytes that the bytes at a position repeat. Two tables
// of places by the hash of their 8 bytes: the latest place of all, which finds
// runs and nearby repeats, and the latest place where the byte before differs
// (an edge), which finds repeated blocks however long the runs inside them,
// such as the expansion's 255 zeros and an end code after a text in one block.
// And a third place the caller names.
class RepeatFinder {
public:
    explicit RepeatFinder(ByteView target)
        : target_(target),
          bits_(table_bits(target.size())),
          latest_(std::size_t{1} << bits_, kEmpty),
          edges_(std::size_t{1} << bits_, kEmpty) {}

    struct Repeat {
        std::size_t from = 0;
        std::size_t length = 0;
    };

    // The longest repeat at `at` from one of the tables' places or from `also`.
    Repeat find(std::size_t at, std::size_t also) {
        // Every place before `at` may be copied from, even when its bytes run on
        // past `at`: the copy writes them before it reads them.
        for (; indexed_ < at && indexed_ + kWindow <= target_.size(); ++indexed_) {
            // Catches up on the places passed since the last call, including those a SourceRead or
            // a copy jumped over. Calls should come with a rising `at`: the tables keep one place
            // per slot, so an earlier place that was replaced cannot be found again.
            const std::size_t s = slot(indexed_);
            latest_[s] = static_cast<std::uint32_t>(indexed_);
            // With 255 zeros from 1000 on, the places 1000 to 1247 all share one window. The
            // latest place ends up at 1247, with 8 zeros left to match, while the edge stays at
            // 1000 and matches the whole run and what follows it.
            if (indexed_ == 0 || target_[indexed_ - 1] != target_[indexed_]) {
                edges_[s] = static_cast<std::uint32_t>(indexed_);
            }
        }
        // The last 7 places of the target have no full window and are left out of the tables.
        indexed_ = std::max(indexed_, at);
        Repeat best;
        const auto consider = [&](std::size_t from) {
            // `also` equals `at` on the first byte of a stretch. Compared with itself, that place
            // would match to the target's end and promise bytes that are not written yet.
            if (from >= at) return;
            std::size_t length = 0;
            while (at + length < target_.size() && target_[from + length] == target_[at + length]) ++length;
            if (length > best.length) best = {from, length};
        };
        if (at + kWindow <= target_.size()) {
            const std::size_t s = slot(at);
            // Different windows can share a slot. That costs at most a missed repeat, never a
            // wrong one, because consider() compares the bytes themselves.
            if (latest_[s] != kEmpty) consider(latest_[s]);
            if (edges_[s] != kEmpty && edges_[s] != latest_[s]) consider(edges_[s]);
        }
        consider(also);
        return best;
    }

private:
    static constexpr std::size_t kWindow = 8;
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    // About one slot per target byte, between 1 Ki and 1 Mi slots.
    static int table_bits(std::size_t size) {
        // A target of 300,000 bytes gets 19 bits (524,288 slots). Beyond 1 Mi bytes the tables
        // stop growing, and later places replace earlier ones more often.
        int bits = 10;
        while (bits < 20 && (std::size_t{1} << bits) < size) ++bits;
        return bits;
    }

    std::size_t slot(std::size_t at) const {
        std::uint64_t window = 0;
        // Copied rather than read through a pointer, since `at` need not be aligned. The caller
        // makes sure that 8 bytes lie there.
        std::memcpy(&window, target_.data() + at, kWindow);
        // The top bits of the product are the ones that every byte of the window can change.
        return static_cast<std::size_t>((window * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }

    ByteView target_;
    // Must stay declared before the two tables: members are set up in order of declaration, and
    // the tables take their size from it.
    int bits_;
    // 32 bits are enough for a place because create_bps_patch refuses targets above 64 MiB, which
    // also keeps kEmpty from being a real place.
    std::vector<std::uint32_t> latest_;
    std::vector<std::uint32_t> edges_;
    std::size_t indexed_ = 0;
};

}  // namespace

// Settles each target byte greedily, in order. Bytes that neither match the source nor begin a
// long enough repeat stay pending in `literal` until another action or the end flushes them, so a
// run of them becomes one TargetRead. SourceCopy is never written, though apply_bps_patch accepts
// it.
BpsCreateResult create_bps_patch(ByteView source, ByteView target, std::string_view metadata) {
    BpsCreateResult result;
    if (target.size() > kPatchTargetLimit) {
        result.error = "The image is " + hex(target.size()) + " bytes long, more than the " + hex(kPatchTargetLimit) +
                       " (64 MiB) a patch may make.";
        return result;
    }
    BpsWriter out;
    out.bytes(ByteView(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
    out.number(source.size());
    out.number(target.size());
    out.number(metadata.size());
    out.bytes(ByteView(reinterpret_cast<const std::uint8_t*>(metadata.data()), metadata.size()));
    BpsHeader& header = result.header;
    header.source_size = source.size();
    header.target_size = target.size();
    header.metadata = metadata;
    header.actions_offset = out.patch().size();

    RepeatFinder repeats(target);
    // No TargetRead can start at the target's end, so that offset stands for "nothing pending".
    const std::size_t none = target.size();
    std::size_t literal = none;  // where the pending TargetRead starts
    std::size_t stretch = 0;     // where the bytes that differ from the source start
    bool in_stretch = false;
    // Must run before any other action is written: an action carries no target offset, its place
    // follows from the lengths before it.
    const auto flush = [&](std::size_t at) {
        if (literal == none) return;
        out.action(BpsAction::kTargetRead, at - literal);
        out.bytes(target.subspan(literal, at - literal));
        literal = none;
    };

    std::size_t at = 0;
    while (at < target.size()) {
        if (at < source.size() && source[at] == target[at]) {
            std::size_t end = at + 1;
            const std::size_t common = std::min(source.size(), target.size());
            while (end < common && source[end] == target[end]) ++end;
            // With a TargetRead pending, one or two equal bytes are cheaper kept in it than
            // closing it and opening another. With none pending, or when the match reaches the
            // target's end, there is nothing to reopen, so even one byte is taken.
            if (literal == none || end - at >= kMinSourceRead || end == target.size()) {
                flush(at);
                out.action(BpsAction::kSourceRead, end - at);
                at = end;
                // Only a SourceRead ends a stretch; copies and stored bytes carry it on, so
                // `stretch` keeps pointing at the first changed byte.
                in_stretch = false;
                continue;
            }
        }
        if (!in_stretch) {
            stretch = at;
            in_stretch = true;
        }
        // For 100 equal new bytes at 500, with no earlier repeat, the first is stored; at 501 the
        // stretch's start then matches for 99 bytes, and one TargetCopy writes them from its own
        // output.
        const auto repeat = repeats.find(at, stretch);
        if (repeat.length >= kMinTargetCopy) {
            flush(at);
            out.target_copy(repeat.from, repeat.length);
            at += repeat.length;
            continue;
        }
        if (literal == none) literal = at;
        ++at;
    }
    flush(target.size());

    header.source_crc = crc32_of(source);
    header.target_crc = crc32_of(target);
    out.crc(header.source_crc);
    out.crc(header.target_crc);
    // Taken after the other two checksums are in place, because it covers them too;
    // read_bps_header computes it over the same bytes.
    header.patch_crc = crc32_of(out.patch());
    out.crc(header.patch_crc);
    result.patch = std::move(out.patch());
    result.ok = true;
    return result;
}

BpsHeaderResult read_bps_header(ByteView patch) {
    BpsHeaderResult result;
    // A refused result may hold a partly filled header; only `ok` says that it is complete.
    const auto refuse = [&](std::string error) {
        result.error = std::move(error);
        return result;
    };
    if (patch.size() < kMagic.size() ||
        !std::equal(kMagic.begin(), kMagic.end(), patch.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; })) {
        return refuse("Not a BPS patch: the file does not start with \"BPS1\".");
    }
    if (patch.size() < kSmallestPatch) {
        return refuse("The BPS patch is cut short: " + hex(patch.size()) + " bytes, fewer than the " +
                      hex(kSmallestPatch) + " the smallest patch has.");
    }
    const std::size_t footer = patch.size() - kFooterSize;
    BpsHeader& header = result.header;
    header.source_crc = le32(patch, footer);
    header.target_crc = le32(patch, footer + 4);
    header.patch_crc = le32(patch, footer + 8);
    // Checked before any size is decoded, so that a damaged patch is reported as damaged and not
    // by whatever its numbers happen to say.
    const std::uint32_t computed = crc32_of(patch.first(footer + 8));
    if (computed != header.patch_crc) {
        return refuse("The BPS patch is damaged or cut short: the CRC-32 at patch byte " + hex(footer + 8) + " says " +
                      crc_text(header.patch_crc) + ", its bytes give " + crc_text(computed) + ".");
    }

    // Ends at the footer, so no number can run on into the checksums.
    NumberReader numbers(patch, kMagic.size(), footer);
    std::uint64_t metadata_size = 0;
    std::string error;
    if (!numbers.read(header.source_size, error)) return refuse(error);
    const std::size_t target_at = numbers.at();
    if (!numbers.read(header.target_size, error)) return refuse(error);
    // Bounds the buffer that apply_bps_patch allocates from this size.
    if (header.target_size > kPatchTargetLimit) {
        return refuse("The BPS patch's target size at patch byte " + hex(target_at) + " is " + hex(header.target_size) +
                      " bytes, more than the " + hex(kPatchTargetLimit) + " (64 MiB) a patch may make.");
    }
    const std::size_t metadata_at = numbers.at();
    if (!numbers.read(metadata_size, error)) return refuse(error);
    if (metadata_size > numbers.left()) {
        return refuse("The BPS patch is cut short: its metadata of " + hex(metadata_size) +
                      " bytes (size at patch byte " + hex(metadata_at) + ") runs past the checksums at patch byte " +
                      hex(footer) + ".");
    }
    header.metadata.assign(reinterpret_cast<const char*>(patch.data() + numbers.at()), metadata_size);
    numbers.skip(metadata_size);
    header.actions_offset = numbers.at();
    result.ok = true;
    return result;
}

// When the header cannot be read, `header_read` stays false; refusals from the overload below come
// with the header filled in.
BpsApplyResult apply_bps_patch(ByteView source, ByteView patch) {
    BpsHeaderResult read = read_bps_header(patch);
    if (read.ok) return apply_bps_patch(source, patch, read.header);
    BpsApplyResult result;
    result.refusal = BpsRefusal::kMalformed;
    result.error = std::move(read.error);
    return result;
}

// `patch_header` must come from a successful read_bps_header on this same patch. The mark, the
// patch's CRC-32 and its smallest size are not checked again, and the footer's place and the
// target's size rely on them.
BpsApplyResult apply_bps_patch(ByteView source, ByteView patch, const BpsHeader& patch_header) {
    BpsApplyResult result;
    // Clears the target so that a refusal never hands out a half-built image.
    const auto refuse = [&](BpsRefusal kind, std::string error) {
        result.refusal = kind;
        result.error = std::move(error);
        result.target.clear();
        return result;
    };
    result.header = patch_header;
    result.header_read = true;
    const BpsHeader& header = result.header;

    const std::string other(kBpsOtherImageText);
    if (source.size() != header.source_size) {
        return refuse(BpsRefusal::kOtherImage, other + ": it was made for an image of " + hex(header.source_size) +
                                                   " bytes, and this one has " + hex(source.size()) + ".");
    }
    const std::uint32_t source_crc = crc32_of(source);
    if (source_crc != header.source_crc) {
        return refuse(BpsRefusal::kOtherImage, other + ": it was made for an image whose CRC-32 is " +
                                                   crc_text(header.source_crc) + ", and this one's is " +
                                                   crc_text(source_crc) + ".");
    }

    const std::size_t footer = patch.size() - kFooterSize;
    const std::size_t target_size = header.target_size;
    // Sized once and not resized while actions run, so the raw pointer stays valid.
    result.target.assign(target_size, 0);
    std::uint8_t* const target = result.target.data();
    std::size_t written = 0;
    // Only the copies move these cursors; SourceRead and TargetRead leave them alone.
    std::uint64_t source_cursor = 0;
    std::uint64_t target_cursor = 0;
    NumberReader numbers(patch, header.actions_offset, footer);
    std::string error;
    while (numbers.left() > 0) {
        const std::size_t action_at = numbers.at();
        // Only a refusal names the action's place.
        const auto where = [action_at] { return " at patch byte " + hex(action_at); };
        std::uint64_t code = 0;
        if (!numbers.read(code, error)) return refuse(BpsRefusal::kMalformed, error);
        // Two bits can hold only the four kinds, so the switch needs no default.
        const auto kind = static_cast<BpsAction>(code & 3);
        const std::uint64_t length = (code >> 2) + 1;
        // Holds for all four kinds: `written` never passes `target_size`, so the subtraction
        // cannot wrap and every write below fits.
        if (length > target_size - written) {
            return refuse(BpsRefusal::kMalformed, "The BPS patch's action" + where() + " writes " + hex(length) +
                                                      " bytes at target offset " + hex(written) +
                                                      ", past the end of the " + hex(target_size) + "-byte target.");
        }
        switch (kind) {
        case BpsAction::kSourceRead:
            // The length is compared first so that the subtraction cannot wrap. With a 100-byte
            // source, 20 bytes at offset 90 are refused, as 90 > 80.
            if (length > source.size() || written > source.size() - length) {
                return refuse(BpsRefusal::kMalformed, "The BPS patch's SourceRead" + where() + " reads " + hex(length) +
                                                          " bytes at offset " + hex(written) +
                                                          ", past the end of the source.");
            }
            std::copy_n(source.data() + written, length, target + written);
            break;
        case BpsAction::kTargetRead:
            if (length > numbers.left()) {
                return refuse(BpsRefusal::kMalformed, "The BPS patch is cut short: the TargetRead" + where() +
                                                          " holds " + hex(length) + " bytes, but only " +
                                                          hex(numbers.left()) + " come before the checksums.");
            }
            std::copy_n(patch.data() + numbers.at(), length, target + written);
            numbers.skip(length);
            break;
        case BpsAction::kSourceCopy: {
            std::uint64_t distance = 0;
            if (!numbers.read(distance, error)) return refuse(BpsRefusal::kMalformed, error);
            // The move leaves the cursor within the source, which makes the second subtraction
            // valid.
            if (!move_cursor(source_cursor, distance, source.size()) || length > source.size() - source_cursor) {
                return refuse(BpsRefusal::kMalformed,
                              "The BPS patch's SourceCopy" + where() + " reads outside the source.");
            }
            std::copy_n(source.data() + source_cursor, length, target + written);
            source_cursor += length;
            break;
        }
        case BpsAction::kTargetCopy: {
            std::uint64_t distance = 0;
            if (!numbers.read(distance, error)) return refuse(BpsRefusal::kMalformed, error);
            // Only bytes already written may be read; the copy goes one byte at
            // a time, so it may read what it has itself just written.
            if (!move_cursor(target_cursor, distance, written) || target_cursor >= written) {
                return refuse(BpsRefusal::kMalformed,
                              "The BPS patch's TargetCopy" + where() + " reads target bytes not yet written.");
            }
            // With "ABAB" written, the cursor at 2 and a length of 5, this appends "ABABA",
            // reading its own output from the third byte on. A block copy does not promise that
            // for overlapping ranges.
            for (std::uint64_t i = 0; i < length; ++i) target[written + i] = target[target_cursor + i];
            target_cursor += length;
            break;
        }
        }
        written += length;
    }
    // Too many bytes were refused action by action; too few show only here, where the rest of the
    // buffer is still zeros.
    if (written != target_size) {
        return refuse(BpsRefusal::kMalformed, "The BPS patch's actions end after " + hex(written) + " of the " +
                                                  hex(target_size) + " target bytes.");
    }
    const std::uint32_t target_crc = crc32_of(result.target);
    if (target_crc != header.target_crc) {
        return refuse(BpsRefusal::kWrongTarget, "The patched image's CRC-32 is " + crc_text(target_crc) + ", not the " +
                                                    crc_text(header.target_crc) +
                                                    " the patch promises; nothing was changed.");
    }
    result.ok = true;
    return result;
}

}  // namespace stonehaven
