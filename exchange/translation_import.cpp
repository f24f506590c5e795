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
#include "rom/entry_table.h"
#include "rom/relocation.h"
#include "rom/rom_file.h"
#include "exchange/translation_export.h"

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
bool same_text(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (!check_text_strict(a).ok || !check_text_strict(b).ok) return false;
    return encode_text(a) == encode_text(b);
}

// The same for two msgstrs (UTF-8).
bool same_translation(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const Utf8Decoded ga = utf8_to_game_text(a);
    const Utf8Decoded gb = utf8_to_game_text(b);
    return ga.ok && gb.ok && same_text(ga.bytes, gb.bytes);
}

// The entry a key names, as the image holds it now.
struct Place {
    bool pointer = false;          // named through a TPT record (the text may move)
    std::int32_t snes_address = 0;
    std::int64_t offset = 0;       // file offset of the text's first byte
    std::int32_t old_size = 0;     // byte_count of the text there
    std::string text;              // its whole bracket text (game bytes)
};

// The listings the keys of one catalog need, each built once.
class Listings {
public:
    Listings(std::FILE* file, std::int64_t image_size, CodecState& codec)
        : file_(file), expanded_(image_size >= expanded_rom_size), codec_(codec) {}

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
        build_entry_table(file_, mode, *table, codec_);
        for (std::int32_t r = 0; r < table->entry_count; ++r) {
            const TextEntry& e = (*table)[r];
            const std::int32_t number = mode == kListingPointerTable ? e.location : e.snes_address;
            built.rows.emplace(number, e.snes_address);  // the first row of an address
        }
        return built;
    }

    std::FILE* file_;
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
std::string fitted_text(std::string game_text, const ImportOptions& options, const TextDictionary& dictionary) {
    if (!options.fitting.wrap) return game_text;
    return wrap_bracket_text(game_text, options.layout, dictionary).text;
}

Decision check_translation(const std::string& msgstr, const DictionaryPacker* packer, const ImportOptions& options,
                           const TextDictionary& dictionary) {
    Decision d;
    const Utf8Decoded game = utf8_to_game_text(msgstr);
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
    const TextCheck check = check_text_strict(game.bytes, EndCodeRule::kRequired);
    if (!check.ok) {
        // The check counts characters of the game text: one per code point of the msgstr.
        d.column = check.offset + 1;
        d.detail = "column " + std::to_string(d.column) + ": " + check.reason;
        return d;
    }
    d.text = fitted_text(game.bytes, options, dictionary);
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
    d.faults = lay_out_text(d.bytes, options.layout, dictionary).faults;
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

ImportPlan plan_translation_import(const RomImage& image, const PoCatalog& catalog, CodecState& codec,
                                   const ImportOptions& options) {
    ImportPlan plan;
    std::FILE* file = image.stream();
    if (file == nullptr) {
        plan.blocked = "no image is open";
        return plan;
    }
    const std::int64_t image_size = image.size();

    // The image named in the header.
    const std::string crc_field = header_field(catalog, kHeaderCrc32);
    const ImageState state = image.state();
    if (crc_field.empty()) {
        plan.warnings.push_back("the file does not name the image it was exported from (no " +
                                std::string(kHeaderCrc32) + " header field)");
    } else if (state.size >= 0 && crc_field != hex8(state.crc)) {
        plan.warnings.push_back("the image's CRC-32 is " + hex8(state.crc) +
                                ", but the file was exported from an image with CRC-32 " + crc_field +
                                ": texts changed since then show as stale");
    }

    load_text_dictionary(file, codec.dictionary);
    std::unique_ptr<DictionaryPacker> packer;
    if (options.compress) packer = std::make_unique<DictionaryPacker>(codec.dictionary);

    // What earlier imports still in effect wrote, by data key.
    std::unordered_map<std::string, std::vector<std::string>> imported;
    for (const JournalGroupEntry& entry : image.history().groups) {
        if (entry.state != GroupState::kDone) continue;
        for (const auto& [key, value] : entry.group.data) {
            if (key.starts_with("import:")) imported[key].push_back(value);
        }
    }

    Listings listings(file, image_size, codec);
    const std::vector<const PoMessage*> taking_part = messages_taking_part(catalog);
    plan.messages.resize(taking_part.size());
    std::vector<std::optional<Place>> places(taking_part.size());

    // Each message's entry.
    const ImageView& view = image.view();
    std::map<std::int64_t, std::vector<std::size_t>> by_offset;
    for (std::size_t i = 0; i < taking_part.size(); ++i) {
        const PoMessage& m = *taking_part[i];
        ImportMessageResult& r = plan.messages[i];
        r.line = m.line;
        r.context = m.context;
        const TranslationKeyResult key = parse_translation_key(m.context);
        if (!key.ok) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = key.error;
            continue;
        }
        std::string stale;
        const std::optional<std::int32_t> address = listings.address_of(key.key, stale);
        if (!address) {
            r.outcome = ImportOutcome::kStale;
            r.detail = stale;
            continue;
        }
        Place place;
        place.pointer = key.key.listing_mode == kListingPointerTable;
        place.snes_address = *address;
        place.offset = snes_to_file_offset(*address);
        decode_whole_text(view, static_cast<std::int32_t>(place.offset), place.text, 1, 0, place.old_size, codec);
        r.address = *address;
        r.room = place.old_size;
        by_offset[place.offset].push_back(i);
        places[i] = std::move(place);
    }

    // Messages whose texts share one place must agree on its translation.
    for (const auto& [offset, members] : by_offset) {
        const std::string& first = taking_part[members.front()]->msgstr;
        const bool differ = std::any_of(members.begin(), members.end(),
                                        [&](std::size_t i) { return !same_translation(taking_part[i]->msgstr, first); });
        if (!differ) continue;
        for (const std::size_t i : members) {
            const std::size_t other = members.front() == i ? members[1] : members.front();
            ImportMessageResult& r = plan.messages[i];
            r.outcome = ImportOutcome::kRefused;
            r.detail = "its text at " + dollar(r.address) + " is also the text of line " +
                       std::to_string(plan.messages[other].line) + " (" + plan.messages[other].context +
                       "), whose translation differs";
            places[i].reset();
        }
    }

    // Unchanged, stale, or checked and measured. A place is written once: by
    // the first of its messages that passes.
    struct Pending {
        std::size_t message;
        Bytes bytes;
        bool move = false;
        std::vector<std::size_t> followers;  // further messages of the same place
    };
    std::map<std::int64_t, std::size_t> place_writer;  // offset -> index into `writers`
    std::vector<Pending> writers;
    RelocationPlanner planner(image, codec);

    for (std::size_t i = 0; i < taking_part.size(); ++i) {
        if (!places[i]) continue;
        const PoMessage& m = *taking_part[i];
        const Place& place = *places[i];
        ImportMessageResult& r = plan.messages[i];
        const Utf8Decoded translation = utf8_to_game_text(m.msgstr);
        if (translation.ok && same_text(fitted_text(translation.bytes, options, codec.dictionary), place.text)) {
            r.outcome = ImportOutcome::kUnchanged;
            r.detail = "the entry already holds this translation";
            continue;
        }
        const Utf8Decoded original = utf8_to_game_text(m.msgid);
        bool known = original.ok && same_text(original.bytes, place.text);
        if (!known) {
            const auto found = imported.find(import_data_key(m.context));
            if (found != imported.end()) {
                known = std::any_of(found->second.begin(), found->second.end(),
                                    [&](const std::string& value) { return same_text(value, place.text); });
            }
        }
        if (!known) {
            r.outcome = ImportOutcome::kStale;
            r.detail = std::string(kStaleChanged);
            continue;
        }

        const auto writer = place_writer.find(place.offset);
        if (writer != place_writer.end()) {
            // The same translation of a text another message already writes.
            writers[writer->second].followers.push_back(i);
            continue;
        }
        Decision d = check_translation(m.msgstr, packer.get(), options, codec.dictionary);
        r.new_size = static_cast<std::int32_t>(d.bytes.size());
        r.layout_faults = d.faults;
        if (!d.pass) {
            r.outcome = ImportOutcome::kRefused;
            r.column = d.column;
            r.detail = d.detail;
            continue;
        }
        const std::string too_long = "too long: " + std::to_string(d.bytes.size()) + " bytes, room for " +
                                     std::to_string(place.old_size);
        if (r.new_size <= place.old_size) {
            r.outcome = ImportOutcome::kWritten;
            planner.note_in_place(place.offset, d.bytes.size());
        } else if (!options.relocate || !place.pointer) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = too_long;
            if (!place.pointer && options.relocate) r.detail += "; only texts of the pointer-table listing can move";
            continue;
        } else if (!planner.expanded()) {
            r.outcome = ImportOutcome::kRefused;
            r.detail = too_long + ", and the ROM is not expanded: there is no free space to move it to";
            continue;
        } else {
            r.outcome = ImportOutcome::kRelocated;
        }
        place_writer[place.offset] = writers.size();
        writers.push_back({i, std::move(d.bytes), r.outcome == ImportOutcome::kRelocated, {}});
    }

    // The in-place writes first; the moves are planned once every in-place
    // write is known, so that none of them takes those bytes.
    std::vector<WriteRange> ranges;
    auto finish_followers = [&](const Pending& p) {
        const ImportMessageResult& l = plan.messages[p.message];
        for (const std::size_t i : p.followers) {
            ImportMessageResult& r = plan.messages[i];
            r.outcome = l.outcome;
            r.new_address = l.new_address;
            r.new_size = l.new_size;
            r.layout_faults = l.layout_faults;
            r.detail = l.outcome == ImportOutcome::kRefused
                           ? l.detail
                           : "the same text as line " + std::to_string(l.line) + " (" + l.context + ")";
        }
    };
    for (const Pending& p : writers) {
        if (p.move) continue;
        ranges.push_back({places[p.message]->offset, p.bytes});
        finish_followers(p);
    }
    for (const Pending& p : writers) {
        if (!p.move) continue;
        ImportMessageResult& r = plan.messages[p.message];
        const Place& place = *places[p.message];
        const RelocationPlanner::Move move = planner.plan(place.snes_address, place.old_size, p.bytes, ranges);
        if (!move.ok) {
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
    std::vector<std::pair<std::string, std::string>> data;

    // Totals, and what the write records.
    std::size_t written = 0;
    for (std::size_t i = 0; i < plan.messages.size(); ++i) {
        const ImportMessageResult& r = plan.messages[i];
        ImportTotals& t = plan.totals;
        ++t.taking_part;
        switch (r.outcome) {
        case ImportOutcome::kWritten: ++t.written; break;
        case ImportOutcome::kRelocated: ++t.written; ++t.relocated; break;
        case ImportOutcome::kUnchanged: ++t.unchanged; break;
        case ImportOutcome::kStale: ++t.stale; break;
        case ImportOutcome::kRefused: ++t.refused; break;
        }
        if (r.outcome == ImportOutcome::kWritten || r.outcome == ImportOutcome::kRelocated) {
            // What later imports recognise as this one's text: the text written.
            data.emplace_back(import_data_key(r.context),
                              fitted_text(utf8_to_game_text(taking_part[i]->msgstr).bytes, options, codec.dictionary));
            ++written;
        }
    }
    if (written == 0 || ranges.empty()) {
        plan.blocked = plan.totals.refused > 0
                           ? plural(plan.totals.refused, "message was", "messages were") + " refused and none passes"
                           : "nothing to write";
        return plan;
    }
    if (plan.totals.refused > 0 && !options.partial) {
        plan.blocked = plural(plan.totals.refused, "message was", "messages were") +
                       " refused, so nothing is written (a partial import writes the rest)";
        return plan;
    }
    plan.writable = true;
    plan.request.what = "import translation " + (options.file_name.empty() ? std::string("file") : options.file_name) +
                        " (" + plural(written, "message", "messages") + ")";
    plan.request.ranges = std::move(ranges);
    plan.request.data.emplace_back("import-file", options.file_name);
    plan.request.data.emplace_back("import-messages", std::to_string(written));
    for (auto& d : data) plan.request.data.push_back(std::move(d));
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
    std::string text = plural(t.taking_part, "message takes", "messages take") + " part: " +
                       std::to_string(t.written) + (done ? " written" : " to write");
    if (t.relocated > 0) text += " (" + std::to_string(t.relocated) + " relocated)";
    text += ", " + std::to_string(t.unchanged) + " unchanged, " + std::to_string(t.stale) + " stale, " +
            std::to_string(t.refused) + " refused";
    return text;
}

}  // namespace stonehaven
