// The game's text window on the command line: --layout WIDTH:LINES and
// --insert-width NAME=N (repeatable) for the commands that lay texts out, and
// the faults they find, as warnings, words and JSON.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_output.h"
#include "codec/text_layout.h"
#include "document/rom_document.h"

namespace stonehaven::cli {

struct LayoutArguments {
    std::optional<std::string> window;       // --layout
    std::vector<std::string> insert_widths;  // --insert-width, in the order given
};

// Declares --layout and --insert-width; their values are checked as the
// command line is read, before anything is opened (exit status 2).
void add_layout_options(CLI::App& command, LayoutArguments& layout);
// The layout the options give (the defaults where none is given): the
// document's from now on.
void use_layout(RomDocument& document, const LayoutArguments& layout);

// The options of the commands that write a text (apply, import) about its fit.
struct FitArguments {
    LayoutArguments layout;
    bool wrap = false;           // --wrap
    bool strict_layout = false;  // --strict-layout
};
void add_fit_options(CLI::App& command, FitArguments& fit);

// One warning on standard error for each fault: "stonehaven-text: warning:
// `what` does not fit a window of 28 characters and 3 lines: window 1, line 2:
// 31 characters wide (a line holds 28)".
void warn_layout_faults(std::string_view what, std::span<const LayoutFault> faults, const TextLayout& layout);
// "does not fit a window of 28 characters and 3 lines: " and the faults.
std::string describe_misfit(std::span<const LayoutFault> faults, const TextLayout& layout);

// {"line_width": 28, "lines_per_window": 3, "insert_widths": {"name": 8, ...}}
Json layout_json(const TextLayout& layout);
// {"kind": "line too wide", "window": 1, "line": 2, "width": 31, "limit": 28}
// or {"kind": "too many lines", "window": 2, "line": 4, "lines": 4, "limit": 3}:
// windows and lines counted from 1.
Json faults_json(std::span<const LayoutFault> faults);

}  // namespace stonehaven::cli
