// A translator's character table for the tests: the game's own, with four
// printable bytes that the sample image's texts never use redrawn as the
// French letters é, è, à and ç, made as a translator makes it (the table
// command's file, four lines changed).
#pragma once

#include <cstdint>
#include <string>

#include "exchange/table_file.h"

namespace stonehaven::testing {

struct RedrawnLetter {
    std::uint8_t byte;
    const char* game;    // its line in the game's table
    const char* french;  // its line in the translator's
};

inline constexpr RedrawnLetter kFrenchLetters[] = {
    {0x70, "70=@", "70=\xC3\xA9"},   // é for "@"
    {0x8C, "8C=\\", "8C=\xC3\xA8"},  // è for "\"
    {0x8E, "8E=^", "8E=\xC3\xA0"},   // à for "^"
    {0x90, "90=`", "90=\xC3\xA7"},   // ç for "`"
};

// A table file of the game's table (as the table command writes it) with the
// four lines changed; empty when one of them is not there.
inline std::string frenchified(std::string file) {
    for (const RedrawnLetter& letter : kFrenchLetters) {
        const std::string line = "\n" + std::string(letter.game) + "\n";
        const std::size_t at = file.find(line);
        if (at == std::string::npos) return {};
        file.replace(at + 1, line.size() - 2, letter.french);
    }
    return file;
}

// The table file of `dictionary` with the four lines changed.
inline std::string french_table_file(const TextDictionary& dictionary) {
    return frenchified(make_table_file(dictionary));
}

// That table, read.
inline CharacterTable french_table(const TextDictionary& dictionary) {
    return parse_table_file(french_table_file(dictionary), "fr.tbl", "fr.tbl").table;
}

}  // namespace stonehaven::testing
