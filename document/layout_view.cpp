/*
 * Turns a finished text layout into display rows: the lines of each window, a dashed rule between
 * windows, and closing notes. Faults are attached to the rows of their lines afterwards, so the
 * rows must be built first. Two formatters then join a row and its mark, one from the row's text
 * and one from its UTF-8 form.
 */
#include "document/layout_view.h"

#include <algorithm>

namespace stonehaven {

namespace {

constexpr int kLongestRule = 80;

// A line can have several faults; their messages share one mark, separated by "; ".
void add_mark(std::string& mark, const std::string& more) {
    if (!mark.empty()) mark += "; ";
    mark += more;
}

std::string fault_mark(const LayoutFault& fault) {
    if (fault.kind == LayoutFaultKind::kTooManyLines) {
        return "the window has " + std::to_string(fault.amount) + " lines (it holds " + std::to_string(fault.limit) +
               ")";
    }
    return std::to_string(fault.amount) + " characters wide (a line holds " + std::to_string(fault.limit) + ")";
}

}  // namespace

std::vector<LayoutViewRow> layout_view(const EntryLayout& laid, const TextLayout& layout) {
    std::vector<LayoutViewRow> rows;
    const std::string rule(static_cast<std::size_t>(std::min(layout.line_width, kLongestRule)), '-');
    // The first row of each window's lines, to find a fault's line by.
    std::vector<std::size_t> first_rows;
    for (std::size_t w = 0; w < laid.windows.size(); ++w) {
        // The rule carries the number of the window below it.
        if (w > 0) rows.push_back({LayoutViewRow::kRule, rule, {}, static_cast<int>(w), rule});
        first_rows.push_back(rows.size());
        for (const LayoutLine& line : laid.windows[w].lines) {
            rows.push_back({LayoutViewRow::kLine, line.text, {}, static_cast<int>(w), line.shown});
        }
    }
    for (const LayoutFault& fault : laid.faults) {
        const std::size_t at =
            first_rows[static_cast<std::size_t>(fault.window)] + static_cast<std::size_t>(fault.line);
        add_mark(rows[at].mark, fault_mark(fault));
    }
    if (laid.windows.empty()) rows.push_back({LayoutViewRow::kNote, kLayoutShowsNothing, {}, 0, kLayoutShowsNothing});
    if (laid.has_jumps) rows.push_back({LayoutViewRow::kNote, kLayoutHasJumps, {}, 0, kLayoutHasJumps});
    return rows;
}

std::string layout_view_line(const LayoutViewRow& row) {
    if (row.mark.empty()) return row.text;
    return row.text + "  <- " + row.mark;
}

std::string layout_view_line_utf8(const LayoutViewRow& row) {
    if (row.mark.empty()) return row.shown;
    return row.shown + "  <- " + row.mark;
}

}  // namespace stonehaven
