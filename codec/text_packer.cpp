#include "codec/text_packer.h"

#include <limits>
#include <string>

#include "codec/byte_source.h"
#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"

namespace stonehaven {

namespace {

// A reference is two bytes, so only a string of three characters or more can
// save one; a shorter one at best ties with its plain characters, and ties go
// to the plain characters. Leaving those out of the index changes no result.
constexpr std::size_t kShortestWorthwhile = 3;

// The cost of a way to write a run's first characters: bytes first, references
// second, as one number so that one comparison orders both.
constexpr std::uint64_t kByte = std::uint64_t{1} << 32;  // above any count of references
constexpr std::uint64_t kReference = 1;
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

std::size_t root_index(char c) { return static_cast<unsigned char>(c); }

}  // namespace

// The parse of one run: per position, the cheapest way found so far to write
// the characters before it, and the last token of that way.
struct DictionaryPacker::Scratch {
    std::vector<std::uint64_t> cost;
    std::vector<std::int16_t> slot;    // the last token's slot, -1 for a plain character
    std::vector<std::uint8_t> length;  // the last token's number of characters
};

bool packable_string(std::string_view s, const CharacterTable& table) { return table.string_shows_as_characters(s); }

DictionaryPacker::DictionaryPacker(const TextDictionary& dictionary, const CharacterTable& table)
    : check_codec_(std::make_shared<CodecState>()) {
    check_codec_->dictionary = dictionary;
    check_codec_->table = table;
    roots_.fill(-1);
    auto add_node = [&](char c) {
        nodes_.push_back(Node{});
        nodes_.back().c = c;
        return static_cast<std::int32_t>(nodes_.size() - 1);
    };
    // Slot 0 is the empty string and never a candidate. Where two slots hold the
    // same string, the lower one is used.
    for (std::size_t index = 1; index < kDictionarySlots; ++index) {
        const std::string_view stored = dictionary.slot(index);
        if (stored.size() < kShortestWorthwhile || !packable_string(stored, table)) continue;
        // Matched against the text's characters, as the decoder shows them.
        const std::string s = table.text_of_string(stored);
        std::int32_t& root = roots_[root_index(s[0])];
        if (root < 0) root = add_node(s[0]);
        std::int32_t node = root;
        for (std::size_t k = 1; k < s.size(); ++k) {
            std::int32_t next = child(node, s[k]);
            if (next < 0) {
                next = add_node(s[k]);
                nodes_[static_cast<std::size_t>(next)].next_sibling =
                    nodes_[static_cast<std::size_t>(node)].first_child;
                nodes_[static_cast<std::size_t>(node)].first_child = next;
            }
            node = next;
        }
        Node& end = nodes_[static_cast<std::size_t>(node)];
        if (end.slot < 0) end.slot = static_cast<std::int16_t>(index);
    }
}

std::int32_t DictionaryPacker::child(std::int32_t node, char c) const {
    for (std::int32_t k = nodes_[static_cast<std::size_t>(node)].first_child; k >= 0;
         k = nodes_[static_cast<std::size_t>(k)].next_sibling) {
        if (nodes_[static_cast<std::size_t>(k)].c == c) return k;
    }
    return -1;
}

void DictionaryPacker::pack_run(std::string_view run, std::size_t plain_prefix, Scratch& scratch,
                                std::vector<std::uint8_t>& out) const {
    const std::size_t n = run.size();
    auto& cost = scratch.cost;
    cost.assign(n + 1, kUnreached);
    cost[0] = 0;
    auto relax = [&](std::size_t to, std::uint64_t candidate, std::int16_t slot, std::size_t length) {
        if (candidate < cost[to]) {  // a tie keeps the way found first
            cost[to] = candidate;
            scratch.slot[to] = slot;
            scratch.length[to] = static_cast<std::uint8_t>(length);
        }
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t base = cost[k];
        relax(k + 1, base + kByte, -1, 1);
        if (k < plain_prefix) continue;
        // Every string that starts here: follow the trie along the run.
        std::int32_t node = roots_[root_index(run[k])];
        for (std::size_t j = k + 1; node >= 0; ++j) {
            const Node& at = nodes_[static_cast<std::size_t>(node)];
            if (at.slot >= 0) relax(j, base + 2 * kByte + kReference, at.slot, j - k);
            if (j == n) break;
            node = child(node, run[j]);
        }
    }

    // The tokens from the end of the run back to its start, written in place.
    const std::size_t start = out.size();
    std::size_t at = start + static_cast<std::size_t>(cost[n] / kByte);
    out.resize(at);
    for (std::size_t k = n; k > 0; k -= scratch.length[k]) {
        const std::int16_t slot = scratch.slot[k];
        if (slot < 0) {
            out[--at] = check_codec_->table.byte_of(run[k - 1]);
        } else {
            out[--at] = static_cast<std::uint8_t>(slot % 256);
            out[--at] = static_cast<std::uint8_t>(0x15 + slot / 256);
        }
    }
}

PackedText DictionaryPacker::pack(std::string_view text) const {
    if (measure_text(text) < 0) return {};  // the same bracket check
    PackedText packed = pack_parse(text);
    const std::vector<std::uint8_t> plain = encode_text(text, check_codec_->table);
    if (decodes_as(packed.bytes, text, plain)) return packed;
    return {plain, static_cast<std::int32_t>(plain.size())};
}

bool DictionaryPacker::run_survives_group(const std::vector<std::uint8_t>& group, const std::uint8_t* run,
                                          std::size_t run_size, std::string_view characters) const {
    // The group, the run and an end code decode as the group's numbers, the
    // run's characters and the end code: the command took none of the run.
    std::vector<std::uint8_t> image(group);
    image.insert(image.end(), run, run + run_size);
    image.push_back(0x02);
    CodecState& codec = *check_codec_;
    const DecodeOptions whole{.max_length = kWholeText};
    const DecodedText first = decode(MemoryBytes(image), 0, whole, codec);
    const std::string& decoded = first.text;
    const std::int32_t count = first.byte_count;
    // The entry ends inside the group (its end code): nothing behind it is read.
    if (count <= static_cast<std::int32_t>(group.size())) return true;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string expected = "[";
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (k != 0) expected += ' ';
        expected += kDigits[group[k] >> 4];
        expected += kDigits[group[k] & 15];
    }
    expected += ']';
    expected.append(characters);
    expected += "[02]";
    if (decoded == expected) return true;
    // A group typed otherwise than the decoder shows one (a reference in
    // brackets, a character's byte): as long as the run reads as its plain
    // characters would.
    image.assign(group.begin(), group.end());
    const std::vector<std::uint8_t> plain = encode_text(characters, check_codec_->table);
    image.insert(image.end(), plain.begin(), plain.end());
    image.push_back(0x02);
    return decode(MemoryBytes(image), 0, whole, codec).text == decoded;
}

bool DictionaryPacker::decodes_as(const std::vector<std::uint8_t>& bytes, std::string_view text,
                                  const std::vector<std::uint8_t>& plain) const {
    CodecState& codec = *check_codec_;
    std::string decoded;
    const auto decode_whole = [&](const std::vector<std::uint8_t>& image) {
        DecodedText d = decode(MemoryBytes(image), 0, {.max_length = kWholeText}, codec);
        decoded = std::move(d.text);
        return d.byte_count == static_cast<std::int32_t>(image.size());
    };
    // An entry as the decoder shows it ends with its end code: the bytes must
    // give that very text back, and end where it ends.
    if (decode_whole(bytes) && decoded == text) return true;
    // Any other text: the same decode as its plain encoding, behind which the
    // image's next byte may be anything (an end code stands for it here).
    std::vector<std::uint8_t> image = bytes;
    image.push_back(0x02);
    decode_whole(image);
    const std::string packed_text = decoded;
    image.assign(plain.begin(), plain.end());
    image.push_back(0x02);
    decode_whole(image);
    return decoded == packed_text;
}

PackedText DictionaryPacker::pack_parse(std::string_view text) const {
    PackedText packed;
    Scratch scratch;
    scratch.cost.reserve(text.size() + 1);
    scratch.slot.resize(text.size() + 1);
    scratch.length.resize(text.size() + 1);
    std::vector<std::int32_t> numbers;
    std::vector<std::uint8_t> group;  // the bytes of the group just written
    packed.bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '[') {
            // A group as encode_text reads it: to the next "]", or to the end of
            // the text when none follows.
            const std::size_t close = text.find(']', i + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
            parse_bracket_group(text.substr(i, end - i), numbers);
            group.clear();
            for (const std::int32_t value : numbers) group.push_back(static_cast<std::uint8_t>(value & 0xFF));
            packed.bytes.insert(packed.bytes.end(), group.begin(), group.end());
            i = end;
            continue;
        }
        // Characters up to the next group; a "]" among them is a character.
        const std::size_t open = text.find('[', i);
        const std::size_t end = open == std::string_view::npos ? text.size() : open;
        const std::string_view run = text.substr(i, end - i);
        const std::size_t start = packed.bytes.size();
        pack_run(run, 0, scratch, packed.bytes);
        // A code that reads the byte behind it as a sub-code may take a
        // reference's first byte where it gave the character back: then the
        // run's first character stays plain, or the whole run.
        if (!group.empty() &&
            !run_survives_group(group, packed.bytes.data() + start, packed.bytes.size() - start, run)) {
            packed.bytes.resize(start);
            pack_run(run, 1, scratch, packed.bytes);
            if (!run_survives_group(group, packed.bytes.data() + start, packed.bytes.size() - start, run)) {
                packed.bytes.resize(start);
                const std::vector<std::uint8_t> plain = encode_text(run, check_codec_->table);
                packed.bytes.insert(packed.bytes.end(), plain.begin(), plain.end());
            }
        }
        group.clear();
        i = end;
    }
    packed.size = static_cast<std::int32_t>(packed.bytes.size());
    return packed;
}

std::int32_t DictionaryPacker::measure(std::string_view text) const { return pack(text).size; }

PackedText pack_text(std::string_view text, const TextDictionary& dictionary, const CharacterTable& table) {
    return DictionaryPacker(dictionary, table).pack(text);
}

std::int32_t measure_packed_text(std::string_view text, const TextDictionary& dictionary, const CharacterTable& table) {
    return DictionaryPacker(dictionary, table).measure(text);
}

}  // namespace stonehaven
