// The few facts about Unicode characters that the character table needs, from
// small tables made out of the Unicode database (codec/make_unicode_tables.py):
// not a Unicode library, only what typed text and table files call for.
#pragma once

#include <optional>

namespace stonehaven {

// The letter that `base` and the combining mark `mark` (U+0300 to U+036F)
// compose to, as canonical composition composes them (e and U+0301 to U+00E9,
// o and U+030B to U+0151); none where Unicode has no such letter.
std::optional<char32_t> compose_letter(char32_t base, char32_t mark);

// The upper-case letter of a lower-case one where Unicode gives it one
// character (a to A, e acute to E acute); every other character as it is.
char32_t simple_upper_case(char32_t c);

// Whether the character is a control or format character, or a line or
// paragraph separator (Unicode's categories Cc, Cf, Zl and Zp).
bool is_control_or_format(char32_t c);

}  // namespace stonehaven
