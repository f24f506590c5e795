// The packing encoder: bracket text back to game bytes like encode_text, but
// with runs of characters that equal a dictionary string written as the
// two-byte reference to its slot, chosen for the fewest bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/codec_state.h"
#include "codec/text_dictionary.h"

namespace stonehaven {

struct PackedText {
    std::vector<std::uint8_t> bytes;
    std::int32_t size = -1;  // bytes.size(), or -1 (and no bytes) on a bracket mismatch
};

// Whether a dictionary string may stand for the same characters of a text: one
// that the decoder shows as its characters (with the game's table: not empty,
// no "[" or "]", and only characters from space to "z"), so that the packed
// text decodes to the same bracket text again.
bool packable_string(std::string_view s, const CharacterTable& table = CharacterTable::game());

// The packable strings of one dictionary, indexed once for many texts. It keeps
// a copy of what it needs: a later load of the dictionary does not change it.
class DictionaryPacker {
public:
    explicit DictionaryPacker(const TextDictionary& dictionary, const CharacterTable& table = CharacterTable::game());

    // The bracket check of measure_text; then each group "[...]" exactly as
    // encode_text writes it, and each run of characters between groups as the
    // fewest bytes that plain characters and references to packable slots 1 to
    // 767 give. Where two choices give as many bytes, the one with fewer
    // references wins (so a run is kept plain unless a reference saves a byte).
    // A code that reads the byte behind it as a sub-code may take a reference's
    // first byte where it gave the plain character back: a run behind a group
    // is checked by decoding the two, and its first character (or the whole
    // run) stays plain where the reference would be taken. The whole result is
    // checked the same way; should it still decode otherwise, the text is
    // encoded plain.
    PackedText pack(std::string_view text) const;
    // pack(text).size.
    std::int32_t measure(std::string_view text) const;

private:
    struct Node {
        std::int32_t first_child = -1;
        std::int32_t next_sibling = -1;
        std::int16_t slot = -1;  // the slot whose string ends here, or -1
        char c = 0;
    };
    struct Scratch;
    std::int32_t child(std::int32_t node, char c) const;
    void pack_run(std::string_view run, std::size_t plain_prefix, Scratch& scratch,
                  std::vector<std::uint8_t>& out) const;
    PackedText pack_parse(std::string_view text) const;
    bool run_survives_group(const std::vector<std::uint8_t>& group, const std::uint8_t* run, std::size_t run_size,
                            std::string_view characters) const;
    // Whether `bytes` decode as the text they were made from does (with an end
    // code behind both, for a text without its own).
    bool decodes_as(const std::vector<std::uint8_t>& bytes, std::string_view text,
                    const std::vector<std::uint8_t>& plain) const;

    // A trie of the strings: roots_ by first character, nodes_ below it.
    std::array<std::int32_t, 256> roots_{};
    std::vector<Node> nodes_;
    // The dictionary again, in the state the checks decode with (their flags
    // and interpreter text are scratch). Shared by copies of the packer; like
    // the rest of the editor, a packer is used from one thread.
    std::shared_ptr<CodecState> check_codec_;
};

// DictionaryPacker(dictionary).pack(text) and .measure(text), for a single text.
PackedText pack_text(std::string_view text, const TextDictionary& dictionary,
                     const CharacterTable& table = CharacterTable::game());
std::int32_t measure_packed_text(std::string_view text, const TextDictionary& dictionary,
                                 const CharacterTable& table = CharacterTable::game());

}  // namespace stonehaven
