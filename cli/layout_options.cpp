/*
 * Turns the text-window options into a TextLayout and puts the faults of a text into words,
 * warnings or JSON. The same parsers read each value twice: first as a check into a layout that is
 * thrown away, then in use_layout, which stores the result in the document's options. Between the
 * two, only the raw strings are kept.
 */
#include "cli/layout_options.h"

#include "cli/output.h"

namespace stonehaven::cli {

namespace {

// A validator that checks a value with one of the layout's parsers.
using LayoutParser = bool (*)(std::string_view, TextLayout&, std::string&);

// CLI11 takes an empty string from a validator as acceptance and other text as the error to show.
// The name appears in the help as the form of the value.
CLI::Validator layout_value(LayoutParser parse, const char* name) {
    return CLI::Validator(
        [parse](std::string& value) {
            TextLayout layout;
            std::string error;
            return parse(value, layout, error) ? std::string() : error;
        },
        name);
}

}  // namespace

// CLI11 keeps references to the fields of `layout` and fills them during the parse, so the struct
// must outlive it.
void add_layout_options(CLI::App& command, LayoutArguments& layout) {
    command
        .add_option("--layout", layout.window,
                    "The game's text window: characters per line and lines per window (default 28:3)")
        ->check(layout_value(parse_window_size, "WIDTH:LINES"));
    // An option bound to a vector would otherwise take the words after its value too. With this
    // off, `--insert-width name=8 a.smc` leaves a.smc to the other arguments.
    command
        .add_option("--insert-width", layout.insert_widths,
                    "The width of one kind of inserted text (name, item, teleport, number, char), "
                    "such as name=8; repeatable")
        ->check(layout_value(parse_insert_width, "NAME=N"))
        ->allow_extra_args(false);
}

// Starts from a default layout, not the document's present one, so a setting not given here
// returns to its default. The document's other options are copied and kept.
void use_layout(RomDocument& document, const LayoutArguments& arguments) {
    DocumentOptions options = document.options();
    TextLayout layout;
    std::string error;  // the values were checked as the command line was read
    if (arguments.window) parse_window_size(*arguments.window, layout, error);
    for (const std::string& width : arguments.insert_widths) parse_insert_width(width, layout, error);
    options.layout = layout;
    document.set_options(options);
}

// Declares the layout options as well, so a command calls this or add_layout_options, not both:
// CLI11 throws when an option name is added twice.
void add_fit_options(CLI::App& command, FitArguments& fit) {
    add_layout_options(command, fit.layout);
    command.add_flag("--wrap", fit.wrap,
                     "Wrap the text to the window first: break each line that is too wide at its last space, "
                     "and a window with too many lines where it overflows");
    command.add_flag("--strict-layout", fit.strict_layout,
                     "Refuse a text that does not fit the window (exit status 1, nothing written)");
}

std::string describe_misfit(std::span<const LayoutFault> faults, const TextLayout& layout) {
    return "does not fit " + describe_window_size(layout) + ": " + describe_layout_faults(faults);
}

// Passes each fault on as a span of one, which gives it a full sentence and a line of its own.
void warn_layout_faults(std::string_view what, std::span<const LayoutFault> faults, const TextLayout& layout) {
    for (const LayoutFault& fault : faults) {
        print_error_line("stonehaven-text: warning: " + std::string(what) + " " + describe_misfit({&fault, 1}, layout));
    }
}

Json layout_json(const TextLayout& layout) {
    Json out;
    out["line_width"] = layout.line_width;
    out["lines_per_window"] = layout.lines_per_window;
    Json widths;
    for (const InsertKind& kind : kInsertKinds) widths[std::string(kind.name)] = layout.insert_width(kind.role);
    out["insert_widths"] = std::move(widths);
    return out;
}

Json faults_json(std::span<const LayoutFault> faults) {
    Json list = Json::array();
    for (const LayoutFault& fault : faults) {
        Json out;
        const bool wide = fault.kind == LayoutFaultKind::kLineTooWide;
        out["kind"] = wide ? "line too wide" : "too many lines";
        out["window"] = fault.window + 1;
        out["line"] = fault.line + 1;
        // The key follows the kind, because `amount` is a width in one and a number of lines in
        // the other.
        out[wide ? "width" : "lines"] = fault.amount;
        out["limit"] = fault.limit;
        list.push_back(std::move(out));
    }
    return list;
}

}  // namespace stonehaven::cli
