// Translation catalogs in the gettext PO format, read and written through GNU
// gettext's own library (libgettextpo). The strings here are UTF-8 as in the
// file; turning them into game bytes is the caller's business (codec/charset.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace stonehaven {

struct PoMessage {
    std::string context;  // msgctxt ("" for none)
    std::string msgid;
    std::string msgstr;
    std::vector<std::string> references;  // "#:" items, "file" or "file:line"
    std::string extracted_comment;        // "#." lines joined by "\n", no final "\n"
    bool fuzzy = false;
    bool obsolete = false;
    std::size_t line = 0;  // line of the message in the file, 0 when unknown
};

struct PoCatalog {
    // The header entry's "Name: value" lines, in order.
    std::vector<std::pair<std::string, std::string>> header_fields;
    std::vector<PoMessage> messages;  // the header entry is not among them
};

// Limits past which a file is refused rather than read: no catalog of game text
// comes near them.
inline constexpr std::size_t kPoFileSizeLimit = std::size_t{256} << 20;
inline constexpr std::size_t kPoStringLimit = std::size_t{1} << 20;

struct PoWriteResult {
    bool ok = true;
    std::string error;
};

struct PoFormatResult {
    bool ok = true;
    std::string text;  // the whole file, when ok
    std::string error;
};

struct PoReadResult {
    bool ok = true;
    PoCatalog catalog;
    std::string error;                  // the first error, with its file position
    std::vector<std::string> warnings;  // what the library warned about, in order
};

// Writes the catalog to `path` safely, as save_file_replacing (rom/output_file.h)
// writes: into a new file beside it, made durable and renamed over it only when
// complete, so a failed write leaves any old file as it was; a link is followed
// and stays, and an existing file keeps its permission bits. "-" is an ordinary
// file name here; for standard output use format_po.
PoWriteResult write_po_file(const std::string& path, const PoCatalog& catalog);

// The catalog as the text write_po_file puts in a file.
PoFormatResult format_po(const PoCatalog& catalog);

// Reads a PO file, or standard input for "-". Refused with a reason: a file
// that cannot be read, is no regular file (a FIFO or a device is not waited
// on), is larger than kPoFileSizeLimit or holds a NUL byte; any syntax error the library
// reports; a file whose header does not come first or does not declare UTF-8;
// several domains; plural forms; a string longer than kPoStringLimit.
PoReadResult read_po_file(const std::string& path);

// Whether a message of an imported catalog takes part: translated (msgstr not
// empty), neither fuzzy nor obsolete.
bool takes_part(const PoMessage& message);
std::vector<const PoMessage*> messages_taking_part(const PoCatalog& catalog);

}  // namespace stonehaven
