// The character table on the command line: --table FILE for every command
// that shows, searches, takes or writes the game's text (the kText commands of
// the command table, which declares and reads it for them). Without it the
// tool uses the game's own table.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "codec/text_dictionary.h"
#include "exchange/table_file.h"

namespace stonehaven::cli {

struct TableArguments {
    std::optional<std::string> file;  // --table
    TableFileRead read;               // once read: `read.table` is the table in use
    const CharacterTable& table() const { return read.table; }
};

void add_table_option(CLI::App& command, TableArguments& table);
// Reads the file --table names, before the command's check; a table the reader
// refuses stops the tool with its message (exit status 2), nothing done.
void read_table_option(TableArguments& table);
// The one warning, on standard error, about dictionary lines of the table that
// differ from the image's dictionary.
void warn_table_dictionary(const TableArguments& table, const TextDictionary& dictionary);

}  // namespace stonehaven::cli
