// The editor's help file as the build writes it beside the program: one row of
// its control-code table per row of the library's table, in the same order and
// with the same lengths, descriptions and layout roles; nothing that runs or
// loads from elsewhere; tags that close in order, and links that lead somewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/control_codes.h"
#include "codec/text_layout.h"

namespace stonehaven {
namespace {

std::string lower(std::string text) {
    // The character goes in as unsigned char because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7F would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Two uppercase digits, the form the page prints bytes in: 5 gives "05". The mask keeps the result
// to two digits, so that with the terminator it fits the three-byte buffer.
std::string hex(int byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

// What a row of the page shows as text: its tags dropped and the few entities
// the page uses turned back into characters.
std::string visible_text(std::string_view html) {
    std::string text;
    bool in_tag = false;
    for (const char c : html) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag)
            text.push_back(c);
    }
    // &amp; comes last so that text which was escaped twice is decoded once: "&amp;lt;" ends as
    // "&lt;", not as "<". An entity outside this list stays as written, which is why the layout
    // check below compares with a literal "&ndash;".
    for (const auto& [entity, c] :
         {std::pair<std::string_view, char>{"&gt;", '>'}, {"&lt;", '<'}, {"&quot;", '"'}, {"&amp;", '&'}}) {
        // The search resumes behind the character just put in, so an ampersand from "&amp;" is
        // never taken as the start of another entity.
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, entity.size(), 1, c);
        }
    }
    return text;
}

// The cells of each <tr> inside the element that carries id="id".
std::vector<std::vector<std::string>> table_rows(const std::string& page, std::string_view id) {
    std::vector<std::vector<std::string>> rows;
    // The id has to be the first attribute of the table tag, written with double quotes. A table
    // that isn't found gives no rows, which the caller sees as a wrong row count.
    const std::size_t table = page.find("<table id=\"" + std::string(id) + "\"");
    if (table == std::string::npos) return rows;
    // Starting at the body leaves the heading row out of the count.
    const std::size_t body = page.find("<tbody>", table);
    const std::size_t end = page.find("</tbody>", table);
    if (body == std::string::npos || end == std::string::npos) return rows;
    for (std::size_t tr = page.find("<tr", body); tr != std::string::npos && tr < end; tr = page.find("<tr", tr + 1)) {
        const std::size_t tr_end = page.find("</tr>", tr);
        std::vector<std::string> cells;
        // The end of the row bounds the search, so a row short of cells doesn't borrow them from
        // the next one.
        for (std::size_t td = page.find("<td", tr); td != std::string::npos && td < tr_end;
             td = page.find("<td", td + 1)) {
            // Skips whatever attributes the cell's tag carries. The cell is returned as raw HTML,
            // and visible_text turns it into what a reader sees.
            const std::size_t open_end = page.find('>', td) + 1;
            cells.push_back(page.substr(open_end, page.find("</td>", open_end) - open_end));
        }
        rows.push_back(cells);
    }
    return rows;
}

// Loads the page afresh for each test. A skip or a fatal failure in SetUp keeps the test body from
// running, so the tests can rely on page_ holding text.
class HelpFileTest : public testing::Test {
protected:
    void SetUp() override {
#ifndef STONEHAVEN_HELP_FILE
        GTEST_SKIP() << "built without the editor, so without its help file";
#else
        std::ifstream in(STONEHAVEN_HELP_FILE, std::ios::binary);
        ASSERT_TRUE(in) << "no help file beside the editor: " << STONEHAVEN_HELP_FILE;
        page_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(page_.empty());
#endif
    }

    std::string page_;
};

TEST_F(HelpFileTest, HasOneControlCodeRowPerTableRowInOrder) {
    const auto rows = table_rows(page_, "control-code-table");
    const auto table = control_code_table();
    // Has to be fatal: the loop indexes both tables with the same i.
    ASSERT_EQ(rows.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ControlCodeRow& row = table[i];
        const auto& cells = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + std::string(row.description));
        ASSERT_EQ(cells.size(), 6u);
        EXPECT_EQ(visible_text(cells[0]), hex(row.code));
        const std::string sub_code = visible_text(cells[1]);
        // A negative sub-code or selector means the row has none, and the cell then goes unchecked
        // for it.
        if (row.sub_code >= 0) {
            EXPECT_EQ(sub_code.substr(0, 2), hex(row.sub_code));
        }
        if (row.selector >= 0) {
            // Searching from position 2 passes over the sub-code's own digits; otherwise a
            // selector equal to the sub-code would be found even if the page left it out.
            EXPECT_NE(sub_code.find(hex(row.selector), 2), std::string::npos);
        }
        // The table's length leaves out the code byte itself while the page shows the whole
        // command, so a length of 2 must read "3".
        EXPECT_EQ(visible_text(cells[2]), std::to_string(1 + row.length));
        // The bracket form starts with the bytes that select the command.
        std::string selecting = "[" + hex(row.code);
        if (row.sub_code >= 0) selecting += " " + hex(row.sub_code);
        if (row.selector >= 0) selecting += " " + hex(row.selector);
        EXPECT_EQ(visible_text(cells[3]).rfind(selecting, 0), 0u) << visible_text(cells[3]);
        // The description reads as the library's, each placeholder standing as
        // the argument byte that fills it.
        std::string expected;
        // Counts placeholders from left to right: the first takes fill[0], the next fill[1]. A
        // fill value of 2 makes "%.2X" read "a2" on the page.
        std::size_t fill = 0;
        for (std::size_t k = 0; k < row.description.size(); ++k) {
            if (row.description.compare(k, 4, "%.2X") == 0) {
                expected += "a" + std::to_string(row.fill[fill++]);
                // The loop's own step adds the fourth character of the placeholder.
                k += 3;
            } else {
                expected.push_back(row.description[k]);
            }
        }
        EXPECT_EQ(visible_text(cells[4]), expected);
        // What the code does in the game's window: the kind of inserted text
        // by the name a width is set with.
        const std::string layout = visible_text(cells[5]);
        switch (row.layout) {
        case LayoutRole::kNone: EXPECT_EQ(layout, "&ndash;"); break;
        case LayoutRole::kLineBreak: EXPECT_EQ(layout, "ends the line"); break;
        case LayoutRole::kWindowBreak: EXPECT_EQ(layout, "ends the window"); break;
        case LayoutRole::kJump: EXPECT_EQ(layout, "jumps"); break;
        // Every other role must be a kind of inserted text. A role added to the enum without an
        // insert kind or a case of its own fails here, before the pointer is used.
        default: {
            const InsertKind* kind = insert_kind_of(row.layout);
            ASSERT_NE(kind, nullptr);
            EXPECT_EQ(layout,
                      "inserts " + std::string(kind->name) + ", " + std::to_string(kind->default_width) + " wide");
        }
        }
    }
}

TEST_F(HelpFileTest, NeedsNothingFromElsewhere) {
    // Lowercased so that "<SCRIPT" or "HTTP:" is caught too. The words are looked for in the whole
    // page, so even a plain mention of a web address in the text fails.
    const std::string text = lower(page_);
    for (const std::string_view banned : {"<script", "javascript:", "http:", "https:", "src=", "<link", "@import",
                                          "url(", "<iframe", "<object", "<embed"}) {
        EXPECT_EQ(text.find(banned), std::string::npos) << banned;
    }
    // No event handler attributes (onclick= and the like) in any tag.
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        // Covers the whole tag, attribute values included: a title such as "click on" would fail
        // as well.
        const std::string tag = text.substr(at, text.find('>', at) - at);
        EXPECT_EQ(tag.find(" on"), std::string::npos) << tag;
    }
    // Every placeholder of the template has been filled in.
    EXPECT_EQ(page_.find('@'), std::string::npos);
}

TEST_F(HelpFileTest, TagsCloseInOrderAndLinksLeadSomewhere) {
    EXPECT_EQ(page_.rfind("<!DOCTYPE html>", 0), 0u);
    // These elements have no end tag, so they are never put on the stack of open ones.
    static const std::set<std::string> kVoid{"meta", "br", "hr", "img", "input", "link", "wbr"};
    std::vector<std::string> open;
    std::set<std::string> ids;
    std::vector<std::string> links;
    std::size_t at = 0;
    while ((at = page_.find('<', at)) != std::string::npos) {
        // A comment is passed over whole, as any tags inside it open and close nothing.
        if (page_.compare(at, 4, "<!--") == 0) {
            const std::size_t end = page_.find("-->", at);
            ASSERT_NE(end, std::string::npos) << "comment left open";
            at = end + 3;
            continue;
        }
        const std::size_t end = page_.find('>', at);
        ASSERT_NE(end, std::string::npos) << "tag left open at " << at;
        const std::string tag = page_.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.empty() || tag[0] == '!') continue;
        const bool closing = tag[0] == '/';
        const std::string body = closing ? tag.substr(1) : tag;
        const std::string name = lower(body.substr(0, body.find_first_of(" \t\r\n")));
        ASSERT_FALSE(name.empty());
        if (closing) {
            ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
            // Only the innermost open element may close, so "<b><i></b>" fails with "i" on top of
            // the stack.
            ASSERT_EQ(open.back(), name) << "</" << name << "> closes <" << open.back() << ">";
            open.pop_back();
            continue;
        }
        auto attribute = [&](std::string_view key) -> std::string {
            // The leading space keeps "id" from matching inside "data-id". An attribute that is
            // absent and one that is empty both come back as an empty string.
            const std::size_t k = body.find(" " + std::string(key) + "=\"");
            if (k == std::string::npos) return {};
            // Steps over the space, the key, the equals sign and the opening quote: for "id" that
            // is five characters.
            const std::size_t v = k + key.size() + 3;
            return body.substr(v, body.find('"', v) - v);
        };
        if (const std::string id = attribute("id"); !id.empty()) {
            EXPECT_TRUE(ids.insert(id).second) << "id used twice: " << id;
        }
        if (const std::string href = attribute("href"); !href.empty()) links.push_back(href);
        if (!kVoid.contains(name)) open.push_back(name);
    }
    EXPECT_TRUE(open.empty()) << "left open: <" << (open.empty() ? "" : open.back()) << ">";
    // Links are checked only after the whole page has been read, since one may lead to an id
    // further down. "#codes" needs an element with the id "codes"; a bare "#" fails, because empty
    // ids are not collected.
    for (const std::string& link : links) {
        ASSERT_EQ(link.rfind('#', 0), 0u) << "link out of the page: " << link;
        EXPECT_TRUE(ids.contains(link.substr(1))) << "link to nothing: " << link;
    }
}

}  // namespace
}  // namespace stonehaven
