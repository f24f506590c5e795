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
#include "rom/entry_table.h"
#include "rom/relocation.h"
#include "rom/rom_file.h"

namespace stonehaven {

namespace {

constexpr std::string_view kStaleChanged = "the text in the image changed since the export";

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
    return encode_text(a) == encode_text(b);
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

// The listings the keys of one catalog need, each built once.
class Listings {
public:
    Listings(const ByteSource& image, std::int64_t image_size, CodecState& codec)
        : image_(image), expanded_(image_size >= expanded_rom_size), codec_(codec) {}

    // The entry of a key; the reason as `stale` when there is none.
    std::optional<std::int32_t> address_of(const TranslationKey& key, std::string& stale) {
        const int mode = key.listing_mode;
        if (mode == kListingExpanded && !expanded_) {
            stale = "the image is not expanded, so it has no expanded listing";
            return std::nullopt;
        }
        Built& built = built_for(mode);
        const auto found = built.rows.find(key.number);
        if (found == built.rows.end()) {
            char why[96];
            if (mode == kListingPointerTable) {
                std::snprintf(why, sizeof why, "the pointer-table listing has no record at file offset %X",
                              static_cast<unsigned>(key.number));
            } else {
                std::snprintf(why, sizeof why, "no entry of the %s listing starts at %s",
                              mode == kListingRawText ? "raw-text" : "expanded", dollar(key.number).c_str());
            }
            stale = why;
            return std::nullopt;
        }
        return found->second;
    }

private:
    struct Built {
        bool done = false;
        std::unordered_map<std::int32_t, std::int32_t> rows;  // key number -> SNES address
    };

    Built& built_for(int mode) {
        Built& built = built_[mode];
        if (built.done) return built;
        built.done = true;
        auto table = std::make_unique<EntryTable>();
        build_entry_table(image_, mode, *table, codec_);
        for (std::int32_t r = 0; r < table->entry_count; ++r) {
            const TextEntry& e = (*table)[r];
            const std::int32_t number = mode == kListingPointerTable ? e.location : e.snes_address;
            built.rows.emplace(number, e.snes_address);  // the first row of an address
        }
        return built;
    }

    const ByteSource& image_;
    bool expanded_;
    CodecState& codec_;
    std::map<int, Built> built_;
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
        d.bytes = encode_text(d.text);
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

// The warnings about the image the catalog's header names.
std::vector<std::string> header_warnings(const PoCatalog& catalog, const ImageState& state) {
    const std::string crc_field = header_field(catalog, kHeaderCrc32);
    if (crc_field.empty()) {
        return {"the file does not name the image it was exported from (no " + std::string(kHeaderCrc32) +
                " header field)"};
    }
    if (state.known() && crc_field != hex8(state.crc)) {
        return {"the image's CRC-32 is " + hex8(state.crc) + ", but the file was exported from an image with CRC-32 " +
                crc_field + ": texts changed since then show as stale"};
    }
    return {};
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

// The messages of the file that take no part, by the first reason that keeps each out.
void count_skipped(const PoCatalog& catalog, ImportTotals& totals) {
    totals.in_file = catalog.messages.size();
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
    ImportPlanning(const RomImage& image, const ImageView& view, std::int64_t image_size, const PoCatalog& catalog,
                   CodecState& codec, const ImportOptions& options, ImportPlan& plan)
        : view_(view),
          reads_(view),
          codec_(codec),
          options_(options),
          plan_(plan),
          catalog_(catalog),
          listings_(view, image_size, codec),
          taking_part_(messages_taking_part(catalog)),
          imported_(imported_texts(image.history())),
          planner_(image, codec) {
        load_text_dictionary(view, codec.dictionary);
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

    void decide_message(std::size_t i);
    void finish_followers(const Pending& p);

    const ImageView& view_;
    const ViewReads reads_;  // every read of the plan, the dictionary's included
    CodecState& codec_;
    const ImportOptions& options_;
    ImportPlan& plan_;
    const PoCatalog& catalog_;
    Listings listings_;
    const std::vector<const PoMessage*> taking_part_;
    const std::unordered_map<std::string, std::vector<std::string>> imported_;
    RelocationPlanner planner_;
    std::unique_ptr<DictionaryPacker> packer_;
    std::vector<std::optional<Place>> places_;
    std::vector<bool> repeated_;  // refused for a key that another message names too
    std::map<std::int64_t, std::vector<std::size_t>> by_offset_;
    std::map<std::int64_t, std::size_t> place_writer_;  // offset -> index into `writers_`
    std::vector<Pending> writers_;
    std::vector<WriteRange> ranges_;
};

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
                others += (named++ == 0 ? "" : ", ") + std::to_string(taking_part_[other]->line);
            }
            const std::size_t more = members.size() - 1 - named;
            if (more > 0) others += " and " + plural(more, "more", "more");
            ImportMessageResult& r = plan_.messages[i];
            r.outcome = ImportOutcome::kRefused;
            r.detail = std::string("the file names this key again at ") + (members.size() > 2 ? "lines " : "line ") +
                       others + "; a key takes one message";
            repeated_[i] = true;
        }
    }
}

void ImportPlanning::find_places() {
    for (std::size_t i = 0; i < taking_part_.size(); ++i) {
        const PoMessage& m = *taking_part_[i];
        ImportMessageResult& r = plan_.messages[i];
        r.line = m.line;
        r.context = m.context;
        if (repeated_[i]) continue;
        const TranslationKeyResult key = parse_translation_key(m.context);
        if (!key.ok) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = key.error;
            continue;
        }
        std::string stale;
        const std::optional<std::int32_t> address = listings_.address_of(key.key, stale);
        if (!address) {
            r.outcome = ImportOutcome::kStale;
            r.detail = stale;
            continue;
        }
        Place place;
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
    const Utf8Decoded original = utf8_to_game_text(m.msgid, codec_.table);
    bool known = original.ok && place.holds(original.bytes, codec_.table);
    if (!known) {
        const auto found = imported_.find(import_data_key(m.context));
        if (found != imported_.end()) {
            known = std::any_of(found->second.begin(), found->second.end(),
                                [&](const std::string& value) { return same_text(value, place.text, codec_.table); });
        }
    }
    if (!known) {
        r.outcome = ImportOutcome::kStale;
        r.detail = std::string(kStaleChanged);
        return;
    }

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
    count_skipped(catalog_, t);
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
    request.what = "import translation " + (options_.file_name.empty() ? std::string("file") : options_.file_name) +
                   " (" + plural(written, "message", "messages") + ")";
    request.ranges = std::move(ranges_);
    request.data.emplace_back("import-file", options_.file_name);
    request.data.emplace_back("import-messages", std::to_string(written));
    for (auto& d : data) request.data.push_back(std::move(d));
}

}  // namespace

ImportPlan plan_translation_import(const RomImage& image, const PoCatalog& catalog, CodecState& codec,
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
    plan.warnings = header_warnings(catalog, image.state());
    if (std::string warning = table_warning(catalog, codec.table); !warning.empty()) {
        plan.warnings.push_back(std::move(warning));
    }
    ImportPlanning planning(image, image.view(), image_size.bytes, catalog, codec, options, plan);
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
    std::string line = "line " + std::to_string(m.line) + ", " + (m.context.empty() ? "no context" : m.context);
    if (m.address >= 0) line += " (" + dollar(m.address) + ")";
    line += ": ";
    switch (m.outcome) {
    case ImportOutcome::kWritten:
        line += done ? "written" : "can be written";
        if (!m.detail.empty()) line += " (" + m.detail + ")";
        break;
    case ImportOutcome::kRelocated:
        line += (done ? "relocated to " : "can be relocated to ") + dollar(m.new_address);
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
    if (t.relocated > 0) text += " (" + std::to_string(t.relocated) + " relocated)";
    text += ", " + std::to_string(t.unchanged) + " unchanged, " + std::to_string(t.stale) + " stale, " +
            std::to_string(t.refused) + " refused";
    const std::size_t skipped = t.fuzzy + t.obsolete + t.untranslated;
    if (skipped == 0) return text + "; none skipped";
    return text + "; " + std::to_string(skipped) + " skipped: " + std::to_string(t.fuzzy) + " fuzzy, " +
           std::to_string(t.obsolete) + " obsolete, " + std::to_string(t.untranslated) + " untranslated";
}

}  // namespace stonehaven
