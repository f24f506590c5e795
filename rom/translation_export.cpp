/*
 * Turns one listing of the image's texts into a PO catalog, a message per table row, headed by
 * fields that identify the image the texts came from. export_translation_catalog refuses bad
 * arguments, checksums the whole file with image_crc32, then decodes row after row.
 * translation_key gives each message its context, and parse_translation_key reads such a key back,
 * accepting only the spelling translation_key writes. The functions that read the image share the
 * caller's FILE and move its position. Failures come back as ok = false with a sentence in error.
 */
#include "rom/translation_export.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "rom/rom_file.h"

namespace stonehaven {

namespace {

// `width` is a minimum filled with zeros: hex(0x1A2B, 8) gives "00001A2B", while width 0 gives
// "1A2B".
std::string hex(std::uint32_t value, int width = 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

// Game bytes for a comment or header line: characters below space (a line
// break would end the line) become "?", the rest go through the one mapping.
std::string one_line(std::string bytes) {
    for (char& c : bytes) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // all become "?".
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return game_text_to_utf8(bytes);
}

std::string image_title(std::FILE* rom) {
    std::string title;
    if (std::fseek(rom, kTitleOffset, SEEK_SET) != 0) return title;
    for (std::size_t i = 0; i < kTitleLength; ++i) {
        const int c = std::fgetc(rom);
        // Bytes past the end read as FF, as in identify_rom, so a short image still yields 15
        // title bytes to map; only a failed seek gives an empty title.
        title.push_back(c == EOF ? '\xFF' : static_cast<char>(c));
    }
    return one_line(title);
}

}  // namespace

std::string_view translation_listing_word(int listing_mode) {
    switch (listing_mode) {
    case kListingPointerTable: return "pointer";
    case kListingRawText: return "raw";
    case kListingExpanded: return "expanded";
    default: return "";
    }
}

// Pointer-table rows are keyed by record location, since several records may hold the same text
// address; the other listings use the text's address. A pointer row at 0xF8C1A gives "pointer
// F8C1A".
std::string translation_key(int listing_mode, const TextEntry& entry) {
    const std::int32_t number =
        listing_mode == kListingPointerTable ? entry.location : entry.snes_address;
    return std::string(translation_listing_word(listing_mode)) + ' ' +
           hex(static_cast<std::uint32_t>(number));
}

TranslationKeyResult parse_translation_key(std::string_view text) {
    TranslationKeyResult result;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = "\"" + std::string(text) + "\" is not an entry key: " + why;
        return result;
    };
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return fail("expected \"pointer\", \"raw\" or \"expanded\", a space and a hexadecimal number");
    }
    const std::string_view word = text.substr(0, space);
    const std::string_view digits = text.substr(space + 1);
    int mode = -1;
    // The words come from translation_listing_word, so the parser and the key writer cannot drift
    // apart.
    for (const int m : {kListingPointerTable, kListingRawText, kListingExpanded}) {
        if (word == translation_listing_word(m)) mode = m;
    }
    if (mode < 0) return fail("the listing must be \"pointer\", \"raw\" or \"expanded\"");
    // Eight digits fill exactly 32 bits, so the multiplication below cannot wrap.
    if (digits.empty() || digits.size() > 8) return fail("the number must have 1 to 8 hexadecimal digits");
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return fail("the number must be upper-case hexadecimal digits only");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // One spelling per number: "raw 0" passes, "raw 0C51D12" does not, so equal keys are equal
    // strings.
    if (digits.size() > 1 && digits.front() == '0') return fail("the number has a leading zero");
    // A larger value would turn negative in the signed key.
    if (value > 0x7FFFFFFFu) return fail("the number is larger than 7FFFFFFF");
    result.key = TranslationKey{mode, static_cast<std::int32_t>(value)};
    return result;
}

// The first field of that name wins; a missing field and an empty one both give "".
std::string header_field(const PoCatalog& catalog, std::string_view name) {
    for (const auto& [field, value] : catalog.header_fields) {
        if (field == name) return value;
    }
    return {};
}

ImageCrcResult image_crc32(std::FILE* rom) {
    ImageCrcResult result;
    if (rom == nullptr || std::fseek(rom, 0, SEEK_SET) != 0) {
        result.ok = false;
        result.error = "cannot read the image: " + std::string(std::strerror(errno));
        return result;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    std::array<unsigned char, 65536> buffer{};
    std::size_t got = 0;
    // fread returns 0 at the end and on an error alike, so ferror decides afterwards which it was.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), rom)) > 0) {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        result.size += static_cast<std::int64_t>(got);
    }
    if (std::ferror(rom) != 0) {
        result.ok = false;
        result.error = "cannot read the image: " + std::string(std::strerror(errno));
        std::clearerr(rom);
        return result;
    }
    std::clearerr(rom);  // the end of the file: the handle stays usable
    result.crc32 = static_cast<std::uint32_t>(crc);
    return result;
}

TranslationExportResult export_translation_catalog(std::FILE* rom, int listing_mode,
                                                   const EntryTable& table, CodecState& codec) {
    TranslationExportResult result;
    if (rom == nullptr) {
        result.ok = false;
        result.error = "no image is open";
        return result;
    }
    if (translation_listing_word(listing_mode).empty()) {
        result.ok = false;
        result.error = "listing " + std::to_string(listing_mode) + " does not exist";
        return result;
    }
    // Done before the catalog is filled, so an unreadable image leaves it empty.
    const ImageCrcResult crc = image_crc32(rom);
    if (!crc.ok) {
        result.ok = false;
        result.error = crc.error;
        return result;
    }

    PoCatalog& catalog = result.catalog;
    catalog.header_fields = {
        {"Project-Id-Version", std::string(kTranslationProject)},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"Content-Transfer-Encoding", "8bit"},
        {std::string(kHeaderTitle), image_title(rom)},
        {std::string(kHeaderKind), std::string(rom_kind_name(identify_rom(rom)))},
        {std::string(kHeaderSize), std::to_string(crc.size)},
        {std::string(kHeaderCrc32), hex(crc.crc32, 8)},
        {std::string(kHeaderListing), std::string(translation_listing_word(listing_mode))},
    };

    // A negative count would become a huge size in the cast.
    catalog.messages.reserve(static_cast<std::size_t>(std::max(table.entry_count, 0)));
    std::string text;
    for (std::int32_t row = 0; row < table.entry_count; ++row) {
        const TextEntry& entry = table[row];
        std::int32_t byte_count = 0;
        // The table holds SNES addresses but the decoder takes file offsets: 0xC51D12 becomes
        // 0x51F12.
        decode_whole_text(rom, snes_to_file_offset(entry.snes_address), text, 1, 0, byte_count,
                          codec);

        PoMessage message;
        // The context keeps rows with identical text apart, as PO identifies a message by context
        // and msgid together.
        message.context = translation_key(listing_mode, entry);
        message.msgid = game_text_to_utf8(text);
        message.references.push_back("$" + hex(static_cast<std::uint32_t>(entry.snes_address), 6));
        // one_line removes line breaks from the row text, so each "\n" here separates two labelled
        // lines.
        message.extracted_comment = "Line: " + one_line(entry_row_text(rom, entry, codec)) +
                                    "\nSize: " + std::to_string(byte_count) + " bytes";
        if (listing_mode == kListingPointerTable) {
            message.extracted_comment += "\nSprite: " + std::to_string(entry.sprite) +
                                         ", movement: " + std::to_string(entry.movement);
        }
        catalog.messages.push_back(std::move(message));
    }
    return result;
}

}  // namespace stonehaven
