/*
 * Turns the texts of an image into a PO catalog, one message per entry, and provides the entry
 * keys that tie such a catalog back to an image. Both public exports refuse bad requests first,
 * then let catalog_of write the header and decode each row of an entry table; the export against
 * an original then looks every message's key up in the open image to fill msgstr. The lookup goes
 * through KeyedEntries, which builds a listing on first use and keeps only its map from key number
 * to address. Decoding reports no read error itself, so a ViewReads must exist before the first
 * read and be asked after the last. The caller's codec supplies the character table and
 * dictionary, and has to match the open image.
 */
#include "exchange/translation_export.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <unordered_map>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "image/rom_image.h"
#include "platform/crc32.h"
#include "rom/rom_file.h"

namespace stonehaven {

namespace {

// Width 0 pads nothing, as keys need (F8C1A stays five digits); 6 and 8 pad addresses and CRCs
// with zeros. A 32-bit value has at most eight digits, so the buffer holds every width used here.
std::string hex(std::uint32_t value, int width = 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

// Text for a comment or header line: characters below space (a line break
// would end the line) and DEL become "?". UTF-8 has those bytes only as those
// characters.
std::string one_line(std::string utf8) {
    for (char& c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return utf8;
}

std::string image_title(const ByteSource& image) {
    const std::span<const std::uint8_t> bytes = image.bytes(kTitleOffset, kTitleLength);
    std::string title(kTitleLength, '\xFF');  // past the end of the image
    // The string already has its full length, so a short span overwrites only its front and the
    // remainder keeps the filler. The span must not be longer than kTitleLength.
    std::copy(bytes.begin(), bytes.end(), title.begin());
    // The header's title is ASCII in every image the editor opens: Latin-1 for the rest.
    return one_line(game_text_to_utf8(title));
}

}  // namespace

// The empty word doubles as the test for an unknown mode: export_refusal relies on it, so a new
// listing mode needs its word here before it can be exported, and its place in the parser's list
// of modes.
std::string_view translation_listing_word(int listing_mode) {
    switch (listing_mode) {
    case kListingPointerTable: return "pointer";
    case kListingRawText: return "raw";
    case kListingExpanded: return "expanded";
    default: return "";
    }
}

// The choice of number must stay the same as in KeyedEntries::built_for, or keys written here
// would not be found again. A negative number would print as eight digits above 7FFFFFFF, which
// parse_translation_key refuses.
std::string translation_key(int listing_mode, const TextEntry& entry) {
    const std::int32_t number = listing_mode == kListingPointerTable ? entry.location : entry.snes_address;
    return std::string(translation_listing_word(listing_mode)) + ' ' + hex(static_cast<std::uint32_t>(number));
}

TranslationKeyResult parse_translation_key(std::string_view text) {
    TranslationKeyResult result;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = "\"" + std::string(text) + "\" is not an entry key: " + why;
        return result;
    };
    // The first space splits the key; a second one ends up among the digits and is refused there.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return fail("expected \"pointer\", \"raw\" or \"expanded\", a space and a hexadecimal number");
    }
    const std::string_view word = text.substr(0, space);
    const std::string_view digits = text.substr(space + 1);
    int mode = -1;
    for (const int m : {kListingPointerTable, kListingRawText, kListingExpanded}) {
        if (word == translation_listing_word(m)) mode = m;
    }
    if (mode < 0) return fail("the listing must be \"pointer\", \"raw\" or \"expanded\"");
    // Eight digits are the most that fit 32 bits, so the multiplication in the loop below cannot
    // overflow.
    if (digits.empty() || digits.size() > 8) return fail("the number must have 1 to 8 hexadecimal digits");
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return fail("the number must be upper-case hexadecimal digits only");
        // For the digits "1A" the value goes from 1 to 1 * 16 + 10 = 26. Lower-case digits never
        // get here, which leaves each number a single spelling.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // "0" by itself is a valid number, while "0F8C1A" is refused: import compares keys as text to
    // find repeated ones, so two spellings of one entry would slip past it.
    if (digits.size() > 1 && digits.front() == '0') return fail("the number has a leading zero");
    if (value > 0x7FFFFFFFu) return fail("the number is larger than 7FFFFFFF");
    // The limit checked just before makes the cast to a signed number exact.
    result.key = TranslationKey{mode, static_cast<std::int32_t>(value)};
    return result;
}

struct KeyedEntries::Built {
    std::unordered_map<std::int32_t, std::int32_t> rows;  // key number -> SNES address
};

KeyedEntries::KeyedEntries(const ByteSource& image, std::int64_t image_size, CodecState& codec)
    : image_(image), expanded_(image_size >= expanded_rom_size), codec_(codec) {}

// Defined here, where Built is complete: the unique_ptrs in the map cannot delete the type the
// header only declares.
KeyedEntries::~KeyedEntries() = default;

std::optional<std::int32_t> KeyedEntries::address_of(const TranslationKey& key, std::string& missing) {
    const int mode = key.listing_mode;
    // Checked before built_for, so no expanded listing is ever built for an image without that
    // area.
    if (mode == kListingExpanded && !expanded_) {
        missing = "the image is not expanded, so it has no expanded listing";
        return std::nullopt;
    }
    const Built& built = built_for(mode);
    const auto found = built.rows.find(key.number);
    // For a raw or expanded key this is the key's own number again, and the lookup only proves
    // that an entry starts there. For a pointer key it is the address of the record's text.
    if (found != built.rows.end()) return found->second;
    if (mode == kListingPointerTable) {
        missing =
            "the pointer-table listing has no record at file offset " + hex(static_cast<std::uint32_t>(key.number));
    } else {
        missing = std::string("no entry of the ") + (mode == kListingRawText ? "raw-text" : "expanded") +
                  " listing starts at $" + hex(static_cast<std::uint32_t>(key.number), 6);
    }
    return std::nullopt;
}

KeyedEntries::Built& KeyedEntries::built_for(int mode) {
    // A reference into the map, so filling it below stores the listing. Later calls for the same
    // mode return it without building again, even when it has no rows; changes made to the image
    // meanwhile do not show.
    std::unique_ptr<Built>& built = built_[mode];
    if (built) return *built;
    built = std::make_unique<Built>();
    // The full table lives on the heap only while the rows are copied out of it.
    auto table = std::make_unique<EntryTable>();
    build_entry_table(image_, mode, *table, codec_);
    for (std::int32_t r = 0; r < table->entry_count; ++r) {
        const TextEntry& e = (*table)[r];
        const std::int32_t number = mode == kListingPointerTable ? e.location : e.snes_address;
        built->rows.emplace(number, e.snes_address);  // the first row of an address
    }
    return *built;
}

std::string table_header_value(const CharacterTable& table) {
    if (table.is_game()) return {};
    // The CRC-32 comes last because a file name may contain spaces: the import's table_warning
    // splits the value at its last space.
    return one_line(table.file_name()) + ' ' + hex(table.file_crc(), 8);
}

std::string header_field(const PoCatalog& catalog, std::string_view name) {
    // The first field of that name wins. A field with an empty value cannot be told from a missing
    // one.
    for (const auto& [field, value] : catalog.header_fields) {
        if (field == name) return value;
    }
    return {};
}

namespace {

// The catalog of an image whose bytes are `image`, of `size` bytes with CRC-32 `crc`.
TranslationExportResult catalog_of(const ByteSource& image, std::int64_t size, std::uint32_t crc, int listing_mode,
                                   const EntryTable& table, CodecState& codec) {
    TranslationExportResult result;
    PoCatalog& catalog = result.catalog;
    // Project-Id-Version must stay first, as mark_translation_header inserts its fields right
    // after the first one.
    catalog.header_fields = {
        {"Project-Id-Version", std::string(kTranslationProject)},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"Content-Transfer-Encoding", "8bit"},
        {std::string(kHeaderTitle), image_title(image)},
        {std::string(kHeaderKind), std::string(rom_kind_name(identify_rom(image)))},
        {std::string(kHeaderSize), std::to_string(size)},
        {std::string(kHeaderCrc32), hex(crc, 8)},
        {std::string(kHeaderListing), std::string(translation_listing_word(listing_mode))},
    };

    if (!codec.table.is_game()) {
        catalog.header_fields.emplace_back(std::string(kHeaderTable), table_header_value(codec.table));
    }

    // A negative count would become a huge size in the cast, so it is taken as 0.
    catalog.messages.reserve(static_cast<std::size_t>(std::max(table.entry_count, 0)));
    for (std::int32_t row = 0; row < table.entry_count; ++row) {
        const TextEntry& entry = table[row];
        const DecodedText whole =
            decode(image, snes_to_file_offset(entry.snes_address), {.max_length = kWholeText}, codec);
        const std::int32_t byte_count = whole.byte_count;

        PoMessage message;
        message.context = translation_key(listing_mode, entry);
        message.msgid = bracket_text_to_utf8(whole.text, codec.table);
        message.references.push_back("$" + hex(static_cast<std::uint32_t>(entry.snes_address), 6));
        // The line as the editor numbers it: what a translator types to find the entry.
        message.extracted_comment = "Line " + std::to_string(row + 1) + ": " +
                                    one_line(game_text_to_utf8(entry_row_text(image, entry, codec), codec.table)) +
                                    "\nSize: " + std::to_string(byte_count) + " bytes";
        // Sprite and movement are given only for the pointer table, each on its own line of the
        // comment. Those line breaks are intended; one_line keeps the entry's text from adding
        // more.
        if (listing_mode == kListingPointerTable) {
            message.extracted_comment +=
                "\nSprite: " + std::to_string(entry.sprite) + ", movement: " + std::to_string(entry.movement);
        }
        catalog.messages.push_back(std::move(message));
    }
    return result;
}

// The refusals both exports share; empty when the export may go on.
std::string export_refusal(bool open, int listing_mode) {
    if (!open) return "no image is open";
    if (translation_listing_word(listing_mode).empty()) {
        return "listing " + std::to_string(listing_mode) + " does not exist";
    }
    return {};
}

TranslationExportResult failed_export(std::string error) {
    TranslationExportResult result;
    result.ok = false;
    result.error = std::move(error);
    return result;
}

// "2024-05-01 12:30+0000", the form of the header's dates.
std::string header_date(std::int64_t seconds) {
    // Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    // The day count is rounded down, not towards zero, so the rest is 0 to 86399 even before 1970:
    // -1 second gives day -1 and rest 86399, which is 23:59. A rest of 45000 prints as 12:30.
    const std::int64_t rest = seconds - days * 86400;
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of its year.
    // 2024-05-01 is day 19844 since 1970 and becomes 739312.
    days += 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Day 739312 lies in
    // era 5, at day 8827 of it.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The year within the era, with the leap days taken out before dividing by 365: (8827 - 6) /
    // 365 = 24.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // The day of the year counted from 1 March: 8827 - (8760 + 6) = 61.
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 is the length of five months in a row from March. Day
    // 61 gives month 2, which is May, and the next line gives day 61 - 61 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    // The example ends as 24 + 5 * 400 = 2024.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld+0000", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60));
    return text;
}

}  // namespace

void mark_translation_header(PoCatalog& catalog, const TranslationHeaderMarks& marks) {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::string date = header_date(marks.time);
    fields.emplace_back("POT-Creation-Date", date);
    if (!marks.template_file) {
        fields.emplace_back("PO-Revision-Date", date);
        fields.emplace_back("Last-Translator", "");
        fields.emplace_back("Language-Team", "");
        fields.emplace_back("Language", marks.language);
    }
    // After Project-Id-Version, where gettext's own tools put them.
    auto& header = catalog.header_fields;
    // An empty header has no first field to step over. Call this once per catalog, since each call
    // inserts its whole set of fields.
    const auto at = header.empty() ? header.begin() : header.begin() + 1;
    header.insert(at, fields.begin(), fields.end());
}

bool is_language_code(std::string_view code) {
    const auto letters = [](std::string_view part, char low, char high) {
        return part.size() >= 2 && part.size() <= 3 &&
               std::all_of(part.begin(), part.end(), [&](char c) { return c >= low && c <= high; });
    };
    // "fr" and "pt_BR" pass. "pt_" fails on the length of its second part, and a second underscore
    // fails as a character of that part.
    const std::size_t underscore = code.find('_');
    if (underscore == std::string_view::npos) return letters(code, 'a', 'z');
    return letters(code.substr(0, underscore), 'a', 'z') && letters(code.substr(underscore + 1), 'A', 'Z');
}

TranslationExportResult export_translation_catalog(const RomImage& image, int listing_mode, const EntryTable& table,
                                                   CodecState& codec) {
    const std::string refusal = export_refusal(image.is_open(), listing_mode);
    if (!refusal.empty()) return failed_export(refusal);
    const ImageState state = image.state();
    if (!state.known()) return failed_export("cannot read the image: " + state.error);
    const ImageView& view = image.view();
    const ViewReads reads(view);
    TranslationExportResult result = catalog_of(view, state.size, state.crc, listing_mode, table, codec);
    // Asked only after the whole catalog is made; one failed read discards all of it, since any of
    // its texts may be wrong.
    if (reads.failed()) return failed_export("cannot read the image: " + reads.error());
    return result;
}

TranslationExportResult export_translation_against(const RomImage& image, std::span<const std::uint8_t> original,
                                                   int listing_mode, CodecState& codec) {
    const std::string refusal = export_refusal(image.is_open(), listing_mode);
    if (!refusal.empty()) return failed_export(refusal);
    const auto original_size = static_cast<std::int64_t>(original.size());
    if (listing_mode == kListingExpanded && original_size < expanded_rom_size) {
        return failed_export("the original image is not expanded, so it has no expanded listing");
    }
    const ImageSize image_size = image.size();
    if (!image_size.ok) return failed_export("cannot read the image: " + image_size.error);

    // The original's own catalog, decoded with its own dictionary.
    const MemoryBytes before(original);
    // A copy, so that loading the original's dictionary and decoding with it leave the caller's
    // state alone. The character table comes along, and both images are read through the same one.
    CodecState original_codec = codec;
    load_text_dictionary(before, original_codec.dictionary);
    auto table = std::make_unique<EntryTable>();
    build_entry_table(before, listing_mode, *table, original_codec);
    TranslationExportResult result =
        catalog_of(before, original_size, crc32_of(original), listing_mode, *table, original_codec);

    // Each message's text in the image now, where it is another.
    const ImageView& view = image.view();
    // Made after the original's catalog, which reads from memory, and before the first read of the
    // open image.
    const ViewReads reads(view);
    KeyedEntries now(view, image_size.bytes, codec);
    for (PoMessage& message : result.catalog.messages) {
        const TranslationKeyResult key = parse_translation_key(message.context);
        std::string missing;
        const std::optional<std::int32_t> address = key.ok ? now.address_of(key.key, missing) : std::nullopt;
        // The image has no entry at this key; the message stays in the catalog with its msgstr
        // empty, and the reason is dropped.
        if (!address) continue;
        const DecodedText text = decode(view, snes_to_file_offset(*address), {.max_length = kWholeText}, codec);
        const std::string current = game_text_to_utf8(text.text);
        if (current != message.msgid) message.msgstr = current;
    }
    if (reads.failed()) return failed_export("cannot read the image: " + reads.error());
    return result;
}

}  // namespace stonehaven
