/*
 * Declares --table, reads the file it names, and warns about its dictionary lines.
 * read_table_option must come before warn_table_dictionary, which compares what was read with the
 * image's dictionary.
 */
#include "cli/table_option.h"

#include "cli/cli_error.h"
#include "cli/output.h"

namespace stonehaven::cli {

void add_table_option(CLI::App& command, TableArguments& table) {
    command.add_option("--table", table.file,
                       "A table file (as the table command writes it) that gives the game's bytes their characters "
                       "(default: the game's own)");
}

void read_table_option(TableArguments& table) {
    if (!table.file) return;
    table.read = read_table_file(*table.file);
    if (!table.read.ok) fail(kExitProblem, "the table file is refused: " + table.read.error);
}

void warn_table_dictionary(const TableArguments& table, const TextDictionary& dictionary) {
    // Without --table nothing was read from a file, so there is nothing to compare.
    if (!table.file) return;
    const std::string warning = dictionary_lines_warning(table.read, *table.file, dictionary);
    if (!warning.empty()) print_error_line("stonehaven-text: warning: " + warning);
}

}  // namespace stonehaven::cli
