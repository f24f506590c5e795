// An entry's layout as the front ends show it (rows, rules, marks and notes),
// the faults in words, and the document's window: the options' layout reaches
// typed text, the image's entries and wrapping alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/layout_support.h"
#include "core/test_image.h"
#include "document/layout_view.h"
#include "document/rom_document.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

using testing::layout_of;

// Checks how a laid-out entry reads on screen, how its faults are put into words, and that a
// document uses the window set in its options. This helper takes bracket text through the whole
// path: it is encoded to bytes, laid out with the shared test dictionary, turned into view rows,
// and each row becomes one string. The same layout goes to both steps, since the view needs the
// limits again for its rules and marks.
std::vector<std::string> view_lines(const std::string& text, const TextLayout& layout) {
    const EntryLayout laid = lay_out_text(encode_text(text), layout, testing::layout_dictionary());
    std::vector<std::string> lines;
    for (const LayoutViewRow& row : layout_view(laid, layout)) lines.push_back(layout_view_line(row));
    return lines;
}

TEST(LayoutView, RowsRulesMarksAndNotes) {
    const std::string name = testing::kNameShown;
    struct Case {
        const char* name;
        const char* text;
        TextLayout layout;
        std::vector<std::string> lines;
    };
    // In these texts [00] starts a new line, [03] and [13] start a new window, and [02] ends the
    // entry. A mark is appended to the text of its row, while a note such as the one for jumps
    // gets a row of its own at the end.
    const Case cases[] = {
        {"one window", "Hello[00]there[02]", layout_of(10, 3), {"Hello", "there"}},
        {"a rule of the line's width between windows",
         "One[03]Two[13]Three[02]",
         layout_of(6, 3),
         {"One", "------", "Two", "------", "Three"}},
        {"a line too wide",
         "short[00]far too long[02]",
         layout_of(10, 3),
         {"short", "far too long  <- 12 characters wide (a line holds 10)"}},
        {"a window too long is marked at its first line that does not fit",
         "a[00]b[00]c[03]d[02]",
         layout_of(10, 2),
         {"a", "b", "c  <- the window has 3 lines (it holds 2)", "----------", "d"}},
        {"both marks on one line",
         "a[00]bbbbbb[02]",
         layout_of(5, 1),
         {"a", "bbbbbb  <- the window has 2 lines (it holds 1); 6 characters wide (a line holds 5)"}},
        {"placeholders", "Oh, [1C 02 01]![02]", layout_of(28, 3), {"Oh, " + name + "!"}},
        {"jumps", "Yes[0A 00 00 C6 00]No[02]", layout_of(28, 3), {"YesNo", kLayoutHasJumps}},
        {"nothing shown", "[00 13 02]", layout_of(28, 3), {kLayoutShowsNothing}},
        {"a rule is at most 80 dashes", "a[03]b[02]", layout_of(200, 3), {"a", std::string(80, '-'), "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view_lines(c.text, c.layout), c.lines);
    }
}

TEST(LayoutFaultWords, DescribeAndCount) {
    using F = LayoutFaultKind;
    const std::vector<LayoutFault> faults = {
        {F::kLineTooWide, 0, 1, 31, 28}, {F::kTooManyLines, 1, 3, 4, 3}, {F::kLineTooWide, 1, 0, 29, 28}};
    EXPECT_EQ(describe_layout_fault(faults[0]), "window 1, line 2: 31 characters wide (a line holds 28)");
    EXPECT_EQ(describe_layout_fault(faults[1]), "window 2: 4 lines (a window holds 3)");
    EXPECT_EQ(describe_layout_faults(faults),
              "window 1, line 2: 31 characters wide (a line holds 28); window 2: 4 lines (a window holds 3); "
              "window 2, line 1: 29 characters wide (a line holds 28)");
    // Faults are totalled by kind, and a kind without faults gets no string, as the one-element
    // span below shows.
    EXPECT_EQ(count_layout_faults(faults), (std::vector<std::string>{"2 lines too wide", "1 window too long"}));
    EXPECT_EQ(count_layout_faults({faults.data() + 1, 1}), std::vector<std::string>{"1 window too long"});
    EXPECT_TRUE(count_layout_faults({}).empty());
    EXPECT_EQ(describe_window_size(layout_of(1, 1)), "a window of 1 character and 1 line");
    EXPECT_EQ(describe_window_size(TextLayout{}), "a window of 28 characters and 3 lines");
}

// The document lays out, and wraps, in the window of its options.
TEST(DocumentLayout, TheOptionsWindowReachesTextsEntriesAndWrapping) {
    constexpr std::int32_t kEntry = 0x60000;
    sample::ImageBuilder builder;
    builder.title("STONE HAVEN (J)");
    // The text is 21 characters long and fills kEntry to kEntry + 20, so the end code goes at
    // kEntry + 21.
    builder.text(kEntry, "Twelve chars and more").bytes(kEntry + 21, {0x02});
    builder.tpt_record(0, file_offset_to_snes(kEntry), 3, 4);
    testing::TestImage file = testing::open_test_image(builder.image());
    file.image.reset();
    RomDocument document;
    ASSERT_TRUE(document.open(file.path.string(), ImageAccess::kRead).ok);
    document.rebuild();

    // This is a copy: the new width reaches the document only through set_options().
    DocumentOptions options = document.options();
    EXPECT_EQ(options.layout.line_width, kDefaultLineWidth);
    // 21 characters fit the default width of 28.
    EXPECT_TRUE(document.lay_out_row(0).faults.empty());
    options.layout = layout_of(12, 3);
    document.set_options(options);

    // The row is laid out anew with the width of 12, without another rebuild().
    const EntryLayout row = document.lay_out_row(0);
    ASSERT_EQ(row.faults.size(), 1u);
    EXPECT_EQ(row.faults[0].amount, 21);
    EXPECT_EQ(row.faults[0].limit, 12);
    const std::optional<EntryLayout> typed = document.lay_out("Twelve chars and more[02]");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->faults.size(), 1u);
    // The first "[" is never closed, so there is no layout at all.
    EXPECT_FALSE(document.lay_out("Twelve [chars[02]").has_value());
    EXPECT_TRUE(document.lay_out_row(1).windows.empty());  // no such row

    const WrappedText wrapped = document.wrap("Twelve chars and more[02]");
    // "Twelve chars" is exactly 12 characters and still fits; the space after it gives way to
    // [00].
    EXPECT_EQ(wrapped.text, "Twelve chars[00]and more[02]");
    EXPECT_TRUE(wrapped.layout.faults.empty());
}

}  // namespace
}  // namespace stonehaven
