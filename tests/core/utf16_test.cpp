// UTF-16 to UTF-8 and back, as the tool's arguments and every file name cross
// to Windows: each form of each range of code points, surrogate pairs, and
// every kind of fault (half a pair, malformed UTF-8) refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf16.h"

namespace stonehaven::platform {
namespace {

// Text that both forms spell: each converts to the other.
TEST(Utf16, CodePointsOfEveryLengthConvertBothWays) {
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"nothing", u"", ""},
        {"ASCII", u"Hi[02]", "Hi[02]"},
        {"two bytes", u"Caf\u00E9 \u03A9", "Caf\xC3\xA9 \xCE\xA9"},
        {"three bytes", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        {"a surrogate pair", u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"a zero unit", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf16Decoded decoded = utf8_from_utf16(c.utf16);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.utf8, c.utf8);
        EXPECT_EQ(utf16_from_utf8(c.utf8), std::optional<std::u16string>(c.utf16));
        EXPECT_TRUE(is_utf8(c.utf8));
    }
}

// Half a surrogate pair has no UTF-8 form: the first one is named by its
// character (a pair counts as one) and its unit, and the text still comes
// back whole, each half as U+FFFD, for a message to show.
TEST(Utf16, HalfASurrogatePairIsRefusedWhereItIs) {
    const struct {
        const char* name;
        std::u16string utf16;
        std::size_t column;
        char16_t unit;
        std::string shown;
    } cases[] = {
        {"a high half at the end", u"Caf\xD800", 4, 0xD800, "Caf\xEF\xBF\xBD"},
        {"a low half first",
         u"\xDC00"
         u"abc",
         1, 0xDC00,
         "\xEF\xBF\xBD"
         "abc"},
        {"a high half before a letter",
         u"\xDBFF"
         u"A",
         1, 0xDBFF,
         "\xEF\xBF\xBD"
         "A"},
        {"two high halves, the second paired", u"\xD800\xD800\xDC00", 1, 0xD800, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"a pair, then a low half", u"\U0001F600\xDFFF", 2, 0xDFFF, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"the halves the wrong way round", u"\xDC00\xD800", 1, 0xDC00, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf16Decoded decoded = utf8_from_utf16(c.utf16);
        EXPECT_FALSE(decoded.ok);
        EXPECT_EQ(decoded.error_column, c.column);
        EXPECT_EQ(decoded.error_unit, c.unit);
        EXPECT_EQ(decoded.utf8, c.shown);
    }
}

TEST(Utf16, MalformedUtf8HasNoUtf16Form) {
    const struct {
        const char* name;
        std::string utf8;
    } cases[] = {
        {"a cut two-byte sequence", "Caf\xC3"},
        {"a cut three-byte sequence", "\xE2\x82"},
        {"a cut four-byte sequence", "\xF0\x9F\x98"},
        {"a stray continuation byte", "a\x80"},
        {"a lead byte without its continuation",
         "\xC3"
         "A"},
        {"Latin-1", "caf\xE9"},
        {"an overlong two-byte form", "\xC0\x80"},
        {"an overlong three-byte form", "\xE0\x80\xAF"},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF"},
        {"a surrogate spelt in UTF-8", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"a byte no UTF-8 holds", "\xFF"},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_from_utf8(c.utf8), std::nullopt);
        EXPECT_FALSE(is_utf8(c.utf8));
    }
}

}  // namespace
}  // namespace stonehaven::platform
