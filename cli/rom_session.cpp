/*
 * Takes a command from the path of a ROM image to a listing, and from a line number or address to
 * a row of it. open_session opens the image through the session's document and records its kind;
 * build_listing then picks the listing and fills the entry table. The row lookups read that table,
 * so build_listing has to run before them. Problems end in fail or refuse with a message, so no
 * result code comes back to test.
 */
#include "cli/rom_session.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "rom/messages.h"

namespace stonehaven::cli {

namespace {

[[noreturn]] void fail_open(const std::string& path, Access access, RomImage::Failure failure, int error,
                            const std::string& message) {
    const bool writing = access == Access::kWrite;
    // Tested before the failure kind, so a directory gets its own message whatever kind was
    // reported with it.
    if (error == EISDIR) fail(kExitProblem, quoted(path) + " is a directory, not a ROM image");
    // The cases have no break and rely on fail not returning; one that came back would run on into
    // the next message.
    switch (failure) {
    case RomImage::Failure::kNotRegular: fail(kExitProblem, quoted(path) + " is not a regular file, not a ROM image");
    case RomImage::Failure::kTooLarge: fail(kExitProblem, "cannot open " + quoted(path) + ": " + message);
    case RomImage::Failure::kInUse: fail(kExitProblem, message + "; nothing was written");
    case RomImage::Failure::kJournal: fail(kExitProblem, message);
    default: fail(kExitProblem, "cannot open " + quoted(path) + (writing ? " for writing: " : ": ") + reason(error));
    }
}

void print_notices(const std::vector<std::string>& notices) {
    for (const std::string& notice : notices) print_error_line("stonehaven-text: " + notice);
}

}  // namespace

std::int32_t RomSession::row_of_line(std::int64_t line) const {
    const std::int32_t count = document.table().entry_count;
    if (line < 1 || line > count) {
        if (count == 0) fail(kExitProblem, "line " + std::to_string(line) + " is outside the listing: it is empty");
        fail(kExitProblem,
             "line " + std::to_string(line) + " is outside the listing: it has lines 1 to " + std::to_string(count));
    }
    return static_cast<std::int32_t>(line - 1);
}

std::int32_t entry_address_of(const std::string& text) {
    const std::string_view digits = std::string_view(text).substr(text.starts_with('$') ? 1 : 0);
    // A lone $ leaves no digits and is refused. The digit test also keeps out the signs, spaces
    // and 0x prefix that stoul would accept.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        fail(kExitProblem, "--address " + quoted(text) + " is not an address: give up to 8 hex digits, e.g. C51B12");
    // Eight hex digits fill exactly 32 bits, so no accepted text overflows: $C51B12 gives
    // 0xC51B12, and FFFFFFFF wraps to -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16)));
}

std::int32_t RomSession::row_of_address(std::int32_t address) const {
    const EntryTable& table = document.table();
    for (std::int32_t row = 0; row < table.entry_count; ++row) {
        if (table[row].snes_address == address) return row;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(address));
    fail(kExitProblem,
         "no entry of the " + std::string(listing_description(document.listing())) + " has the address $" + hex);
}

std::int32_t RomSession::row_of(const EntryChoice& choice) const {
    // The address wins when both are given.
    if (choice.address) return row_of_address(entry_address_of(*choice.address));
    if (!choice.line) fail(kExitProblem, "give the entry: --line N or --address HEX");
    return row_of_line(*choice.line);
}

void open_session(RomSession& session, const std::string& path, const OpenRequest& request) {
    // The journal choice has to be in the document's options before open, which takes no argument
    // for it.
    DocumentOptions options = session.document.options();
    options.journal = request.journal;
    session.document.set_options(options);
    DocumentOpen opened = session.document.open(path, request.access, request.kinds);
    const bool failed = opened.failure != RomImage::Failure::kNone;
    // After a failure the notices are printed even if the caller asked to keep them, because
    // fail_open below leaves no session to read them from.
    if (request.keep_notices && !failed) {
        session.notices = std::move(opened.notices);
    } else {
        print_notices(opened.notices);
    }
    if (failed) fail_open(path, request.access, opened.failure, opened.error, opened.message);
    if (!opened.ok) {
        if (opened.kind == kRomForeign) refuse(kExitProblem, messages::kForeignRomText);
        fail(kExitProblem, messages::kBadRomText);
    }
    session.kind = opened.kind;
}

void build_listing(RomSession& session, Listing listing) {
    RomDocument& document = session.document;
    // Tested before set_listing, so a refused request leaves the document's current listing as it
    // was.
    if (listing == Listing::kExpanded && !document.expanded()) {
        const ImageSize size = document.image_size();
        if (!size.ok) fail(kExitProblem, "cannot learn the size of " + quoted(document.path()) + ": " + size.error);
        fail(kExitProblem, "the expanded listing needs an expanded ROM of at least 0x4001FF bytes; " +
                               quoted(document.path()) + " has " + std::to_string(size.bytes) +
                               " (see the expand command)");
    }
    document.set_listing(listing);
    document.rebuild();
    if (document.table().cut) {
        print_error_line("stonehaven-text: the listing was cut at " + std::to_string(kEntryCapacity) +
                         " rows; the strings after them are not listed");
    }
    // A listing made over bytes that could not be read (since the image was
    // opened) is not shown.
    const ImageView& view = document.image()->view();
    if (view.failed_reads() != 0) {
        fail(kExitProblem, "cannot read " + quoted(document.path()) + ": " + view.last_read_error());
    }
}

Listing listing_of(const std::string& name) {
    // Must stay in the order of kListingNames, since an index found there is used here: raw is at
    // index 1 and gives kRawText. An unknown name falls through to the pointer table.
    constexpr Listing kListings[] = {Listing::kPointerTable, Listing::kRawText, Listing::kExpanded};
    for (std::size_t i = 0; i < std::size(kListings); ++i) {
        if (name == kListingNames[i]) return kListings[i];
    }
    return Listing::kPointerTable;
}

}  // namespace stonehaven::cli
