/*
 * Turns write-history records into text and reads that text back into groups, undo and redo stacks
 * and the last known image state. Writing goes through journal_line, which adds the checksum and
 * line break. Reading goes line by line: read_line verifies the checksum, then Parser routes the
 * record and updates the JournalContents it refers to. A group stays open from its first line to
 * "ready", and only marks such as "done" or "undone" move it afterwards. parse_journal cuts the
 * text back to the last point where no group was open, while parse_journal_lines extends an
 * earlier result.
 */
#include "image/write_journal.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/platform_file.h"

namespace stonehaven {

namespace {

// Starts zlib's CRC-32 from 0 over exactly the given characters. Writer and reader must both pass
// the content without the " *" and what follows it, or no line would verify.
std::uint32_t crc_of(std::string_view text) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Pads to eight digits, so 0x1F becomes "0000001F". checksum_fault and state_line depend on this
// fixed width to recognise a CRC.
std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Writes no leading zeros: 256 becomes "100" and 0 becomes "0". parse_number with base 16 reads it
// back.
std::string hex64(std::int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// Escapes "%" itself so that unescaped can reverse the result: "5%" becomes "5%25". A line break
// becomes "%0A", which keeps any text within its one record. Spaces and "=" pass through
// unchanged, so the record formats must allow for them where escaped text stands.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as C3 would reach snprintf as a negative int and print
        // as FFFFFFC3; as unsigned it prints as C3.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '%') {
            // Exactly "%", two digits and the closing zero.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", b);
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Lower-case digits count as invalid, which matches the upper-case hex the writers produce.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses escaped: "%41" gives "A". Any "%" without two upper-case hex digits after it makes the
// whole text unreadable rather than being kept literally. Bytes that escaped would have encoded
// are still accepted when they stand unencoded.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "%4" at i = 0, i + 2 equals the size 2, so it
        // is refused before text[i + 2] is read.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Two digits make one byte, high half first: "0AFF" gives 0A and FF. Empty text gives an empty
// list, not a failure, so callers that need at least one byte must check for it themselves.
std::optional<Bytes> parse_hex_bytes(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

// Accepts a number only when the whole text is used and the value is not negative. Sixteen
// characters are enough for 64 bits of hex, but the target is signed: "7FFFFFFFFFFFFFFF" is the
// largest value taken, and "8000000000000000" fails as out of range.
std::optional<std::int64_t> parse_number(std::string_view text, int base) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    // from_chars also takes lower-case hex digits, so they are refused here to keep to the one
    // spelling the journal uses.
    if (base == 16 && std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'f'; }))
        return std::nullopt;
    return value;
}

// A record's words: "name n key=value key=value ...". The last key given in
// `rest_key` takes the rest of the line.
struct Fields {
    // Both halves are views into the line being read, so a Fields must not outlive that line's
    // text; group_line copies what it keeps.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    // With a repeated key the first one wins. An empty value is still a value: callers see nullopt
    // only when the key is absent.
    std::optional<std::string_view> get(std::string_view key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        return std::nullopt;
    }
};

// Splits at spaces until `rest_key` is met. With rest_key "what", "time=T size=10>20 what=a b=c"
// gives three pairs, the last with the value "a b=c". Passing "" means no key takes the rest,
// because an empty key is refused before the comparison.
bool split_fields(std::string_view text, std::string_view rest_key, Fields& fields) {
    while (!text.empty()) {
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        const std::string_view key = text.substr(0, eq);
        // A space before the "=" means a word without "=" came first: "foo a=1" would give the key
        // "foo a".
        if (key.find(' ') != std::string_view::npos) return false;
        text.remove_prefix(eq + 1);
        if (key == rest_key) {
            fields.pairs.emplace_back(key, text);
            return true;
        }
        const std::size_t space = text.find(' ');
        fields.pairs.emplace_back(key, text.substr(0, space));
        if (space == std::string_view::npos) return true;
        text.remove_prefix(space + 1);
    }
    return true;
}

// Reads the records line by line into `out`: the header, the state lines, a
// group's record from its first line to its "ready", and the marks that move
// it; the first line it cannot take leaves `fault` saying why.
struct Parser {
    JournalContents& out;
    // Points into out.groups, so nothing may be added to that vector while it is set. group_line
    // ensures this by refusing a new group until ready_line has cleared the pointer.
    JournalGroupEntry* recording = nullptr;  // the group whose lines are being read
    // How many complete groups are unsettled (pending, or in an unfinished
    // undo or redo): a new group may only start when none is.
    std::int64_t unsettled = 0;

    std::string fault;

    // Returns false so that a check can report and leave in one statement. read_line passes the
    // reason on, and it must not be empty, since an empty string means success there.
    bool fail(std::string why) {
        fault = std::move(why);
        return false;
    }

    // Handles both "state" and "gap". All fields are checked before `out` is changed, so a refused
    // record leaves the previous state in place. The time must be present but is neither
    // interpreted nor kept.
    bool state_line(std::string_view rest, bool gap) {
        Fields f;
        if (!split_fields(rest, "", f)) return fail("unreadable state record");
        const auto size = f.get("size");
        const auto crc = f.get("crc");
        if (!size || !crc || !f.get("time")) return fail("state record without size, crc or time");
        const auto s = parse_number(*size, 16);
        const auto c = parse_number(*crc, 16);
        if (!s || !c || crc->size() != 8) return fail("bad size or crc in a state record");
        out.last_state.size = *s;
        out.last_state.crc = static_cast<std::uint32_t>(*c);
        // After a change made outside the journal, the stored before and after bytes no longer
        // describe the image, so earlier groups can be neither undone nor redone. If next_number
        // is 4, gap_after becomes 3, the last group recorded before the gap.
        if (gap) {
            out.undo_stack.clear();
            out.redo_stack.clear();
            out.gap_after = out.next_number - 1;
        }
        return true;
    }

    // Opens a group. Numbers must run 1, 2, 3 without holes because JournalContents::find uses the
    // number as an index. The entry is added only after every check has passed, and `recording`
    // then points to it for the lines that follow.
    bool group_line(std::int64_t n, std::string_view rest) {
        if (recording != nullptr) return fail("group " + std::to_string(n) + " starts inside another");
        if (n != out.next_number) return fail("group " + std::to_string(n) + " is out of order");
        if (unsettled > 0) return fail("a new group while another is unsettled");
        Fields f;
        // "what" is free text that may hold spaces and "=", so it must be the last field and takes
        // the rest of the line.
        if (!split_fields(rest, "what", f)) return fail("unreadable group record");
        const auto time = f.get("time");
        const auto sizes = f.get("size");
        const auto what = f.get("what");
        if (!time || !sizes || !what) return fail("group record without time, size or what");
        // The size field holds both sizes: "100>180" means 256 bytes before the group and 384
        // after.
        const std::size_t arrow = sizes->find('>');
        if (arrow == std::string_view::npos) return fail("bad sizes in a group record");
        const auto old_size = parse_number(sizes->substr(0, arrow), 16);
        const auto new_size = parse_number(sizes->substr(arrow + 1), 16);
        const auto text = unescaped(*what);
        if (!old_size || !new_size || !text) return fail("bad sizes or text in a group record");
        JournalGroupEntry entry;
        entry.group.number = n;
        entry.group.time = std::string(*time);
        entry.group.what = *text;
        entry.group.old_size = *old_size;
        entry.group.new_size = *new_size;
        // Taken now, since later state records overwrite last_state.
        entry.state_before = out.last_state;
        out.groups.push_back(std::move(entry));
        recording = &out.groups.back();
        ++out.next_number;
        return true;
    }

    // Adds one range to the open group. The two byte strings must have equal, non-zero length,
    // because a range replaces bytes in place; growth and shrinkage belong to the tail record.
    bool range_line(std::string_view rest) {
        JournalGroup& g = recording->group;
        Fields f;
        if (!split_fields(rest, "", f)) return fail("unreadable range record");
        const auto offset_text = f.get("offset");
        // A missing offset and an unreadable one both become -1, which the check below refuses.
        const std::int64_t at = offset_text ? parse_number(*offset_text, 16).value_or(-1) : -1;
        auto before = f.get("before") ? parse_hex_bytes(*f.get("before")) : std::nullopt;
        auto after = f.get("after") ? parse_hex_bytes(*f.get("after")) : std::nullopt;
        if (at < 0 || !before || !after || before->size() != after->size() || before->empty())
            return fail("bad range record");
        const std::int64_t end = at + static_cast<std::int64_t>(before->size());
        // Bytes beyond the smaller size belong to the tail. In a group going from 100 to 80 (hex),
        // four bytes at 7C end at 80 and fit, while four at 7E end at 82 and are refused.
        if (end > std::min(g.old_size, g.new_size)) return fail("a range past the image's end");
        if (!g.ranges.empty()) {
            const JournalRange& last = g.ranges.back();
            // Comparing with the last range alone is enough, because the earlier ones were already
            // checked in order. Touching ranges are allowed: after four bytes at 10 (hex), the
            // next may start at 14.
            if (at < last.offset + static_cast<std::int64_t>(last.before.size()))
                return fail("ranges out of order or overlapping");
        }
        g.ranges.push_back({at, std::move(*before), std::move(*after)});
        return true;
    }

    // Reads the bytes past the smaller size, added when `grow` is set and removed otherwise. The
    // direction must agree with the group's sizes and the byte count must equal their difference:
    // from 100 to 110 (hex) takes 16 bytes, written as 32 digits.
    bool tail_line(std::string_view rest, bool grow) {
        JournalGroup& g = recording->group;
        const std::int64_t length = grow ? g.new_size - g.old_size : g.old_size - g.new_size;
        if (length <= 0)
            return fail(grow ? "grow record of a group that does not grow"
                             : "shrink record of a group that does not shrink");
        if (!g.tail.empty() || g.tail_is_pattern) return fail("a second tail record");
        // Only growth may use the short form, because removed bytes can be anything and must be
        // stored to be put back.
        if (grow && rest == "fill=expansion") {
            g.tail_is_pattern = true;
            return true;
        }
        if (!rest.starts_with("bytes=")) return fail("bad tail record");
        auto bytes = parse_hex_bytes(rest.substr(6));
        if (!bytes || static_cast<std::int64_t>(bytes->size()) != length) return fail("bad tail record");
        g.tail = std::move(*bytes);
        return true;
    }

    // Splits at the first "=" before unescaping, so the value may contain "=" but the key may not.
    // An empty value is accepted, an empty key is not.
    bool data_line(std::string_view rest) {
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos || eq == 0) return fail("bad data record");
        const auto key = unescaped(rest.substr(0, eq));
        const auto value = unescaped(rest.substr(eq + 1));
        if (!key || !value) return fail("bad data record");
        recording->group.data.emplace_back(*key, *value);
        return true;
    }

    // Closes the open group. A group that changes the size needs its tail; one without ranges,
    // tail or data is accepted as long as the size stays the same.
    bool ready_line() {
        const JournalGroup& g = recording->group;
        if (g.old_size != g.new_size && g.tail.empty() && !g.tail_is_pattern)
            return fail("group " + std::to_string(g.number) + " changes the size but has no tail");
        // Until this flag is set, mark_line treats the group as unknown and unsettled() passes
        // over it.
        recording->complete = true;
        recording = nullptr;
        ++unsettled;  // pending until its "done" or "rolled-back"
        return true;
    }

    // The marks that settle, begin, finish or take back a step of a group.
    bool mark_line(std::string_view mark, std::int64_t n) {
        JournalGroupEntry* entry = out.find(n);
        if (entry == nullptr || !entry->complete) return fail(std::string(mark) + " of an unknown group");
        if (mark == "done" || mark == "rolled-back") return settle(*entry, mark == "done");
        if (mark == "undo" || mark == "redo") return begin_turn(*entry, mark == "undo");
        if (mark == "undone" || mark == "redone") return finish_turn(*entry, mark == "undone");
        if (mark == "kept") return take_turn_back(*entry);
        return fail("unknown record '" + std::string(mark) + "'");
    }

    // "done" or "rolled-back": the group's own write is in the image or out of it.
    bool settle(JournalGroupEntry& entry, bool done) {
        if (entry.state != GroupState::kPending) {
            return fail(std::string(done ? "done" : "rolled-back") + " of a settled group");
        }
        --unsettled;
        if (!done) {
            entry.state = GroupState::kRolledBack;
            return true;
        }
        entry.state = GroupState::kDone;
        out.undo_stack.push_back(entry.group.number);
        // A new write ends the line of undone groups. With undo stack [1] and redo stack [2],
        // finishing group 3 gives [1, 3] and an empty redo stack; group 2 stays kUndone.
        out.redo_stack.clear();
        return true;
    }

    // "undo" or "redo": a turn of the group that is last in effect, or last undone.
    bool begin_turn(JournalGroupEntry& entry, bool undo) {
        const std::vector<std::int64_t>& stack = undo ? out.undo_stack : out.redo_stack;
        const GroupState from = undo ? GroupState::kDone : GroupState::kUndone;
        if (entry.state != from || entry.pending_turn != PendingTurn::kNone || stack.empty() ||
            stack.back() != entry.group.number) {
            return fail(undo ? "undo of a group that is not the last in effect"
                             : "redo of a group that is not the last undone");
        }
        entry.pending_turn = undo ? PendingTurn::kUndo : PendingTurn::kRedo;
        ++unsettled;
        return true;
    }

    // "undone" or "redone": the turn begun is in the image; the group moves stacks.
    bool finish_turn(JournalGroupEntry& entry, bool undo) {
        if (entry.pending_turn != (undo ? PendingTurn::kUndo : PendingTurn::kRedo)) {
            return fail(undo ? "undone without undo" : "redone without redo");
        }
        entry.pending_turn = PendingTurn::kNone;
        --unsettled;
        entry.state = undo ? GroupState::kUndone : GroupState::kDone;
        (undo ? out.undo_stack : out.redo_stack).pop_back();
        (undo ? out.redo_stack : out.undo_stack).push_back(entry.group.number);
        return true;
    }

    // "kept": an interrupted turn was taken back; the group stays where it was.
    bool take_turn_back(JournalGroupEntry& entry) {
        if (entry.pending_turn == PendingTurn::kNone) return fail("kept without undo or redo");
        entry.pending_turn = PendingTurn::kNone;
        --unsettled;
        return true;
    }

    bool line(std::string_view content, bool first) { return first ? header_line(content) : record_line(content); }

    // The remainder after the magic text is the escaped image name. It is stored but not compared
    // with anything here.
    bool header_line(std::string_view content) {
        if (!content.starts_with(kJournalMagic)) return fail("not a write history (first line)");
        const auto name = unescaped(content.substr(kJournalMagic.size()));
        if (!name) return fail("bad image name");
        out.image_name = *name;
        return true;
    }

    // A record after the first line: "<name> [<n>] [<rest>]".
    bool record_line(std::string_view content) {
        const std::size_t space = content.find(' ');
        const std::string_view name = content.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : content.substr(space + 1);
        if (name == "state" || name == "gap") {
            if (recording != nullptr) return fail("state record inside a group");
            return state_line(rest, name == "gap");
        }
        const std::size_t space2 = rest.find(' ');
        const auto n = parse_number(rest.substr(0, space2), 10);
        if (!n) return fail("record without a group number");
        rest = space2 == std::string_view::npos ? std::string_view{} : rest.substr(space2 + 1);
        // Tested before the open-group case, so that a group starting inside another gets
        // group_line's own message.
        if (name == "group") return group_line(*n, rest);
        if (recording != nullptr) return group_record(name, *n, rest);
        // Marks consist of a name and a number only, so anything after the number makes the line
        // unreadable.
        if (!rest.empty()) return fail("unexpected words after '" + std::string(name) + "'");
        return mark_line(name, *n);
    }

    // A record between a group's first line and its "ready".
    bool group_record(std::string_view name, std::int64_t n, std::string_view rest) {
        if (recording->group.number != n) {
            return fail("record of another group inside group " + std::to_string(recording->group.number));
        }
        if (name == "range") return range_line(rest);
        if (name == "grow") return tail_line(rest, true);
        if (name == "shrink") return tail_line(rest, false);
        if (name == "data") return data_line(rest);
        if (name == "ready" && rest.empty()) return ready_line();
        return fail("unexpected record '" + std::string(name) + "' inside a group");
    }
};

// Why a line's checksum does not hold, or empty when it does.
std::string checksum_fault(std::string_view line) {
    const std::size_t star = line.rfind(" *");
    if (star == std::string_view::npos || line.size() - star != 10) return "no checksum";
    const auto crc = parse_number(line.substr(star + 2), 16);
    if (!crc || static_cast<std::uint32_t>(*crc) != crc_of(line.substr(0, star))) return "checksum does not match";
    return {};
}

// Checks one line's checksum and reads it: why it cannot be read, or empty.
std::string read_line(Parser& parser, std::string_view line, bool first) {
    if (std::string fault = checksum_fault(line); !fault.empty()) return fault;
    if (!parser.line(line.substr(0, line.rfind(" *")), first)) return parser.fault;
    return {};
}

// Whether a whole line with a sound checksum follows the damaged line that
// ends at `end` (npos: it ends the text).
bool sound_line_after(std::string_view text, std::size_t end) {
    if (end == std::string_view::npos) return false;
    for (std::size_t pos = end + 1; pos < text.size();) {
        const std::size_t next = text.find('\n', pos);
        if (next == std::string_view::npos) return false;
        if (checksum_fault(text.substr(pos, next - pos)).empty()) return true;
        pos = next + 1;
    }
    return false;
}

}  // namespace

// Counts each range's new bytes plus any growth, whether stored or given as the pattern. Shrinking
// adds nothing: a range of 4 bytes in a group growing from 256 to 512 gives 260.
std::int64_t JournalGroup::bytes_written() const {
    std::int64_t total = 0;
    for (const JournalRange& r : ranges) total += static_cast<std::int64_t>(r.after.size());
    if (new_size > old_size) total += new_size - old_size;
    return total;
}

// The pattern is counted from the start of the tail, so offset 254 gives 00 and offset 255 gives
// 02. For a stored tail the offset is not checked: the caller must keep it between 0 and the
// tail's size less one.
std::uint8_t JournalGroup::tail_byte(std::int64_t offset) const {
    if (tail_is_pattern) return expansion_pattern_byte(0, offset);
    return tail[static_cast<std::size_t>(offset)];
}

// The first entry wins if a key occurs twice.
std::optional<std::string> JournalGroup::data_value(std::string_view key) const {
    for (const auto& [k, v] : data)
        if (k == key) return v;
    return std::nullopt;
}

// Number n lies at index n - 1, which holds because group_line accepts consecutive numbers only.
// The pointer becomes invalid when `groups` grows, for example through parse_journal_lines.
JournalGroupEntry* JournalContents::find(std::int64_t number) {
    if (number < 1 || number > static_cast<std::int64_t>(groups.size())) return nullptr;
    return &groups[static_cast<std::size_t>(number - 1)];
}

const JournalGroupEntry* JournalContents::find(std::int64_t number) const {
    return const_cast<JournalContents*>(this)->find(number);
}

// Searches from the newest group backwards. An entry still being read also has the state kPending,
// so `complete` is needed to leave it out.
JournalGroupEntry* JournalContents::unsettled() {
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (it->complete && (it->state == GroupState::kPending || it->pending_turn != PendingTurn::kNone)) return &*it;
    }
    return nullptr;
}

JournalContents parse_journal(std::string_view text) {
    JournalContents out;
    Parser parser{out, nullptr, 0, {}};
    std::size_t pos = 0;
    std::size_t line_number = 0;
    std::size_t last_good = 0;
    // Groups whose record was cut short never touched the image: they are
    // dropped with the damaged tail.
    std::size_t groups_at_good = 0;
    std::size_t lines_at_good = 0;
    std::int64_t next_at_good = 1;
    while (pos < text.size()) {
        ++line_number;
        const std::size_t end = text.find('\n', pos);
        const std::string why = end == std::string_view::npos
                                    ? std::string("cut short")
                                    : read_line(parser, text.substr(pos, end - pos), line_number == 1);
        if (!why.empty()) {
            out.damage_reason = "line " + std::to_string(line_number) + ": " + why;
            out.damage_in_middle = sound_line_after(text, end);
            break;
        }
        pos = end + 1;
        // Inside a group the restore point stays before the group's first line, so damage in any
        // of its lines drops the whole record.
        if (parser.recording == nullptr) {
            last_good = pos;
            lines_at_good = line_number;
            groups_at_good = out.groups.size();
            next_at_good = out.next_number;
        }
    }
    // Every line was sound but the text ended before "ready". The reason names the line after the
    // last one, where the record should have gone on.
    if (out.damage_reason.empty() && parser.recording != nullptr) {
        out.damage_reason = "line " + std::to_string(line_number + 1) + ": group " +
                            std::to_string(parser.recording->group.number) + " is cut short";
    }
    if (!out.damage_reason.empty()) {
        out.good_length = static_cast<std::int64_t>(last_good);
        out.damaged_tail = std::string(text.substr(last_good));
        out.damaged_from_line = lines_at_good + 1;
        out.damaged_lines =
            static_cast<std::size_t>(std::count(out.damaged_tail.begin(), out.damaged_tail.end(), '\n')) +
            (out.damaged_tail.ends_with('\n') ? 0 : 1);
        // The numbers of dropped groups become free again, so next_number goes back with them and
        // the next group still fits its index.
        out.groups.resize(groups_at_good);
        out.next_number = next_at_good;
        // Stacks may name a dropped group only if it was done, which needs its
        // "ready" line: dropped groups never are.
    } else {
        out.good_length = static_cast<std::int64_t>(text.size());
    }
    // Empty text gives no damage and no journal; damage in the first line also leaves nothing
    // good, so the journal counts as absent.
    out.exists = out.good_length > 0;
    return out;
}

// The Parser starts afresh, so the count of unsettled groups is rebuilt from `contents`; without
// it a new group could be accepted while another is unsettled. Empty `appended` succeeds and
// changes nothing.
bool parse_journal_lines(JournalContents& contents, std::string_view appended) {
    if (!contents.damage_reason.empty()) return false;
    Parser parser{contents, nullptr, 0, {}};
    for (const JournalGroupEntry& entry : contents.groups) {
        if (entry.complete && (entry.state == GroupState::kPending || entry.pending_turn != PendingTurn::kNone))
            ++parser.unsettled;
    }
    // With no good text yet, the first appended line has to be the header.
    bool first = contents.good_length == 0;
    for (std::size_t pos = 0; pos < appended.size();) {
        const std::size_t end = appended.find('\n', pos);
        if (end == std::string_view::npos || !read_line(parser, appended.substr(pos, end - pos), first).empty())
            return false;
        first = false;
        pos = end + 1;
    }
    if (parser.recording != nullptr) return false;
    contents.good_length += static_cast<std::int64_t>(appended.size());
    contents.exists = contents.good_length > 0;
    return true;
}

// The content must hold no line break, since the reader splits there. The checksum covers the
// content alone, not the " *".
std::string journal_line(std::string_view content) {
    std::string line(content);
    line += " *";
    line += hex32(crc_of(content));
    line += '\n';
    return line;
}

std::string journal_header_line(std::string_view image_name) {
    return journal_line(std::string(kJournalMagic) + escaped(image_name));
}

// `kind` is the record name, "state" or "gap". The CRC is padded to the eight digits state_line
// insists on, while the size is not. The time is written as given, so it must contain no space.
std::string journal_state_line(std::string_view kind, const ImageState& state, std::string_view time) {
    if (!state.known()) return {};
    return journal_line(std::string(kind) + " size=" + hex64(state.size) + " crc=" + hex32(state.crc) +
                        " time=" + std::string(time));
}

// The order matters to the reader: the group line opens the record, ranges must be sorted and must
// not overlap, and "ready" closes it. The time is written unescaped and so must contain no space.
// A data key must be non-empty and free of "=", because escaped leaves that sign alone and
// data_line splits at the first one.
std::string journal_group_lines(const JournalGroup& g) {
    const std::string n = std::to_string(g.number);
    std::string out = journal_line("group " + n + " time=" + g.time + " size=" + hex64(g.old_size) + ">" +
                                   hex64(g.new_size) + " what=" + escaped(g.what));
    for (const JournalRange& r : g.ranges) {
        out += journal_line("range " + n + " offset=" + hex64(r.offset) + " before=" + hex_bytes(r.before) +
                            " after=" + hex_bytes(r.after));
    }
    if (g.new_size > g.old_size) {
        out += journal_line("grow " + n +
                            (g.tail_is_pattern ? std::string(" fill=expansion") : " bytes=" + hex_bytes(g.tail)));
    } else if (g.new_size < g.old_size) {
        out += journal_line("shrink " + n + " bytes=" + hex_bytes(g.tail));
    }
    for (const auto& [key, value] : g.data)
        out += journal_line("data " + n + " " + escaped(key) + "=" + escaped(value));
    out += journal_line("ready " + n);
    return out;
}

std::string journal_mark_line(std::string_view mark, std::int64_t number) {
    return journal_line(std::string(mark) + " " + std::to_string(number));
}

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm parts = platform::utc_parts(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Text that does not parse is returned unchanged, so the result can be shown either way.
std::string local_timestamp(std::string_view utc) {
    const std::string copy(utc);
    std::time_t when = 0;
    if (!platform::parse_utc_timestamp(copy, when)) return copy;
    // +0100 -> +01:00, as ISO 8601 writes it.
    std::string out = platform::local_time_text(when);
    if (out.size() >= 5) out.insert(out.size() - 2, ":");
    return out;
}

// Only a link in the last part of the path triggers the lookup. If the link cannot be resolved,
// for instance because its target is gone, the journal's name is formed from the path as given.
// The error_code overloads report such failures without throwing.
std::string journal_path_of(const std::string& image_path) {
    // Beside the file itself: an image reached through a symbolic link has one
    // history, whichever name opens it.
    std::error_code error;
    const std::filesystem::path image = platform::filesystem_path(image_path);
    if (std::filesystem::is_symlink(image, error)) {
        const std::filesystem::path target = std::filesystem::canonical(image, error);
        if (!error) return platform::path_name(target) + ".journal";
    }
    return image_path + ".journal";
}
std::string damaged_path_of(const std::string& journal_path) { return journal_path + ".damaged"; }

// The high half of each byte comes first, so 0A and FF give "0AFF", which parse_hex_bytes reads
// back.
std::string hex_bytes(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// These are words for display: "rolled back" differs from the journal's mark "rolled-back", so the
// result must not be used as a record name.
std::string state_name(GroupState state) {
    switch (state) {
    case GroupState::kPending: return "unfinished";
    case GroupState::kDone: return "done";
    case GroupState::kUndone: return "undone";
    case GroupState::kRolledBack: return "rolled back";
    }
    // Reached only by a value outside the enumerators, which is then shown like a pending group.
    return "unfinished";
}

}  // namespace stonehaven
