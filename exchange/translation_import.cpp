#include "exchange/translation_import.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "codec/charset.h"
#include "codec/codec_state.h"
#include "codec/text_check.h"
#include "codec/text_decoder.h"
#include "codec/text_dictionary.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "codec/text_wrap.h"
#include "exchange/translation_export.h"
#include "platform/crc32.h"
#include "rom/entry_table.h"
#include "rom/relocation.h"
#include "rom/rom_file.h"

namespace stonehaven {

namespace {

constexpr std::string_view kStaleChanged = "the text in the image changed since the export";
constexpr std::string_view kStaleChangedOriginal =
    "the text in the image changed since the export, and the original's entry does not hold the msgid either";

std::string dollar(std::int32_t snes_address) {
    char text[16];
    std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(static_cast<std::uint32_t>(snes_address)));
    return text;
}

std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Whether two bracket texts say the same: the same bytes, or, when both are
// well formed, the same encoding. The decoder writes one group where "[03][00]"
// was typed, upper-case digits and printable bytes as characters ("A[50]B" is
// "A B"), so a translation rarely reads back exactly as it was written.
bool same_text(std::string_view a, std::string_view b, const CharacterTable& table) {
    if (a == b) return true;
    if (!check_text_strict(a, EndCodeRule::kNotChecked, table).ok ||
        !check_text_strict(b, EndCodeRule::kNotChecked, table).ok) {
        return false;
    }
    return encode_text(a, table) == encode_text(b, table);
}

// The same for two msgstrs (UTF-8).
bool same_translation(const std::string& a, const std::string& b, const CharacterTable& table) {
    if (a == b) return true;
    const Utf8Decoded ga = utf8_to_game_text(a, table);
    const Utf8Decoded gb = utf8_to_game_text(b, table);
    return ga.ok && gb.ok && same_text(ga.bytes, gb.bytes, table);
}

// The entry a key names, as the image holds it now.
struct Place {
    TranslationKey key;
    bool pointer = false;  // named through a TPT record (the text may move)
    std::int32_t snes_address = 0;
    std::int64_t offset = 0;    // file offset of the text's first byte
    std::int32_t old_size = 0;  // byte_count of the text there
    std::string text;           // its whole bracket text (game bytes)
    // The same in the notation of earlier exports, where the game's "[" and "]"
    // and every dictionary string stood as characters; empty where it is `text`.
    std::string earlier_text;
    // Whether `value` is the entry's text in either notation.
    bool holds(std::string_view value, const CharacterTable& table) const {
        return same_text(value, text, table) || (!earlier_text.empty() && same_text(value, earlier_text, table));
    }
};

// The texts of the image a file was made from, by key: an original's own
// listings and dictionary, over its bytes in memory.
class OriginalTexts {
public:
    OriginalTexts(std::span<const std::uint8_t> bytes, const CodecState& codec)
        : bytes_(bytes), codec_(codec), keyed_(bytes_, static_cast<std::int64_t>(bytes.size()), codec_) {
        load_text_dictionary(bytes_, codec_.dictionary);
    }

    bool expanded() const { return keyed_.expanded(); }
    // Whether the original's entry at the key holds `text` (game bytes), in
    // the notation of today or of earlier exports.
    bool holds(const TranslationKey& key, std::string_view text) {
        std::string missing;
        const std::optional<std::int32_t> address = keyed_.address_of(key, missing);
        if (!address) return false;
        const std::int32_t offset = snes_to_file_offset(*address);
        const DecodedText now = decode(bytes_, offset, {.max_length = kWholeText}, codec_);
        if (same_text(text, now.text, codec_.table)) return true;
        const DecodedText earlier =
            decode(bytes_, offset, {.max_length = kWholeText, .notation = BracketNotation::kEarlier}, codec_);
        return earlier.text != now.text && same_text(text, earlier.text, codec_.table);
    }

private:
    MemoryBytes bytes_;
    CodecState codec_;
    KeyedEntries keyed_;
};

// What the check and the measure of one translation decided.
struct Decision {
    bool pass = false;
    Bytes bytes;
    std::string text;  // the game text the bytes encode: the translation, wrapped if asked
    std::vector<LayoutFault> faults;
    std::size_t column = 0;
    std::string detail;
};

// The game text an import writes for a translation: wrapped to the window
// when the import wraps (and the brackets allow it).
std::string fitted_text(std::string game_text, const ImportOptions& options, const CodecState& codec) {
    if (!options.fitting.wrap) return game_text;
    return wrap_bracket_text(game_text, options.layout, codec.dictionary, codec.table).text;
}

Decision check_translation(const std::string& msgstr, const DictionaryPacker* packer, const ImportOptions& options,
                           const CodecState& codec) {
    Decision d;
    // Every character the table does not have is named by the strict check.
    const Utf8Decoded game = utf8_to_game_text(msgstr, codec.table, ForeignCharacters::kKept);
    if (!game.ok) {
        d.column = game.error_column;
        d.detail = "column " + std::to_string(game.error_column) + ": " + game.error;
        return d;
    }
    if (game.bytes.size() > kEditTextCapacity) {
        d.column = kEditTextCapacity + 1;
        d.detail = "the text has " + std::to_string(game.bytes.size()) + " characters; an entry's text holds at most " +
                   std::to_string(kEditTextCapacity);
        return d;
    }
    const TextCheck check = check_text_strict(game, EndCodeRule::kRequired, codec.table);
    if (!check.ok) {
        // The check counts characters of the game text: one per code point of the msgstr.
        d.column = check.offset + 1;
        for (const TextFault& f : check.faults) {
            if (!d.detail.empty()) d.detail += kTextFaultSeparator;
            d.detail += "column " + std::to_string(f.offset + 1) + ": " + f.reason;
        }
        return d;
    }
    d.text = fitted_text(game.bytes, options, codec);
    if (d.text.size() > kEditTextCapacity) {
        d.detail = "wrapped, the text has " + std::to_string(d.text.size()) +
                   " characters; an entry's text holds at most " + std::to_string(kEditTextCapacity);
        return d;
    }
    if (packer != nullptr) {
        PackedText packed = packer->pack(d.text);
        d.bytes = std::move(packed.bytes);
    } else {
        d.bytes = encode_text(d.text, codec.table);
    }
    d.faults = lay_out_text(d.bytes, options.layout, codec.dictionary, codec.table).faults;
    if (options.fitting.strict && !d.faults.empty()) {
        d.detail = "it does not fit " + describe_window_size(options.layout) + ": " + describe_layout_faults(d.faults);
        return d;
    }
    d.pass = true;
    return d;
}

}  // namespace

std::string_view import_outcome_name(ImportOutcome outcome) {
    switch (outcome) {
    case ImportOutcome::kWritten: return "written";
    case ImportOutcome::kRelocated: return "relocated";
    case ImportOutcome::kUnchanged: return "unchanged";
    case ImportOutcome::kStale: return "stale";
    case ImportOutcome::kRefused: return "refused";
    }
    return "";
}

std::string import_data_key(std::string_view context) { return "import:" + std::string(context); }

namespace {

// What earlier imports still in effect wrote, by data key.
std::unordered_map<std::string, std::vector<std::string>> imported_texts(const JournalContents& history) {
    std::unordered_map<std::string, std::vector<std::string>> imported;
    for (const JournalGroupEntry& entry : history.groups) {
        if (entry.state != GroupState::kDone) continue;
        for (const auto& [key, value] : entry.group.data) {
            if (key.starts_with("import:")) imported[key].push_back(value);
        }
    }
    return imported;
}

// The CRC-32 a file's header is checked against: the original's when there
// is one, else the image's (none when it could not be read).
struct ExpectedImage {
    bool known = false;
    std::uint32_t crc = 0;
    bool original = false;
};

ExpectedImage expected_image(const RomImage& image, const ImportOptions& options) {
    if (options.original) return {true, crc32_of(*options.original), true};
    const ImageState state = image.state();
    return {state.known(), state.crc, false};
}

// The warning about the image a file's header names, "" when there is none;
// `file` names the file in a plan of several.
std::string header_warning(const PoCatalog& catalog, const ExpectedImage& expected, const std::string& file) {
    const std::string which = file.empty() ? "the file" : file;
    const std::string crc_field = header_field(catalog, kHeaderCrc32);
    if (crc_field.empty()) {
        return which + " does not name the image it was exported from (no " + std::string(kHeaderCrc32) +
               " header field)";
    }
    if (!expected.known || crc_field == hex8(expected.crc)) return {};
    if (expected.original) {
        return "the original image's CRC-32 is " + hex8(expected.crc) + ", but " + which +
               " was exported from an image with CRC-32 " + crc_field +
               ": it may not have been made from this original";
    }
    return "the image's CRC-32 is " + hex8(expected.crc) + ", but " + which +
           " was exported from an image with CRC-32 " + crc_field + ": texts changed since then show as stale";
}

// The warning when the catalog was exported with another character table than
// the one in use (the header names the table file, or none for the game's own).
std::string table_warning(const PoCatalog& catalog, const CharacterTable& table) {
    const std::string named = header_field(catalog, kHeaderTable);
    const std::string used = table_header_value(table);
    const auto crc_of = [](const std::string& value) { return value.substr(value.find_last_of(' ') + 1); };
    if (named.empty() && used.empty()) return {};
    if (!named.empty() && !used.empty() && crc_of(named) == crc_of(used)) return {};
    const auto describe = [&](const std::string& value) {
        if (value.empty()) return std::string("the game's own character table");
        const std::size_t space = value.find_last_of(' ');
        if (space == std::string::npos) return "the character table " + value;
        return "the character table " + value.substr(0, space) + " (CRC-32 " + value.substr(space + 1) + ")";
    };
    return "the file was exported with " + describe(named) + ", but this import uses " + describe(used) +
           ": its texts may stand for other bytes, and texts that differ show as stale";
}

// The messages of a file that take no part, by the first reason that keeps each out.
void count_skipped(const PoCatalog& catalog, ImportTotals& totals) {
    totals.in_file += catalog.messages.size();
    for (const PoMessage& m : catalog.messages) {
        if (m.obsolete) {
            ++totals.obsolete;
        } else if (m.fuzzy) {
            ++totals.fuzzy;
        } else if (m.msgstr.empty()) {
            ++totals.untranslated;
        }
    }
}

// One plan in the making, step by step (the dictionary loaded when it is made):
// each message's entry, the messages that share one, what becomes of each, the
// ranges to write, and the totals.
class ImportPlanning {
public:
    ImportPlanning(const RomImage& image, const ImageView& view, std::int64_t image_size,
                   std::span<const ImportFile> files, CodecState& codec, const ImportOptions& options, ImportPlan& plan)
        : view_(view),
          reads_(view),
          codec_(codec),
          options_(options),
          plan_(plan),
          files_(files),
          keyed_(view, image_size, codec),
          taking_part_(messages_of(files)),
          imported_(imported_texts(image.history())),
          planner_(image, codec) {
        load_text_dictionary(view, codec.dictionary);
        if (options.original) original_ = std::make_unique<OriginalTexts>(*options.original, codec);
        if (options.compress) packer_ = std::make_unique<DictionaryPacker>(codec.dictionary, codec.table);
        plan_.messages.resize(taking_part_.size());
        places_.resize(taking_part_.size());
    }

    // A key named by several messages: all of them are refused.
    void refuse_repeated_keys();
    // Each message's entry, as the image holds it now.
    void find_places();
    // Places that overlap without starting at the same byte: writing one
    // would destroy the other, so every message of both is refused.
    void refuse_overlapping_places();
    // Messages whose texts share one place must agree on its translation.
    void refuse_differing_shares();
    // Unchanged, stale, or checked and measured. A place is written once: by
    // the first of its messages that passes.
    void decide();
    // The in-place writes first; the moves are planned once every in-place
    // write is known, so that none of them takes those bytes.
    void plan_ranges();
    // Totals, and the one write, when anything may be written.
    void finish();

private:
    struct Pending {
        std::size_t message;
        Bytes bytes;
        bool move = false;
        std::vector<std::size_t> followers;  // further messages of the same place
    };

    // A message taking part, and the file it is in.
    struct Taking {
        const PoMessage* message;
        std::size_t file;
        const PoMessage* operator->() const { return message; }
        const PoMessage& operator*() const { return *message; }
    };
    static std::vector<Taking> messages_of(std::span<const ImportFile> files);

    // "line 12", or "line 12 of menu.po" for a message of another file than `of`'s.
    std::string line_of(std::size_t i, std::size_t of) const;
    // Whether a message is current: the image's entry holds its msgid, or the
    // text an earlier import wrote for its key, or the original's entry at its
    // key holds the msgid (then `over_earlier`).
    bool current(std::size_t i, const Place& place, bool& over_earlier);
    void decide_message(std::size_t i);
    void finish_followers(const Pending& p);

    const ImageView& view_;
    const ViewReads reads_;  // every read of the plan, the dictionary's included
    CodecState& codec_;
    const ImportOptions& options_;
    ImportPlan& plan_;
    std::span<const ImportFile> files_;
    KeyedEntries keyed_;
    const std::vector<Taking> taking_part_;
    const std::unordered_map<std::string, std::vector<std::string>> imported_;
    RelocationPlanner planner_;
    std::unique_ptr<OriginalTexts> original_;
    std::unique_ptr<DictionaryPacker> packer_;
    std::vector<std::optional<Place>> places_;
    std::vector<bool> repeated_;  // refused for a key that another message names too
    std::map<std::int64_t, std::vector<std::size_t>> by_offset_;
    std::map<std::int64_t, std::size_t> place_writer_;  // offset -> index into `writers_`
    std::vector<Pending> writers_;
    std::vector<WriteRange> ranges_;
};

std::vector<ImportPlanning::Taking> ImportPlanning::messages_of(std::span<const ImportFile> files) {
    std::vector<Taking> all;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const PoMessage* m : messages_taking_part(*files[f].catalog)) all.push_back({m, f});
    }
    return all;
}

std::string ImportPlanning::line_of(std::size_t i, std::size_t of) const {
    const Taking& t = taking_part_[i];
    std::string line = std::to_string(t->line);
    if (t.file != taking_part_[of].file) line += " of " + files_[t.file].name;
    return line;
}

void ImportPlanning::refuse_repeated_keys() {
    repeated_.assign(taking_part_.size(), false);
    std::map<std::string_view, std::vector<std::size_t>> by_key;
    for (std::size_t i = 0; i < taking_part_.size(); ++i) by_key[taking_part_[i]->context].push_back(i);
    for (const auto& [key, members] : by_key) {
        // No context at all is refused as no key, message by message.
        if (members.size() < 2 || key.empty()) continue;
        // Each names the others' lines, the first few of them where there are many.
        constexpr std::size_t kLinesNamed = 3;
        for (const std::size_t i : members) {
            std::string others;
            std::size_t named = 0;
            for (const std::size_t other : members) {
                if (other == i || named == kLinesNamed) continue;
                others += (named++ == 0 ? "" : ", ") + line_of(other, i);
            }
            const std::size_t more = members.size() - 1 - named;
            if (more > 0) others += " and " + plural(more, "more", "more");
            ImportMessageResult& r = plan_.messages[i];
            r.outcome = ImportOutcome::kRefused;
            const bool elsewhere = std::any_of(members.begin(), members.end(), [&](std::size_t other) {
                return taking_part_[other].file != taking_part_[i].file;
            });
            r.detail = std::string(elsewhere ? "this key is named again at " : "the file names this key again at ") +
                       (members.size() > 2 ? "lines " : "line ") + others + "; a key takes one message";
            repeated_[i] = true;
        }
    }
}

void ImportPlanning::find_places() {
    for (std::size_t i = 0; i < taking_part_.size(); ++i) {
        const PoMessage& m = *taking_part_[i];
        ImportMessageResult& r = plan_.messages[i];
        if (files_.size() > 1) r.file = files_[taking_part_[i].file].name;
        r.line = m.line;
        r.context = m.context;
        if (repeated_[i]) continue;
        const TranslationKeyResult key = parse_translation_key(m.context);
        if (!key.ok) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = key.error;
            continue;
        }
        if (original_ && key.key.listing_mode == kListingExpanded && !original_->expanded()) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = "the original image is not expanded, so it has no entry for an expanded key";
            continue;
        }
        std::string stale;
        const std::optional<std::int32_t> address = keyed_.address_of(key.key, stale);
        if (!address) {
            r.outcome = ImportOutcome::kStale;
            r.detail = stale;
            continue;
        }
        Place place;
        place.key = key.key;
        place.pointer = key.key.listing_mode == kListingPointerTable;
        place.snes_address = *address;
        place.offset = snes_to_file_offset(*address);
        DecodedText whole = decode(view_, static_cast<std::int32_t>(place.offset), {.max_length = kWholeText}, codec_);
        place.text = std::move(whole.text);
        place.old_size = whole.byte_count;
        DecodedText earlier = decode(view_, static_cast<std::int32_t>(place.offset),
                                     {.max_length = kWholeText, .notation = BracketNotation::kEarlier}, codec_);
        if (earlier.text != place.text) place.earlier_text = std::move(earlier.text);
        r.address = *address;
        r.room = place.old_size;
        by_offset_[place.offset].push_back(i);
        places_[i] = std::move(place);
    }
}

void ImportPlanning::refuse_overlapping_places() {
    // by_offset_ is in file order: a place overlaps those after it that start
    // before it ends. Each message refused names the first message of one
    // place it overlaps.
    std::map<std::size_t, std::size_t> overlapped;  // message -> a message of a place it overlaps
    for (auto at = by_offset_.begin(); at != by_offset_.end(); ++at) {
        const std::int64_t end = at->first + places_[at->second.front()]->old_size;
        for (auto next = std::next(at); next != by_offset_.end() && next->first < end; ++next) {
            for (const std::size_t i : at->second) overlapped.try_emplace(i, next->second.front());
            for (const std::size_t i : next->second) overlapped.try_emplace(i, at->second.front());
        }
    }
    for (const auto& [i, other] : overlapped) {
        ImportMessageResult& r = plan_.messages[i];
        const ImportMessageResult& o = plan_.messages[other];
        r.outcome = ImportOutcome::kRefused;
        r.detail = "its text at " + dollar(r.address) + " overlaps the text of line " + std::to_string(o.line) + " (" +
                   o.context + ") at " + dollar(o.address) + ": writing one would destroy the other";
    }
    for (const auto& [i, other] : overlapped) {
        auto members = by_offset_.find(places_[i]->offset);
        std::erase(members->second, i);
        if (members->second.empty()) by_offset_.erase(members);
        places_[i].reset();
    }
}

void ImportPlanning::refuse_differing_shares() {
    for (const auto& [offset, members] : by_offset_) {
        const std::string& first = taking_part_[members.front()]->msgstr;
        const bool differ = std::any_of(members.begin(), members.end(), [&](std::size_t i) {
            return !same_translation(taking_part_[i]->msgstr, first, codec_.table);
        });
        if (!differ) continue;
        for (const std::size_t i : members) {
            const std::size_t other = members.front() == i ? members[1] : members.front();
            ImportMessageResult& r = plan_.messages[i];
            r.outcome = ImportOutcome::kRefused;
            r.detail = "its text at " + dollar(r.address) + " is also the text of line " +
                       std::to_string(plan_.messages[other].line) + " (" + plan_.messages[other].context +
                       "), whose translation differs";
            places_[i].reset();
        }
    }
}

void ImportPlanning::decide() {
    for (std::size_t i = 0; i < taking_part_.size(); ++i) {
        if (places_[i]) decide_message(i);
    }
}

bool ImportPlanning::current(std::size_t i, const Place& place, bool& over_earlier) {
    const PoMessage& m = *taking_part_[i];
    const Utf8Decoded msgid = utf8_to_game_text(m.msgid, codec_.table);
    if (msgid.ok && place.holds(msgid.bytes, codec_.table)) return true;
    const auto found = imported_.find(import_data_key(m.context));
    if (found != imported_.end() &&
        std::any_of(found->second.begin(), found->second.end(),
                    [&](const std::string& value) { return same_text(value, place.text, codec_.table); })) {
        return true;
    }
    over_earlier = original_ && msgid.ok && original_->holds(place.key, msgid.bytes);
    return over_earlier;
}

void ImportPlanning::decide_message(std::size_t i) {
    const PoMessage& m = *taking_part_[i];
    const Place& place = *places_[i];
    ImportMessageResult& r = plan_.messages[i];
    const Utf8Decoded translation = utf8_to_game_text(m.msgstr, codec_.table);
    if (translation.ok && place.holds(fitted_text(translation.bytes, options_, codec_), codec_.table)) {
        r.outcome = ImportOutcome::kUnchanged;
        r.detail = "the entry already holds this translation";
        return;
    }
    bool over_earlier = false;
    if (!current(i, place, over_earlier)) {
        r.outcome = ImportOutcome::kStale;
        r.text_changed = true;
        r.detail = std::string(original_ ? kStaleChangedOriginal : kStaleChanged);
        return;
    }
    r.over_earlier = over_earlier;

    const auto writer = place_writer_.find(place.offset);
    if (writer != place_writer_.end()) {
        // The same translation of a text another message already writes.
        writers_[writer->second].followers.push_back(i);
        return;
    }
    Decision d = check_translation(m.msgstr, packer_.get(), options_, codec_);
    r.new_size = static_cast<std::int32_t>(d.bytes.size());
    r.layout_faults = d.faults;
    if (!d.pass) {
        r.outcome = ImportOutcome::kRefused;
        r.column = d.column;
        r.detail = d.detail;
        return;
    }
    const std::string too_long =
        "too long: " + std::to_string(d.bytes.size()) + " bytes, room for " + std::to_string(place.old_size);
    if (r.new_size <= place.old_size) {
        r.outcome = ImportOutcome::kWritten;
        planner_.note_in_place(place.offset, d.bytes.size());
    } else if (!options_.relocate || !place.pointer) {
        r.outcome = ImportOutcome::kRefused;
        r.detail = too_long;
        if (!place.pointer && options_.relocate) r.detail += "; only texts of the pointer-table listing can move";
        return;
    } else if (!planner_.expanded()) {
        r.outcome = ImportOutcome::kRefused;
        r.detail = too_long + ", and the ROM is not expanded: there is no free space to move it to";
        return;
    } else {
        r.outcome = ImportOutcome::kRelocated;
    }
    place_writer_[place.offset] = writers_.size();
    writers_.push_back({i, std::move(d.bytes), r.outcome == ImportOutcome::kRelocated, {}});
}

void ImportPlanning::finish_followers(const Pending& p) {
    const ImportMessageResult& l = plan_.messages[p.message];
    for (const std::size_t i : p.followers) {
        ImportMessageResult& r = plan_.messages[i];
        r.outcome = l.outcome;
        r.over_earlier = l.over_earlier;
        r.new_address = l.new_address;
        r.new_size = l.new_size;
        r.layout_faults = l.layout_faults;
        r.detail = l.outcome == ImportOutcome::kRefused
                       ? l.detail
                       : "the same text as line " + std::to_string(l.line) + " (" + l.context + ")";
    }
}

void ImportPlanning::plan_ranges() {
    for (const Pending& p : writers_) {
        if (p.move) continue;
        ranges_.push_back({places_[p.message]->offset, p.bytes});
        finish_followers(p);
    }
    for (const Pending& p : writers_) {
        if (!p.move) continue;
        ImportMessageResult& r = plan_.messages[p.message];
        const Place& place = *places_[p.message];
        const RelocationPlanner::Move move = planner_.plan(place.snes_address, place.old_size, p.bytes, ranges_);
        if (!move.error.empty()) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = move.error;
        } else if (!move.ok) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = "too long: " + std::to_string(p.bytes.size()) + " bytes, room for " +
                       std::to_string(place.old_size) + ", and no free run inside one bank holds it";
            if (move.largest_run_bytes > 0) {
                r.detail += " (the largest is " + std::to_string(move.largest_run_bytes) + " bytes, at " +
                            dollar(move.largest_run_address) + ")";
            }
        } else {
            r.new_address = move.new_address;
        }
        finish_followers(p);
    }
}

void ImportPlanning::finish() {
    std::vector<std::pair<std::string, std::string>> data;
    std::size_t written = 0;
    ImportTotals& t = plan_.totals;
    for (const ImportFile& file : files_) count_skipped(*file.catalog, t);
    for (std::size_t i = 0; i < plan_.messages.size(); ++i) {
        const ImportMessageResult& r = plan_.messages[i];
        ++t.taking_part;
        switch (r.outcome) {
        case ImportOutcome::kWritten: ++t.written; break;
        case ImportOutcome::kRelocated:
            ++t.written;
            ++t.relocated;
            break;
        case ImportOutcome::kUnchanged: ++t.unchanged; break;
        case ImportOutcome::kStale: ++t.stale; break;
        case ImportOutcome::kRefused: ++t.refused; break;
        }
        if (r.outcome == ImportOutcome::kWritten || r.outcome == ImportOutcome::kRelocated) {
            if (r.over_earlier) ++t.over_earlier;
            // What later imports recognise as this one's text: the text written.
            data.emplace_back(
                import_data_key(r.context),
                fitted_text(utf8_to_game_text(taking_part_[i]->msgstr, codec_.table).bytes, options_, codec_));
            ++written;
        }
    }
    if (reads_.failed()) {
        // Texts compared or measured over bytes that could not be read decide nothing.
        plan_.read_error = reads_.error();
        plan_.blocked = plan_.read_error + ", so nothing is written";
        return;
    }
    if (written == 0 || ranges_.empty()) {
        plan_.blocked = t.refused > 0 ? plural(t.refused, "message was", "messages were") + " refused and none passes"
                                      : "nothing to write";
        return;
    }
    if (t.refused > 0 && !options_.partial) {
        plan_.blocked = plural(t.refused, "message was", "messages were") +
                        " refused, so nothing is written (a partial import writes the rest)";
        return;
    }
    plan_.writable = true;
    WriteRequest& request = plan_.request;
    std::string names;
    for (const ImportFile& file : files_) names += (names.empty() ? "" : ", ") + file.name;
    request.what = "import translation " + (names.empty() ? std::string("file") : names) + " (" +
                   plural(written, "message", "messages") + ")";
    request.ranges = std::move(ranges_);
    request.data.emplace_back("import-file", names);
    request.data.emplace_back("import-messages", std::to_string(written));
    for (auto& d : data) request.data.push_back(std::move(d));
}

}  // namespace

ImportPlan plan_translation_import(const RomImage& image, const PoCatalog& catalog, CodecState& codec,
                                   const ImportOptions& options) {
    const ImportFile file{&catalog, options.file_name};
    return plan_translation_import(image, std::span(&file, 1), codec, options);
}

ImportPlan plan_translation_import(const RomImage& image, std::span<const ImportFile> files, CodecState& codec,
                                   const ImportOptions& options) {
    ImportPlan plan;
    if (!image.is_open()) {
        plan.blocked = "no image is open";
        return plan;
    }
    const ImageSize image_size = image.size();
    if (!image_size.ok) {
        plan.read_error = "could not learn the size of the image: " + image_size.error;
        plan.blocked = plan.read_error;
        return plan;
    }
    const ExpectedImage expected = expected_image(image, options);
    for (const ImportFile& file : files) {
        std::string warning = header_warning(*file.catalog, expected, files.size() > 1 ? file.name : std::string());
        if (!warning.empty()) plan.warnings.push_back(std::move(warning));
        if (std::string table = table_warning(*file.catalog, codec.table); !table.empty()) {
            plan.warnings.push_back(std::move(table));
        }
    }
    ImportPlanning planning(image, image.view(), image_size.bytes, files, codec, options, plan);
    planning.refuse_repeated_keys();
    planning.find_places();
    planning.refuse_overlapping_places();
    planning.refuse_differing_shares();
    planning.decide();
    planning.plan_ranges();
    planning.finish();
    return plan;
}

ImportWriteResult write_translation_import(RomImage& image, ImportPlan& plan) {
    ImportWriteResult result;
    if (!plan.writable) {
        result.error = plan.blocked.empty() ? std::string("nothing to write") : plan.blocked;
        return result;
    }
    const WriteOutcome outcome = image.write(plan.request);
    result.ok = outcome.ok;
    result.group = outcome.group;
    result.written = outcome.written;
    result.error = outcome.error;
    result.image_reason = outcome.image_reason;
    return result;
}

std::string describe_import_message(const ImportMessageResult& m, bool done) {
    std::string line = (m.file.empty() ? std::string() : m.file + ", ") + "line " + std::to_string(m.line) + ", " +
                       (m.context.empty() ? "no context" : m.context);
    if (m.address >= 0) line += " (" + dollar(m.address) + ")";
    line += ": ";
    switch (m.outcome) {
    case ImportOutcome::kWritten:
        line += done ? "written" : "can be written";
        if (m.over_earlier) line += " over an earlier text";
        if (!m.detail.empty()) line += " (" + m.detail + ")";
        break;
    case ImportOutcome::kRelocated:
        line += (done ? "relocated to " : "can be relocated to ") + dollar(m.new_address);
        if (m.over_earlier) line += ", over an earlier text";
        break;
    case ImportOutcome::kUnchanged: line += "unchanged"; break;
    case ImportOutcome::kStale: line += "stale: " + m.detail; break;
    case ImportOutcome::kRefused: line += "refused: " + m.detail; break;
    }
    return line;
}

std::string describe_import_totals(const ImportTotals& t, bool done) {
    std::string text = plural(t.taking_part, "message takes", "messages take") + " part: " + std::to_string(t.written) +
                       (done ? " written" : " to write");
    std::string within;
    if (t.relocated > 0) within = std::to_string(t.relocated) + " relocated";
    if (t.over_earlier > 0) {
        within += (within.empty() ? "" : ", ") + std::to_string(t.over_earlier) + " over " +
                  (t.over_earlier == 1 ? "an earlier text" : "earlier texts");
    }
    if (!within.empty()) text += " (" + within + ")";
    text += ", " + std::to_string(t.unchanged) + " unchanged, " + std::to_string(t.stale) + " stale, " +
            std::to_string(t.refused) + " refused";
    const std::size_t skipped = t.fuzzy + t.obsolete + t.untranslated;
    if (skipped == 0) return text + "; none skipped";
    return text + "; " + std::to_string(skipped) + " skipped: " + std::to_string(t.fuzzy) + " fuzzy, " +
           std::to_string(t.obsolete) + " obsolete, " + std::to_string(t.untranslated) + " untranslated";
}

}  // namespace stonehaven
