// Writes the editor's help file: the hand-written page with the library's
// control-code table put in place of its placeholders, so that the table the
// user reads is the one the decoder uses.
//
//   make_help TEMPLATE OUTPUT
//
// A build tool: it reports a failure on stderr and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_layout.h"

namespace sh = stonehaven;

namespace {

constexpr std::string_view kRowsPlaceholder = "<!-- @CONTROL_CODE_ROWS@ -->";
constexpr std::string_view kUndescribedPlaceholder = "@UNDESCRIBED_CODES@";

std::string hex(int byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string argument(int index) { return "<var>a" + std::to_string(index) + "</var>"; }

int selecting_bytes(const sh::ControlCodeRow& row) { return (row.sub_code >= 0 ? 1 : 0) + (row.selector >= 0 ? 1 : 0); }

// The description as the Details window shows it, each placeholder replaced by
// the name of the argument byte that prints there.
std::string description_cell(const sh::ControlCodeRow& row) {
    std::string out;
    std::size_t next_fill = 0;
    const std::string_view d = row.description;
    for (std::size_t i = 0; i < d.size();) {
        if (d.compare(i, 4, "%.2X") == 0 && next_fill < row.fill.size()) {
            out += argument(row.fill[next_fill++]);
            i += 4;
        } else {
            out += escaped(d.substr(i, 1));
            ++i;
        }
    }
    return out;
}

std::string sub_code_cell(const sh::ControlCodeRow& row) {
    if (row.sub_code == sh::kAnyOther) return "any but 10";
    if (row.sub_code == sh::kNoByte) return "&ndash;";
    std::string out = "<code>" + hex(row.sub_code) + "</code>";
    if (row.selector != sh::kNoByte) out += ", then <code>" + hex(row.selector) + "</code>";
    return out;
}

// The command's bytes as they stand in a bracket group.
std::string bracket_cell(const sh::ControlCodeRow& row) {
    if (row.sub_code == sh::kAnyOther) {
        return "<code>[" + hex(row.code) + "</code>; the next byte is read as a byte of its own";
    }
    std::string out = "<code>[" + hex(row.code);
    if (row.sub_code >= 0) out += " " + hex(row.sub_code);
    if (row.selector >= 0) out += " " + hex(row.selector);
    const int arguments = row.length - selecting_bytes(row);
    for (int a = 1; a <= arguments; ++a) out += " " + argument(a);
    out += "]</code>";
    return out;
}

// What the command does to the game's text window, as a text's layout counts it.
std::string layout_cell(const sh::ControlCodeRow& row) {
    switch (row.layout) {
    case sh::LayoutRole::kNone: return "&ndash;";
    case sh::LayoutRole::kLineBreak: return "ends the line";
    case sh::LayoutRole::kWindowBreak: return "ends the window";
    case sh::LayoutRole::kJump: return "jumps";
    default: break;
    }
    const sh::InsertKind* kind = sh::insert_kind_of(row.layout);
    return "inserts <code>" + std::string(kind->name) + "</code>, " + std::to_string(kind->default_width) + " wide";
}

std::string code_rows() {
    std::string out;
    for (const sh::ControlCodeRow& row : sh::control_code_table()) {
        const int bytes = 1 + row.length;
        out += "<tr class=\"code-row\"><td><code>" + hex(row.code) + "</code></td><td>" + sub_code_cell(row) +
               "</td><td>" + std::to_string(bytes) + "</td><td>" + bracket_cell(row) + "</td><td>" +
               description_cell(row) + "</td><td>" + layout_cell(row) + "</td></tr>\n";
    }
    return out;
}

// The single-byte codes that no row describes at all, as runs: "07, 09, 20&ndash;4F".
std::string undescribed_codes() {
    bool described[256] = {};
    for (const sh::ControlCodeRow& row : sh::control_code_table()) described[row.code] = true;
    auto undescribed = [&](int b) {
        return sh::classify_byte(static_cast<std::uint8_t>(b)) == sh::kControlCode && !described[b];
    };
    std::string out;
    for (int b = 0; b < 256; ++b) {
        if (!undescribed(b)) continue;
        int last = b;
        while (last + 1 < 256 && undescribed(last + 1)) ++last;
        if (!out.empty()) out += ", ";
        out += "<code>" + hex(b) + "</code>";
        if (last > b) out += "&ndash;<code>" + hex(last) + "</code>";
        b = last;
    }
    return out;
}

bool replace_once(std::string& text, std::string_view placeholder, const std::string& by) {
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos) return false;
    text.replace(at, placeholder.size(), by);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_help TEMPLATE OUTPUT\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_help: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!replace_once(page, kRowsPlaceholder, code_rows()) ||
        !replace_once(page, kUndescribedPlaceholder, undescribed_codes())) {
        std::fprintf(stderr, "make_help: %s must hold %s and %s once each\n", argv[1],
                     std::string(kRowsPlaceholder).c_str(), std::string(kUndescribedPlaceholder).c_str());
        return 1;
    }
    // Written under a temporary name and renamed, so that a failed run leaves no
    // half-written help file for the build to take as up to date.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) {
            std::fprintf(stderr, "make_help: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "make_help: cannot rename %s to %s\n", temporary.c_str(), argv[2]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
