#!/usr/bin/env python3
"""Writes codec/unicode_tables.cpp: the three small tables of Unicode facts the
character table needs, taken from the Unicode database of the Python that runs
this script (the version is written into the file):

- the letters that a letter and one combining mark (U+0300 to U+036F) compose
  to, as canonical composition (NFC) composes them;
- the simple upper-case letter of each lower-case one, for searches that
  ignore case;
- the control and format characters (categories Cc, Cf, Zl and Zp), which a
  table may give no byte.

Run it from the repository's root: python3 codec/make_unicode_tables.py
"""
import subprocess
import sys
import unicodedata

OUT = "codec/unicode_tables.cpp"


def compositions():
    rows = []
    for cp in range(0x80, 0x10000):
        ch = chr(cp)
        d = unicodedata.decomposition(ch)
        if not d or d.startswith("<"):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) != 2 or not 0x300 <= parts[1] <= 0x36F:
            continue
        if unicodedata.normalize("NFC", chr(parts[0]) + chr(parts[1])) != ch:
            continue
        rows.append((parts[0], parts[1], cp))
    return sorted(rows)


def upper_runs():
    pairs = []
    for cp in range(0x61, 0x10000):
        up = chr(cp).upper()
        if len(up) == 1 and up != chr(cp):
            pairs.append((cp, ord(up)))
    runs = []  # first, last, delta, step
    for lo, up in pairs:
        d = up - lo
        if runs:
            f, l, dd, st = runs[-1]
            if dd == d and ((f == l and lo - l in (1, 2)) or (f != l and lo - l == st)):
                runs[-1] = (f, lo, d, lo - l)
                continue
        runs.append((lo, lo, d, 1))
    return runs


def control_ranges():
    ranges = []
    start = None
    for cp in range(0x110000):
        hit = unicodedata.category(chr(cp)) in ("Cc", "Cf", "Zl", "Zp")
        if hit and start is None:
            start = cp
        if not hit and start is not None:
            ranges.append((start, cp - 1))
            start = None
    return ranges


def main():
    lines = [
        "// Made by codec/make_unicode_tables.py from the Unicode database, version "
        + unicodedata.unidata_version + "; do not edit.",
        '#include "codec/unicode_tables.h"',
        "",
        "#include <algorithm>",
        "#include <cstdint>",
        "#include <iterator>",
        "#include <utility>",
        "",
        "namespace stonehaven {",
        "",
        "namespace {",
        "",
        "struct Composition {",
        "    std::uint16_t base;",
        "    std::uint16_t mark;",
        "    std::uint16_t composed;",
        "};",
        "",
        "// By base letter, then mark.",
        "constexpr Composition kCompositions[] = {",
    ]
    for b, m, c in compositions():
        lines.append("    {0x%04X, 0x%04X, 0x%04X}," % (b, m, c))
    lines += [
        "};",
        "",
        "struct UpperRun {",
        "    std::uint16_t first;",
        "    std::uint16_t last;",
        "    std::int32_t delta;  // upper case less lower case",
        "    std::uint16_t step;  // 1: every letter of the run, 2: every second",
        "};",
        "",
        "constexpr UpperRun kUpperRuns[] = {",
    ]
    for f, l, d, s in upper_runs():
        lines.append("    {0x%04X, 0x%04X, %d, %d}," % (f, l, d, s))
    lines += [
        "};",
        "",
        "struct Range {",
        "    char32_t first;",
        "    char32_t last;",
        "};",
        "",
        "constexpr Range kControlAndFormat[] = {",
    ]
    for f, l in control_ranges():
        lines.append("    {0x%X, 0x%X}," % (f, l))
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "std::optional<char32_t> compose_letter(char32_t base, char32_t mark) {",
        "    const auto at = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), std::pair{base, mark},",
        "                                     [](const Composition& c, const std::pair<char32_t, char32_t>& key) {",
        "                                         return c.base != key.first ? c.base < key.first : c.mark < key.second;",
        "                                     });",
        "    if (at == std::end(kCompositions) || at->base != base || at->mark != mark) return std::nullopt;",
        "    return at->composed;",
        "}",
        "",
        "char32_t simple_upper_case(char32_t c) {",
        "    const auto at = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,",
        "                                     [](char32_t value, const UpperRun& run) { return value < run.first; });",
        "    if (at == std::begin(kUpperRuns)) return c;",
        "    const UpperRun& run = *std::prev(at);",
        "    if (c > run.last || (c - run.first) % run.step != 0) return c;",
        "    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);",
        "}",
        "",
        "bool is_control_or_format(char32_t c) {",
        "    return std::any_of(std::begin(kControlAndFormat), std::end(kControlAndFormat),",
        "                       [c](const Range& r) { return c >= r.first && c <= r.last; });",
        "}",
        "",
        "}  // namespace stonehaven",
        "",
    ]
    with open(OUT, "w", encoding="ascii") as f:
        f.write("\n".join(lines))
    # The tree's formatting, as scripts/check-format.sh checks it.
    subprocess.run(["clang-format-14", "-i", OUT], check=True)


if __name__ == "__main__":
    sys.exit(main())
