// The sample image: a complete, recognisable image full of invented village
// dialogue, built in memory from fixed word lists and a fixed seed, so that it is
// the same on every machine and every run.
//
// What it holds, for the tests and benchmarks that rely on it:
// - title "STONE HAVEN (J)", 0x300200 bytes, every unused byte 0xFF;
// - a dictionary of 767 word pieces; the pieces the dialogue is compressed with
//   lie in all three reference banks (15 xx, 16 xx, 17 xx), and slot 767 (17 FF)
//   holds exactly 24 characters;
// - each of the eleven raw-text ranges filled from its first offset with strings
//   back to back, every one ending in the end code 02, the last one ending
//   exactly at the range's bound, so a walk steps string by string to the bound;
// - the bytes 8B and 8D (the characters "[" and "]") only in the three sign
//   strings at the start of range 2; no other string holds either byte, not
//   even as a command's argument;
// - about a third of the strings use dictionary references (their text grows
//   when it is written back); the others and the signs are plain;
// - one string that is only the end code and one that uses the empty slot 15 00,
//   at the start of range 3;
// - 1406 TPT records, most pointing at strings with nonzero sprite and movement,
//   some with sprite or movement 0, and five (records 3, 250, 700, 1111, 1400)
//   holding addresses that the pointer-listing filter drops.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/text_dictionary.h"
#include "image/write_journal.h"
#include "rom/rom_file.h"
#include "rom/text_ranges.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

namespace stonehaven::sample {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 32-bit linear congruential generator: small, fast and the same everywhere
// (the standard distributions are not).
class Dice {
public:
    explicit Dice(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::size_t pick(std::size_t n) { return next() % n; }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <typename T, std::size_t N>
    const T& one_of(const std::array<T, N>& items) {
        return items[pick(N)];
    }

private:
    std::uint32_t state_;
};

// An argument byte that is never 8B or 8D (kept for the sign strings) nor 15 to
// 17 (which a reader of a hex dump would take for a dictionary reference).
std::uint8_t argument_byte(std::uint32_t value) {
    auto b = static_cast<std::uint8_t>(value & 0xFF);
    if ((b >= 0x15 && b <= 0x17) || b == 0x8B || b == 0x8D) b ^= 0x40;
    return b;
}

// ---------------------------------------------------------------------------
// Dictionary

// The pieces the dialogue is compressed with, and the slots they sit in: spread
// over the three banks. The last one fills slot 767 with exactly 24 characters.
struct DictionaryPiece {
    std::string_view text;
    std::size_t slot;
};

constexpr std::array<std::string_view, 46> kCommonPieces{
    "the ",  "The ",  "you ",  "and ", "ing ", "ing",    " of ",  "that ",    "is ",     "to ",     "have ", "for ",
    "with ", "this ", "your ", "was ", "are ", "there ", "what ", "will ",    "from ",   "they ",   "ould ", "ight",
    "ound",  "tion",  "ment",  "ever", "here", "er ",    "ed ",   "es ",      "ly ",     "in ",     "on ",   "it ",
    "be ",   "we ",   "me ",   "my ",  "all ", "one ",   "out ",  "village ", "lantern", "traveler"};
constexpr std::size_t kLongPieceSlot = 767;
constexpr std::string_view kLongPiece = "Lantern Ford Ferry Docks";  // 24 characters

std::size_t common_piece_slot(std::size_t index) { return 3 + index * 16; }

std::vector<DictionaryPiece> dictionary_pieces() {
    std::vector<DictionaryPiece> pieces;
    pieces.push_back({kLongPiece, kLongPieceSlot});
    for (std::size_t i = 0; i < kCommonPieces.size(); ++i) pieces.push_back({kCommonPieces[i], common_piece_slot(i)});
    // Longest first, so that the compressor prefers "there " to "the ".
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const DictionaryPiece& a, const DictionaryPiece& b) { return a.text.size() > b.text.size(); });
    return pieces;
}

// The 767 strings of the region, slot 1 first. Slots without a common piece hold
// syllables made up from fixed lists.
std::vector<std::string> dictionary_strings(bool varied) {
    constexpr std::array<std::string_view, 20> onsets{"b", "br", "d", "f", "g",  "gr", "h",  "k", "l", "m",
                                                      "n", "p",  "r", "s", "st", "t",  "th", "v", "w", "z"};
    constexpr std::array<std::string_view, 7> vowels{"a", "e", "i", "o", "u", "ai", "ou"};
    constexpr std::array<std::string_view, 7> codas{"", "n", "r", "st", "ll", "m", "k"};
    std::vector<std::string> strings(kDictionarySlots - 1);
    for (std::size_t slot = 1; slot < kDictionarySlots; ++slot) {
        const std::size_t n = slot * 7919;  // a fixed stride through the combinations
        std::string piece(onsets[n % onsets.size()]);
        piece += vowels[(n / onsets.size()) % vowels.size()];
        piece += codas[(n / (onsets.size() * vowels.size())) % codas.size()];
        if (slot % 3 == 0) piece += ' ';
        strings[slot - 1] = piece;
    }
    if (varied) {
        // Strings whose characters the game does not show, or shows as "[" and
        // "]": a byte outside 50 to AA stored less 0x30, and the game's own
        // brackets.
        constexpr std::array<std::string_view, 4> odd{"\xD1", "[", "]", "{"};
        for (std::size_t slot = 5; slot < kDictionarySlots; slot += 11) strings[slot - 1] += odd[slot % odd.size()];
    }
    for (std::size_t i = 0; i < kCommonPieces.size(); ++i)
        strings[common_piece_slot(i) - 1] = std::string(kCommonPieces[i]);
    strings[kLongPieceSlot - 1] = std::string(kLongPiece);
    return strings;
}

// ---------------------------------------------------------------------------
// Control codes

// A described command: its leading bytes (code, sub-code, selector) and how many
// argument bytes follow them.
struct CommandShape {
    std::array<std::uint8_t, 3> lead;
    std::size_t lead_length;
    std::size_t arguments;
};

// Every row of the control-code table except 02 (which ends each string anyway).
// 19 03 is the "MENU" row: its sub-code is given back and read as WAIT FOR USER.
constexpr CommandShape kCommands[] = {
    {{0x00}, 1, 0},
    {{0x01}, 1, 0},
    {{0x03}, 1, 0},
    {{0x04}, 1, 2},
    {{0x05}, 1, 2},
    {{0x06}, 1, 6},
    {{0x08}, 1, 4},
    {{0x0A}, 1, 4},
    {{0x0D}, 1, 1},
    {{0x10}, 1, 1},
    {{0x13}, 1, 0},
    {{0x14}, 1, 0},
    {{0x18, 0x00}, 2, 0},
    {{0x18, 0x01, 0x01}, 3, 0},
    {{0x18, 0x01, 0x0E}, 3, 0},
    {{0x18, 0x04}, 2, 0},
    {{0x18, 0x0A}, 2, 0},
    {{0x18, 0x0B}, 2, 0},
    {{0x18, 0x0D}, 2, 0},
    {{0x19, 0x10, 0x01}, 3, 0},
    {{0x19, 0x03}, 2, 0},
    {{0x1A, 0x0A}, 2, 0},
    {{0x1B, 0x03}, 2, 4},
    {{0x1B, 0x04}, 2, 0},
    {{0x1C, 0x01}, 2, 1},
    {{0x1C, 0x02}, 2, 1},
    {{0x1C, 0x03}, 2, 1},
    {{0x1C, 0x04}, 2, 0},
    {{0x1C, 0x05}, 2, 1},
    {{0x1C, 0x06}, 2, 1},
    {{0x1C, 0x08}, 2, 1},
    {{0x1C, 0x0A}, 2, 4},
    {{0x1C, 0x0D}, 2, 0},
    {{0x1C, 0x0E}, 2, 0},
    {{0x1C, 0x0F}, 2, 0},
    {{0x1D, 0x01}, 2, 2},
    {{0x1D, 0x08}, 2, 2},
    {{0x1D, 0x09}, 2, 2},
    {{0x1D, 0x0E}, 2, 2},
    {{0x1D, 0x14}, 2, 4},
    {{0x1D, 0x15}, 2, 2},
    {{0x1E, 0x07}, 2, 2},
    {{0x1E, 0x08}, 2, 2},
    {{0x1E, 0x09}, 2, 5},
    {{0x1E, 0x0A}, 2, 2},
    {{0x1E, 0x0B}, 2, 2},
    {{0x1E, 0x0C}, 2, 2},
    {{0x1E, 0x0D}, 2, 2},
    {{0x1E, 0x0E}, 2, 2},
    {{0x1F, 0x00}, 2, 2},
    {{0x1F, 0x02}, 2, 1},
    {{0x1F, 0x03}, 2, 0},
    {{0x1F, 0x11}, 2, 1},
    {{0x1F, 0x12}, 2, 1},
    {{0x1F, 0x1A}, 2, 3},
    {{0x1F, 0x1B}, 2, 2},
    {{0x1F, 0x1C}, 2, 2},
    {{0x1F, 0x1D}, 2, 1},
    {{0x1F, 0x1E}, 2, 3},
    {{0x1F, 0x21}, 2, 1},
    {{0x1F, 0x23}, 2, 2},
    {{0x1F, 0x30}, 2, 0},
    {{0x1F, 0x31}, 2, 0},
    {{0x1F, 0x41}, 2, 1},
    {{0x1F, 0x52}, 2, 1},
    {{0x1F, 0x71}, 2, 2},
    {{0x1F, 0xE1}, 2, 3},
    {{0x1F, 0xF0}, 2, 0},
    {{0x0D}, 1, 1},
    {{0x10}, 1, 1},
};

void append_command(Bytes& out, const CommandShape& shape, Dice& dice) {
    out.insert(out.end(), shape.lead.begin(), shape.lead.begin() + static_cast<std::ptrdiff_t>(shape.lead_length));
    for (std::size_t i = 0; i < shape.arguments; ++i) {
        // Now and then an argument byte 02, which must not end the string.
        out.push_back(dice.chance(6) ? std::uint8_t{0x02} : argument_byte(dice.next()));
    }
}

// Runs of codes the table does not describe, each of which the decoder reads as
// whole tokens: lone undescribed codes, an unlisted sub-code (1C 07, 1E 01, 1A 00)
// and an unlisted selector (18 01 05, whose 01 and 05 12 00 are codes of their own).
const std::array<Bytes, 12>& undescribed_runs() {
    static const std::array<Bytes, 12> runs{{
        {0x07},
        {0x09},
        {0x0E},
        {0x11},
        {0x2A},
        {0x3F},
        {0xC4},
        {0xFF},
        {0x1C, 0x07},
        {0x1E, 0x01},
        {0x1A, 0x00},
        {0x18, 0x01, 0x05, 0x12, 0x00},
    }};
    return runs;
}

// ---------------------------------------------------------------------------
// Dialogue

constexpr std::array<std::string_view, 10> kNames{"Tobin", "Marla",       "Old Wick",      "Fenna",      "Brother Aldo",
                                                  "Pell",  "Grandma Rue", "Captain Orrin", "little Sef", "the ELDER"};
constexpr std::array<std::string_view, 10> kPlaces{
    "Mossbrook",      "the Hollow",   "Cinder Hill", "Lantern Ford", "Greywater",
    "the Old Quarry", "Thistle Lane", "Brackenmoor", "MOSSBROOK",    "Lantern Ford Ferry Docks"};
constexpr std::array<std::string_view, 10> kItems{"copper kettle",  "river pearl", "moon lantern",     "bag of turnips",
                                                  "silver thimble", "wool cloak",  "map of the caves", "jar of honey",
                                                  "Rusty Key",      "ember stone"};
constexpr std::array<std::string_view, 6> kAnimals{"goat", "hen", "tabby cat", "pony", "dog Biscuit", "duck"};

// {N} a name, {P} a place, {I} an item, {A} an animal, {D} a number.
constexpr std::array<std::string_view, 40> kSentences{
    "Good morning! The well in {P} has gone dry again.",
    "{N} says the fog over {P} hides a lantern that never goes out.",
    "Have you seen my {A}? It ran off toward {P}.",
    "Bread is {D} coins today. Flour from {P} costs twice what it used to.",
    "I once traded a {I} for a song. Worst bargain of my life!",
    "The ELDER wants to see you. Something about the {I}.",
    "Welcome to the {P} Inn. A bed is {D} coins a night.",
    "Shh... the stones hum when the moon is full.",
    "STOP! No one crosses the bridge to {P} after dark.",
    "My grandmother swore the {I} was cursed. I swear it is just dusty.",
    "If you find a {I}, bring it to {N}. There might be a reward.",
    "The harvest fair starts in {D} days. Everyone from {P} will come.",
    "Do not feed the {A}. It bites, and then it sulks.",
    "{N} went into {P} with a rope and a sandwich. Only the rope came back.",
    "Rain again. The roof of the mill leaks like a basket.",
    "You look tired, traveler. Sit by the fire for a while.",
    "They say a dragon sleeps under {P}. I say it is the miller snoring.",
    "Three coins for the ferry. Two if you row yourself.",
    "The lantern in the square has burned for {D} years without oil.",
    "Hello there! Are you the one who fixed the gate at {P}?",
    "I keep bees. Well, the bees keep me, mostly.",
    "{N} owes me a {I} and an apology, in that order.",
    "The path past {P} is washed out. Take the high road.",
    "What a fine morning for walking! Mind the geese.",
    "Our blacksmith can mend anything except a broken heart.",
    "Every spring the river floods and every spring we act surprised.",
    "Please, have you any news of {N}? It has been {D} days.",
    "This village has no secrets, only things we do not mention.",
    "Wipe your boots! I just swept the whole floor of this shop.",
    "Old maps call this place StoneHaven. Nobody remembers why.",
    "I saw lights dancing over {P} last night. Green ones!",
    "Want to buy a {I}? No? How about a slightly used {A}?",
    "The library is closed for the season. The owls moved in.",
    "Careful with that {I}. It is older than my grandfather.",
    "Keep walking east and you will reach {P} by supper.",
    "There is a saying here: the quiet stone hears the most.",
    "Thank you, friend. {N} will sleep easier tonight.",
    "All right, all right. I will tell you what I know about {P}.",
    "Ever tried turnip pie? It tastes better than it sounds.",
    "Do you hear that? The bells of {P}, ringing for nothing."};

std::string fill_sentence(std::string_view pattern, Dice& dice) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            switch (pattern[i + 1]) {
            case 'N': out += dice.one_of(kNames); break;
            case 'P': out += dice.one_of(kPlaces); break;
            case 'I': out += dice.one_of(kItems); break;
            case 'A': out += dice.one_of(kAnimals); break;
            default: out += std::to_string(2 + dice.pick(98)); break;
            }
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The characters of a piece of dialogue as game bytes; with `compress`, some
// occurrences of the dictionary's pieces become two-byte references instead.
void append_characters(Bytes& out, std::string_view text, bool compress, const std::vector<DictionaryPiece>& pieces,
                       Dice& dice) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (compress) {
            const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const DictionaryPiece& p) {
                return p.text[0] == text[i] && text.substr(i, p.text.size()) == p.text;
            });
            if (piece != pieces.end() && dice.chance(70)) {
                out.push_back(static_cast<std::uint8_t>(0x15 + piece->slot / 256));
                out.push_back(static_cast<std::uint8_t>(piece->slot % 256));
                i += piece->text.size();
                continue;
            }
        }
        out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(text[i]) + 0x30));
        ++i;
    }
}

// Ways to open a window of dialogue, to go from one sentence to the next and to
// end it (before the end code 02).
const std::array<Bytes, 6>& openings() {
    static const std::array<Bytes, 6> runs{{{0x18, 0x01, 0x01}, {0x1F, 0x30}, {0x01}, {0x18, 0x0D}, {0x1F, 0x31}, {}}};
    return runs;
}
const std::array<Bytes, 5>& breaks() {
    static const std::array<Bytes, 5> runs{{{0x00}, {0x03, 0x00}, {0x13, 0x01}, {0x00, 0x00}, {0x03, 0x01}}};
    return runs;
}
const std::array<Bytes, 5>& endings() {
    static const std::array<Bytes, 5> runs{{{0x13}, {0x03}, {0x14}, {0x18, 0x04, 0x13}, {}}};
    return runs;
}

// One string of dialogue, end code included. `long_one` makes it run well past
// the list row's 149 characters.
Bytes dialogue_string(Dice& dice, bool long_one, const std::vector<DictionaryPiece>& pieces, bool varied) {
    Bytes out;
    const bool compress = dice.chance(35);
    out = dice.one_of(openings());
    if (dice.chance(20)) out.insert(out.end(), {0x1F, 0x02, argument_byte(dice.next())});  // a sound
    const std::size_t sentences = long_one ? 4 + dice.pick(3) : 1 + dice.pick(2);
    for (std::size_t s = 0; s < sentences; ++s) {
        if (s > 0) {
            const Bytes& brk = dice.one_of(breaks());
            out.insert(out.end(), brk.begin(), brk.end());
        }
        if (dice.chance(30)) append_command(out, kCommands[dice.pick(std::size(kCommands))], dice);
        if (dice.chance(6)) {
            const Bytes& run = dice.one_of(undescribed_runs());
            out.insert(out.end(), run.begin(), run.end());
        }
        std::string sentence = fill_sentence(dice.one_of(kSentences), dice);
        if (dice.chance(15)) {
            // Address the player by name in the middle of the line.
            append_characters(out, "Oh, ", compress, pieces, dice);
            out.insert(out.end(), {0x1C, 0x02, argument_byte(1 + dice.pick(4))});
            append_characters(out, "! ", compress, pieces, dice);
        }
        append_characters(out, sentence, compress, pieces, dice);
        if (varied && dice.chance(40)) {
            // A reference to any slot, the empty one and the odd strings among
            // them, or the game's own "[" or "]".
            if (dice.chance(50)) {
                const std::size_t slot = dice.pick(kDictionarySlots);
                out.insert(out.end(),
                           {static_cast<std::uint8_t>(0x15 + slot / 256), static_cast<std::uint8_t>(slot % 256)});
            } else {
                out.push_back(dice.chance(50) ? 0x8B : 0x8D);
            }
        }
    }
    const Bytes& end = dice.one_of(endings());
    out.insert(out.end(), end.begin(), end.end());
    out.push_back(0x02);
    return out;
}

// A plain string of exactly `length` bytes (end code included), to end a range
// exactly at its bound.
Bytes filler_string(std::size_t length) {
    constexpr std::string_view words = "(The rest of this page is smudged with soot.) ";
    Bytes out;
    for (std::size_t i = 0; i + 1 < length; ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(words[i % words.size()]) + 0x30));
    out.push_back(0x02);
    return out;
}

// The dedicated strings at the start of ranges 2 and 3.
std::vector<Bytes> sign_strings() {
    std::vector<Bytes> out;
    for (std::string_view sign :
         {"The sign reads: [North] Cinder Hill  [East] Greywater", "[Closed] Back after the harvest fair. - Pell",
          "Carved on the stone: [Here the quiet stone listens]"}) {
        Bytes s = game_bytes(sign);
        s.insert(s.end(), {0x13, 0x02});
        out.push_back(s);
    }
    return out;
}
std::vector<Bytes> odd_strings() {
    return {
        {0x02},  // only the end code
        // Two groups either side of the empty dictionary slot: "Hush.[00][01 02]".
        {0x78, 0xA5, 0xA3, 0x98, 0x5E, 0x00, 0x15, 0x00, 0x01, 0x02},
    };
}

// Fills one range from its first offset: the given strings first, then dialogue,
// then a filler that ends exactly at the bound.
void fill_range(Bytes& image, const TextRange& range, const std::vector<Bytes>& leading, Dice& dice,
                const std::vector<DictionaryPiece>& pieces, std::vector<std::int32_t>& placed, std::size_t& counter,
                bool varied) {
    std::int32_t offset = range.first;
    auto put = [&](const Bytes& s) {
        std::copy(s.begin(), s.end(), image.begin() + offset);
        placed.push_back(offset);
        offset += static_cast<std::int32_t>(s.size());
    };
    for (const Bytes& s : leading) put(s);
    while (true) {
        Bytes s = dialogue_string(dice, ++counter % 7 == 0, pieces, varied);
        if (offset + static_cast<std::int32_t>(s.size()) > range.bound) break;
        put(s);
    }
    if (offset < range.bound) put(filler_string(static_cast<std::size_t>(range.bound - offset)));
}

// Records whose addresses the pointer-listing filter drops, by record index:
// null, just below the lowest text offset, bank $C0's start inside the image but
// below the text, just past the last image byte, and all ones (negative).
struct DroppedRecord {
    int index;
    std::int32_t address;
};
constexpr std::array<DroppedRecord, 5> kDroppedRecords{{
    {3, 0},
    {250, 0xC51B11},
    {700, 0xC00000},
    {1111, 0x1000000},
    {1400, -1},
}};

}  // namespace

std::vector<std::uint8_t> build_sample_image(bool expanded, std::uint32_t seed) {
    const bool varied = seed != kSampleSeed;
    ImageBuilder builder(kSampleImageSize);
    builder.title(kStandardTitle);
    builder.dictionary(dictionary_strings(varied));

    const std::vector<DictionaryPiece> pieces = dictionary_pieces();
    Bytes& image = builder.image();
    Dice dice(seed);
    std::vector<std::int32_t> placed;    // the offset of every string, in order
    std::vector<std::size_t> dedicated;  // indices into `placed` of the dedicated strings
    std::size_t counter = 0;
    for (std::size_t r = 0; r < kRawTextRanges.size(); ++r) {
        std::vector<Bytes> leading;
        if (r == 1) leading = sign_strings();
        if (r == 2) leading = odd_strings();
        for (std::size_t k = 0; k < leading.size(); ++k) dedicated.push_back(placed.size() + k);
        fill_range(image, kRawTextRanges[r], leading, dice, pieces, placed, counter, varied);
    }

    // The pointer table: record i points at a string spread evenly over all the
    // strings, the dedicated strings among them; some records share a text.
    const std::size_t strings = placed.size();
    Dice record_dice(varied ? seed ^ 0x0B1DDE11u : 0x0B1DDE11u);
    for (int i = 0; i < kTptRecordCount; ++i) {
        const std::int32_t location = kTptFirstRecord + i * kTptRecordSize;
        // The bytes the editor never interprets still look like a record's data.
        for (int b : {0, 1, 2, 3, 4, 7, 9, 10, 11, 12})
            image[static_cast<std::size_t>(location + b)] = static_cast<std::uint8_t>(record_dice.next());

        std::size_t target = static_cast<std::size_t>(i) * (strings - 1) / (kTptRecordCount - 1);
        if (i >= 10 && i < 10 + static_cast<int>(dedicated.size()))
            target = dedicated[static_cast<std::size_t>(i - 10)];
        if (i == 21) target = static_cast<std::size_t>(20) * (strings - 1) / (kTptRecordCount - 1);
        std::int32_t address = file_offset_to_snes(placed[target]);
        for (const DroppedRecord& d : kDroppedRecords) {
            if (d.index == i) address = d.address;
        }
        std::int32_t sprite = 1 + (i * 37) % kTptSpriteMax;
        std::int32_t movement = 1 + (i * 13) % kTptMovementMax;
        if (i % 50 == 7) sprite = 0;
        if (i % 70 == 9) movement = 0;
        if (i == 1357) sprite = movement = 0;
        builder.tpt_record(i, address, sprite, movement);
    }

    if (expanded) {
        // As expansion appends them: 255 bytes 00 and one end code, to 0x400200.
        image.resize(static_cast<std::size_t>(kSampleImageSize) + 4096u * kExpansionBlockSize, 0x00);
        for (std::size_t end = kSampleImageSize + kExpansionBlockSize - 1; end < image.size();
             end += kExpansionBlockSize)
            image[end] = 0x02;
    }
    return std::move(builder.image());
}

}  // namespace stonehaven::sample
