// The --json form of the tool's results, always valid UTF-8: the game's text
// through the character table in use (codec/charset.h), and the tool's other
// 8-bit strings (file names, the write history's words) as Latin-1.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "codec/charset.h"
#include "platform/utf16.h"

namespace stonehaven::cli {

using Json = nlohmann::ordered_json;

// An 8-bit string that is not the game's text (a file name, a history entry)
// as a JSON string: each byte as the code point of its value.
inline Json json_text(std::string_view bytes) { return game_text_to_utf8(bytes); }

// A file name as a JSON string: the name itself when it is UTF-8 (every name
// is on Windows, and most are elsewhere), and a name of other bytes through
// the Latin-1 mapping, so that each of its bytes still shows.
inline Json json_file_name(std::string_view name) {
    return platform::is_utf8(name) ? Json(std::string(name)) : json_text(name);
}

// An address or offset as the tool prints it: upper-case hex, at least six digits.
inline std::string hex_address(std::int32_t value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(value));
    return hex;
}

// One JSON document on standard output, indented, ended by a line break.
inline void print_json(const Json& value) { print_line(value.dump(2, ' ', false, Json::error_handler_t::replace)); }

}  // namespace stonehaven::cli
