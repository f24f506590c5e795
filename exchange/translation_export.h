// The translation catalog of a listing: one PO message per entry, its msgid the
// entry's whole bracket text, its context a key that names the entry for good.
// And the helpers an import of such a catalog needs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/po_file.h"
#include "rom/entry_table.h"

namespace stonehaven {

struct CodecState;
class RomImage;

inline constexpr std::string_view kTranslationProject = "StoneHaven Text Editor 3.0";

// The word a key starts with: "pointer", "raw", "expanded" ("" for other modes).
std::string_view translation_listing_word(int listing_mode);

// The entry's own key in its listing: the TPT record's file offset for the
// pointer table, the SNES address for the others, in upper-case hexadecimal:
// "pointer F8C1A", "raw C5B937", "expanded F00100".
std::string translation_key(int listing_mode, const TextEntry& entry);

struct TranslationKey {
    int listing_mode = kListingPointerTable;
    std::int32_t number = 0;  // TPT record offset, or SNES address
};

struct TranslationKeyResult {
    bool ok = true;
    TranslationKey key;
    std::string error;
};

// Reads back exactly what translation_key writes: a listing word, one space and
// 1 to 8 upper-case hexadecimal digits without leading zeros, at most 7FFFFFFF.
TranslationKeyResult parse_translation_key(std::string_view text);

// The entries that keys name in one image, each listing built once, when a
// key of it is first asked for. The image and the codec state are borrowed;
// the state's dictionary must be the image's.
class KeyedEntries {
public:
    KeyedEntries(const ByteSource& image, std::int64_t image_size, CodecState& codec);
    ~KeyedEntries();

    // Whether the image has the expanded area (and so an expanded listing).
    bool expanded() const { return expanded_; }
    // The SNES address of the text of the key's entry: the TPT record's text
    // for a pointer key, for the others the entry of that listing that starts
    // at the address. None when there is no such entry, and `missing` says why.
    std::optional<std::int32_t> address_of(const TranslationKey& key, std::string& missing);

private:
    struct Built;
    Built& built_for(int mode);

    const ByteSource& image_;
    bool expanded_;
    CodecState& codec_;
    std::map<int, std::unique_ptr<Built>> built_;
};

struct TranslationExportResult {
    bool ok = true;
    PoCatalog catalog;
    std::string error;
};

// The catalog of the listing in `table` (built for `listing_mode`) from the open
// image's state and view: a header naming the image (title, kind, size, CRC-32
// of all its bytes) and, with a table file's character table, the table; and
// one message per row in table order, its texts through the codec's character
// table, msgstr empty. Each
// decode leaves the codec's flags as every decode does. Fails when no image is
// open, for another listing mode, and when the image cannot be read.
TranslationExportResult export_translation_catalog(const RomImage& image, int listing_mode, const EntryTable& table,
                                                   CodecState& codec);

// The catalog of the listing as `original` holds it, for a translation made in
// the image: `original` is the image before the translation (a clean copy, or
// the image as it was before its first recorded write). Its msgids, keys,
// comments and header are those export_translation_catalog gives for the
// original (the header names the original: a later import checks against it);
// each msgstr is the text the image holds now at the message's key, where that
// differs from the original's, and empty where it is the same or the image has
// no entry at the key. Fails as export_translation_catalog does, and for an
// expanded listing when the original has no expanded area.
TranslationExportResult export_translation_against(const RomImage& image, std::span<const std::uint8_t> original,
                                                   int listing_mode, CodecState& codec);

// The image fields of the header, for checking that a catalog fits an image.
inline constexpr std::string_view kHeaderTitle = "X-StoneHaven-Title";
inline constexpr std::string_view kHeaderKind = "X-StoneHaven-Kind";
inline constexpr std::string_view kHeaderSize = "X-StoneHaven-Size";
inline constexpr std::string_view kHeaderCrc32 = "X-StoneHaven-CRC32";
inline constexpr std::string_view kHeaderListing = "X-StoneHaven-Listing";
// The character table of the export, when it was a table file's rather than
// the game's own: "fr.tbl 1A2B3C4D", the file's name and the CRC-32 of its bytes.
// A catalog without the field was made with the game's own table.
inline constexpr std::string_view kHeaderTable = "X-StoneHaven-Table";

class CharacterTable;
// The value of kHeaderTable for a table; "" for the game's own.
std::string table_header_value(const CharacterTable& table);

// The fields a translation's header carries beside the image's, for gettext's
// tools (msgfmt --check asks for them).
struct TranslationHeaderMarks {
    bool template_file = false;  // a template (POT): only its creation date
    std::string language;        // a translation's language ("fr", "pt_BR")
    std::int64_t time = 0;       // seconds since 1970-01-01 UTC: the dates
};

// Adds the dates (POT-Creation-Date; for a translation also PO-Revision-Date),
// and for a translation Language, Last-Translator and Language-Team (the two
// left empty for the translator's tools to fill in), after Project-Id-Version.
void mark_translation_header(PoCatalog& catalog, const TranslationHeaderMarks& marks);

// Whether `code` is a language as the Language field takes it: two or three
// lower-case letters, optionally "_" and two or three upper-case letters.
bool is_language_code(std::string_view code);

// The value of a header field of the catalog, "" when it has none.
std::string header_field(const PoCatalog& catalog, std::string_view name);

}  // namespace stonehaven
