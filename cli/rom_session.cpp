#include "cli/rom_session.h"

#include <sys/stat.h>

#include <cerrno>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "codec/text_dictionary.h"
#include "rom/messages.h"

namespace stonehaven::cli {

RomHandle open_image(const std::string& path, Access access) {
    const bool writing = access == Access::kWrite;
    int error = 0;
    RomHandle rom = open_rom(path, writing ? "rb+" : "rb", &error);
    if (!rom) {
        if (error == EISDIR) fail(kExitProblem, quoted(path) + " is a directory, not a ROM image");
        fail(kExitProblem, "cannot open " + quoted(path) + (writing ? " for writing: " : ": ") +
                               reason(error));
    }
    // A directory opens for reading; its first read would fail.
    struct stat info {};
    if (::fstat(::fileno(rom.get()), &info) == 0 && S_ISDIR(info.st_mode))
        fail(kExitProblem, quoted(path) + " is a directory, not a ROM image");
    return rom;
}

std::int32_t RomSession::row_of_line(std::int64_t line) const {
    const std::int32_t count = table->entry_count;
    if (line < 1 || line > count) {
        if (count == 0) fail(kExitProblem, "line " + std::to_string(line) + " is outside the listing: it is empty");
        fail(kExitProblem, "line " + std::to_string(line) + " is outside the listing: it has lines 1 to " +
                               std::to_string(count));
    }
    return static_cast<std::int32_t>(line - 1);
}

void RomSession::close() {
    std::FILE* file = rom.release();
    if (file != nullptr && std::fclose(file) != 0)
        fail(kExitProblem, "could not write to " + quoted(path) + ": " + reason(errno));
}

RomSession open_session(const std::string& path, Access access) {
    RomSession session;
    session.path = path;
    session.rom = open_image(path, access);
    switch (identify_rom(session.file())) {
    case kRomStandard:
    case kRomSecondTitle:
        break;
    case kRomForeign:
        refuse(kExitProblem, messages::kForeignRomText);
    default:
        refuse(kExitProblem, messages::kBadRomText);
    }
    return session;
}

void build_listing(RomSession& session, int mode) {
    std::FILE* file = session.file();
    if (mode == kListingExpanded) {
        const std::int32_t size = rom_file_size(file);
        if (!is_expanded_size(size)) {
            fail(kExitProblem, "the expanded listing needs an expanded ROM of at least 0x4001FF bytes; " +
                                   quoted(session.path) + " has " + std::to_string(size) +
                                   " (see the expand command)");
        }
    }
    session.listing_mode = mode;
    load_text_dictionary(file, session.codec.dictionary);
    build_entry_table(file, mode, *session.table, session.codec);
    if (session.table->cut) {
        print_error_line("stonehaven-text: the listing was cut at " + std::to_string(kEntryCapacity) +
                         " rows; the strings after them are not listed");
    }
    session.rows.clear();
    session.rows.reserve(static_cast<std::size_t>(session.table->entry_count));
    for (std::int32_t row = 0; row < session.table->entry_count; ++row)
        session.rows.push_back(entry_row_text(file, (*session.table)[row], session.codec));
}

int listing_mode_of(const std::string& name) {
    for (int mode = 0; mode < 3; ++mode) {
        if (name == kListingNames[mode]) return mode;
    }
    return kListingPointerTable;
}

}  // namespace stonehaven::cli
