// Importing a translated catalog (rom/translation_export.h): every message that
// takes part is matched with its entry by its key, checked as strictly as a
// typed text, measured against the room its entry has, and the ones that pass
// are written as ONE group of the write history, so that one undo takes the
// whole import back. Planning reads the image only; writing is a separate step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text_layout.h"
#include "exchange/po_file.h"
#include "image/rom_image.h"
#include "rom/rom_file.h"

namespace stonehaven {

struct CodecState;

// How an import treats translations that do not fit the game's window: it
// always finds their faults; it may wrap them first, or refuse them.
struct ImportFitting {
    bool wrap = false;    // wrap each translation to the window before it is checked
    bool strict = false;  // refuse a translation that does not fit
};

struct ImportOptions {
    bool relocate = false;  // a longer pointer-table text moves into free space
    bool compress = false;  // sizes and bytes are the dictionary-packed ones
    bool partial = false;   // write what passes even when some messages are refused
    // The file's name for the write history's description ("fr.po").
    std::string file_name;
    TextLayout layout;  // the window the translations are laid out in
    ImportFitting fitting;
    // The image the file was made from, when the caller has it: a clean copy,
    // or the image as it was before its first recorded write. Its bytes are
    // the caller's. A message is then also current where the original's entry
    // at its key holds the msgid, whatever the image holds there now, and the
    // header's CRC-32 is checked against the original's.
    std::optional<std::span<const std::uint8_t>> original;
};

// One file of an import, and its name for the report and the write history.
struct ImportFile {
    const PoCatalog* catalog = nullptr;
    std::string name;
};

enum class ImportOutcome {
    kWritten,    // fits its entry: written in place
    kRelocated,  // longer: moved into free space, its records repointed
    kUnchanged,  // the entry already holds the translation
    kStale,      // the key names no entry, or the entry's text changed since the export
    kRefused,    // the translation cannot be written: see the detail
};

// "written", "relocated", "unchanged", "stale", "refused".
std::string_view import_outcome_name(ImportOutcome outcome);

// What becomes of one message that takes part.
struct ImportMessageResult {
    std::string file;               // the file's name, in a plan of several files ("" otherwise)
    std::size_t line = 0;           // the message's line in the PO file (0 when unknown)
    std::string context;            // its key
    std::int32_t address = -1;      // SNES address of its entry's text now, -1 when there is none
    std::int32_t new_address = -1;  // kRelocated: where the text goes
    ImportOutcome outcome = ImportOutcome::kRefused;
    std::size_t column = 0;  // a refused text's column (1-based characters of the msgstr), 0 if none
    std::string detail;      // the reason, or what was done, in words
    // kWritten or kRelocated: the image held another text than the msgid there
    // (current through the original only): the translation replaces it.
    bool over_earlier = false;
    // kStale: the entry is there, but holds another text than the msgid (and
    // than any text an earlier import wrote for the key).
    bool text_changed = false;
    std::int32_t new_size = 0;  // bytes of the translation (when measured)
    std::int32_t room = 0;      // bytes of the entry it replaces (when measured)
    // Where the text it would write does not fit the window (once measured).
    std::vector<LayoutFault> layout_faults;
};

struct ImportTotals {
    std::size_t in_file = 0;  // every message of the file, the header entry aside
    // The messages that take no part, each under the first of its reasons.
    std::size_t obsolete = 0;
    std::size_t fuzzy = 0;
    std::size_t untranslated = 0;
    std::size_t taking_part = 0;
    std::size_t written = 0;  // kWritten and kRelocated
    std::size_t relocated = 0;
    std::size_t over_earlier = 0;  // of the written ones: written over an earlier text
    std::size_t unchanged = 0;
    std::size_t stale = 0;
    std::size_t refused = 0;
};

// The plan of an import: what every message comes to and, when anything is to
// be written, the one write that does it.
struct ImportPlan {
    std::vector<ImportMessageResult> messages;  // file order, only those taking part
    ImportTotals totals;
    std::vector<std::string> warnings;  // e.g. the image's CRC-32 differs from the header's
    // Whether the request may be written: something passes, and nothing is
    // refused unless the import is partial.
    bool writable = false;
    // Why nothing will be written, when writable is false ("2 messages were
    // refused", "nothing to write").
    std::string blocked;
    // Why the image could not be read while planning ("" when it could): the
    // outcomes then decide nothing, and the plan is not writable.
    std::string read_error;
    WriteRequest request;  // the one group (empty ranges when nothing passes)
};

// Plans the import of `catalog` into the image as it is now; nothing is
// written. Messages that take part (po_file.h takes_part) are matched by their
// context: "pointer <record offset>" names the TPT record there, wherever its
// text lies now; "raw <address>" and "expanded <address>" the entry of that
// listing that starts at the address. A message whose entry holds its msgid,
// or the text an earlier import (a group still in effect) wrote for its key,
// is checked and written; one whose entry already holds the msgstr is
// unchanged; the rest are stale. A key is named by one message: where several
// name it, all of them are refused. Messages whose entries share one place
// write it once, and are all refused when their translations differ; messages
// whose texts overlap without starting at the same byte are always refused,
// each naming another it overlaps.
//
// With an original (ImportOptions::original), a message is current also where
// the original's entry at its key holds the msgid: the key's place and room
// are still the image's (the record at that location now, or the entry that
// still starts at that address), and the translation is written over whatever
// the image holds there. Expanded keys are refused when the original has no
// expanded area.
ImportPlan plan_translation_import(const RomImage& image, const PoCatalog& catalog, CodecState& codec,
                                   const ImportOptions& options);
// The same for several files at once, as one plan and one write: a key that
// two files name is refused in both, as two messages of one file are. The
// messages are in the order of the files; options.file_name is not used.
ImportPlan plan_translation_import(const RomImage& image, std::span<const ImportFile> files, CodecState& codec,
                                   const ImportOptions& options);

struct ImportWriteResult {
    bool ok = false;
    std::int64_t group = 0;
    std::int64_t written = 0;  // bytes
    std::string error;         // why nothing was written
    std::string image_reason;
};

// Writes a plan made on this image as it still is: its request as one group.
// Refused (nothing written) when the plan is not writable.
ImportWriteResult write_translation_import(RomImage& image, ImportPlan& plan);

// The report line of one message: "line 12, pointer F8C1A ($C5B937): written"
// ("fr.po, line 12, ..." in a plan of several files).
// `done` tells whether the import was written ("can be written" otherwise).
std::string describe_import_message(const ImportMessageResult& message, bool done);
// "12 messages take part: 5 written (1 relocated, 2 over earlier texts), 2 unchanged, 1 stale, 4 refused;
// 3 skipped: 1 fuzzy, 0 obsolete, 2 untranslated" (or "; none skipped").
std::string describe_import_totals(const ImportTotals& totals, bool done);

// Whether every message that takes part was written (over an earlier text or
// not), relocated or unchanged:
// none was stale or refused. An import exits successfully only then.
inline bool import_complete(const ImportTotals& totals) { return totals.stale == 0 && totals.refused == 0; }

// The journal data key under which an import records what it wrote for a key.
std::string import_data_key(std::string_view context);

}  // namespace stonehaven
