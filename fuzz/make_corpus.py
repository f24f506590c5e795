#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets to fuzz/corpus/<target>/.

The seeds are committed; run this again only to change them. Each seed is
small and shows one shape of input the target's header comment describes.
"""
import pathlib
import shutil
import zlib

HERE = pathlib.Path(__file__).resolve().parent


def game(text):
    """Characters as game bytes (character + 0x30)."""
    return bytes((ord(c) + 0x30) & 0xFF for c in text)


def le(value, size):
    return (value & (1 << 8 * size) - 1).to_bytes(size, "little")


# fuzz_decode: byte 0 = 1 (offset as a position), offset 8 (the image's first
# byte), then the length of the second codes-only view, then the image.
def decode_seed(image, codes_length=16, offset_mode=1, offset=8):
    return bytes([offset_mode]) + le(offset, 4) + le(codes_length, 2) + image


DECODE = {
    "hello": game("Hello") + b"\x02",
    "groups": bytes.fromhex("04 12 00") + game("Hello") + bytes.fromhex("00 0E") + game("o") + b"\x02",
    "flag_goto": bytes.fromhex("06 34 12 00 00 C6 00 02"),
    "argument_02": bytes.fromhex("04 02 00 02"),
    "sub_codes": bytes.fromhex("1C 01 05 1F 00 01 25 1E 08 01 02 1E 09 01 02 03 04 05 19 10 01 02"),
    "unlisted": bytes.fromhex("1C 07 78 18 01 05 12 00 19 00 07 09 78 07 02"),
    "dictionary": bytes.fromhex("00 15 00 01 15 02 02") + bytes.fromhex("16 FF") * 40 + b"\x02",
    "brackets": bytes.fromhex("8B 8D 78 8B 02"),
    "no_end_code": game("Hi there"),
    "long_codes": bytes.fromhex("1F 02") * 600,
}


# fuzz_encode: the text itself.
ENCODE = {
    "empty": b"",
    "plain": b"AB",
    "hello": b"[04 12 00]Hello[00 0E]o[02]",
    "loose_group": b"[ 1a   2 ]",
    "odd_numbers": b"[123][0x1F][ZZ][][ ]",
    "line_break": b"[01\r\n02]Hi\r\nthere[02]",
    "nested": b"[[05]]",
    "unbalanced": b"[05",
    "reversed": b"]Hi[",
    "many_numbers": b"[" + b" ".join(b"%02X" % (i % 256) for i in range(300)) + b"]",
    "high_bytes": bytes(range(0x7B, 0x100)) + b"[02]",
}


# fuzz_entry_table: mode, where the file ends, then chunks (see the target):
# region, three-byte offset into it, two-byte length, bytes.
MODE = {0: 0, 1: 2, 2: 4, 3: 6, -1: 7}
END = {"expanded": 0, "expanded_size": 1, "sample_size": 2, "after": 3, "middle": 4}
REGION = {"title": 0, "dictionary": 1, "tpt": 2}
REGION |= {f"range{i}": 2 + i for i in range(1, 12)}
REGION |= {f"range{i}_bound": 13 + i for i in range(1, 12)}
REGION |= {"expanded": 25, "expanded_bound": 26, "anywhere": 27}
BELOW_BOUND = 0x1000  # a bound region starts this far below its bound
TPT_RECORD = 17


def record(address, sprite=0x1234, movement=0x56):
    r = bytearray(17)
    r[5:7] = le(sprite, 2)
    r[8] = movement
    r[13:17] = le(address, 4)
    return bytes(r)


def chunk(region, offset, data):
    return bytes([REGION[region]]) + le(offset, 3) + le(len(data), 2) + data


def table_seed(mode, end, *chunks):
    return bytes([MODE[mode], END[end]]) + b"".join(chunks)


def dictionary_strings(*strings):
    return b"".join(game(s) + b"\x00" for s in strings)


ENTRY_TABLE = {
    "tpt_filter": table_seed(0, "expanded", chunk("tpt", 0, record(0xC51B12) + record(0) + record(0xC51B11)
                                                   + record(0xFFFFFF) + record(0x1000000) + record(0xF00000))),
    "tpt_cut": table_seed(0, "middle", chunk("tpt", TPT_RECORD * 1400, record(0xC51B12) * 6)),
    "tpt_last": table_seed(0, "sample_size", chunk("tpt", TPT_RECORD * 1405, record(0xF00000, 0xFFFF, 0xFF))),
    "tpt_and_text": table_seed(0, "expanded", chunk("tpt", TPT_RECORD * 10, record(0xC68000)),
                               chunk("range3", 0, game("Moved here") + b"\x02")),
    "title_foreign": table_seed(0, "sample_size", chunk("title", 0, b"HARBOR-2       ")),
    "title_second": table_seed(1, "sample_size", chunk("title", 0, b"STONE HAVEN    ")),
    "raw_strings": table_seed(1, "expanded", chunk("range1", 0, game("Hello") + b"\x02" + game("Hi")
                                                   + b"\x02\x02" + bytes.fromhex("04 02 00 02"))),
    "raw_bound": table_seed(1, "sample_size", chunk("range1_bound", BELOW_BOUND - 6,
                                                    game("runs past the bound") + b"\x02")),
    "raw_last_range": table_seed(1, "middle", chunk("range11", 0, game("cut here") + b"\x02")),
    "raw_several": table_seed(1, "expanded", chunk("range3", 40, bytes.fromhex("1C 07 78 19 02")),
                              chunk("range7_bound", BELOW_BOUND - 2, game("over") + b"\x02"),
                              chunk("range9", 0, bytes.fromhex("15 03 16 10 17 FF 02"))),
    "raw_no_end_code": table_seed(1, "expanded", chunk("range2", 100, game("no end code") * 400)),
    "dictionary": table_seed(1, "expanded", chunk("dictionary", 0, dictionary_strings("the ", "and ", "")),
                             chunk("range1", 0, bytes.fromhex("15 01 15 02 15 03 02"))),
    "dictionary_cut": table_seed(1, "after", chunk("dictionary", 0, b"\x91\x00\x92\x92\x00\x93\x93")),
    "expanded_short": table_seed(2, "expanded", chunk("expanded", 0x80000, game("Hi") + b"\x02")),
    "expanded_end": table_seed(2, "expanded_size", chunk("expanded_bound", BELOW_BOUND - 4, game("End") + b"\x02")),
    "expanded_missing": table_seed(2, "sample_size", chunk("expanded", 0, game("gone") + b"\x02")),
    "expanded_full": table_seed(2, "expanded", chunk("expanded", 0, b"\x02" * 8100)),
    "invalid_mode": table_seed(3, "expanded", chunk("range1", 0, game("x") + b"\x02")),
}


# fuzz_tpt_address: the address box's text.
TPT_ADDRESS = {
    "plain": b"C51B12",
    "lower": b"c51b12",
    "minus": b" -1",
    "prefix_only": b"0x",
    "prefix_no_digit": b"0xZ",
    "plus": b"+ff",
    "space_prefix": b"\t0XFFFFFFFF",
    "too_big": b"100000000",
    "too_big_negative": b"-100000000",
    "very_long": b"F" * 20,
    "past_buffer": b" " * 28 + b"123456",
    "zero_byte": b"12\x0034",
}


# fuzz_patch: byte 0 = repairs (bit 0: the patch's own CRC-32, bit 1: the
# source CRC-32), then an IPS or BPS patch for the target's fixed image: 256
# bytes of a pattern, then two expansion blocks.
PATCH_SOURCE = bytes((i * 7 + 1) & 0xFF for i in range(256)) + (bytes(255) + b"\x02") * 2


def be(value, size):
    return value.to_bytes(size, "big")


def ips(*records, truncate=None):
    return b"PATCH" + b"".join(records) + b"EOF" + (be(truncate, 3) if truncate is not None else b"")


def ips_record(offset, data):
    return be(offset, 3) + be(len(data), 2) + data


def ips_run(offset, count, value):
    return be(offset, 3) + be(0, 2) + be(count, 2) + bytes([value])


def bps_number(value):
    out = bytearray()
    while True:
        low = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | low)
            return bytes(out)
        out.append(low)
        value -= 1


def bps_action(kind, length):
    return bps_number((length - 1) << 2 | kind)


def bps_distance(d):
    return bps_number(abs(d) << 1 | (1 if d < 0 else 0))


def bps(target, actions, metadata=b""):
    body = (b"BPS1" + bps_number(len(PATCH_SOURCE)) + bps_number(len(target)) + bps_number(len(metadata))
            + metadata + actions + le(zlib.crc32(PATCH_SOURCE), 4) + le(zlib.crc32(target), 4))
    return body + le(zlib.crc32(body), 4)


SR, TR, SC, TC = range(4)
EXPANDED = PATCH_SOURCE + (bytes(255) + b"\x02") * 4
PATCH = {
    "ips_records": b"\x00" + ips(ips_record(3, b"abc"), ips_record(800, b"grow")),
    "ips_run": b"\x00" + ips(ips_run(256, 600, 0x11)),
    "ips_truncate": b"\x00" + ips(ips_record(0, b"x"), truncate=300),
    "bps_source_read": b"\x00" + bps(PATCH_SOURCE, bps_action(SR, len(PATCH_SOURCE))),
    "bps_all_actions": b"\x00" + bps(
        PATCH_SOURCE[:4] + (b"xy" + PATCH_SOURCE[10:12]) * 2,
        bps_action(SR, 4) + bps_action(TR, 2) + b"xy" + bps_action(SC, 2) + bps_distance(10)
        + bps_action(TC, 4) + bps_distance(4), b"<m/>"),
    "bps_expansion": b"\x00" + bps(
        EXPANDED,
        bps_action(SR, len(PATCH_SOURCE)) + bps_action(TR, 256) + EXPANDED[768:1024]
        + bps_action(TC, 768) + bps_distance(768)),
    # Wrong CRC-32s that the repairs put right.
    "bps_repaired": b"\x03" + bps(PATCH_SOURCE[:8], bps_action(SC, 8) + bps_distance(0))[:-12]
    + bytes(4) + le(zlib.crc32(PATCH_SOURCE[:8]), 4) + bytes(4),
    "garbage": b"\x01BPS1\xff\xff\xff\x00\x01\x02",
}


# fuzz_apply: byte 0 the options (bit 0 prevent overwrites, bit 1 pack, bits
# 2-3 where the file ends), bytes 1-2 the entry region's length, the region,
# then the text.
def apply_seed(options, region, text):
    return bytes([options]) + le(len(region), 2) + region + text.encode("latin-1")


APPLY = {
    "fits": apply_seed(1, game("Hello") + b"\x02", "Jelly[02]"),
    "longer_prevented": apply_seed(1, game("Hi") + b"\x02", "Hello there[02]"),
    "longer_allowed": apply_seed(0, game("Hi") + b"\x02" + game("Next") + b"\x02", "Hello there[02]"),
    "packed": apply_seed(3, game("the Mossbrook") + b"\x02", "the Mossbrook[02]"),
    "past_the_end": apply_seed(4, game("Hello") + b"\x02", "Hello again, and again[02]"),
    "before_the_end": apply_seed(12, b"", "Hi[02]"),
    "groups": apply_seed(0, bytes.fromhex("04 12 00") + game("Hi") + b"\x02", "[04 12 00]Ho[02]"),
    "bracket_error": apply_seed(0, game("Hi") + b"\x02", "[03 02"),
}


def write(target, seeds):
    directory = HERE / "corpus" / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for name, data in seeds.items():
        (directory / name).write_bytes(data)


def main():
    write("decode", {name: decode_seed(image) for name, image in DECODE.items()}
          | {"negative_offset": decode_seed(game("Hi") + b"\x02", 5, 0, -16),
             "codes_past_end": decode_seed(game("Hi") + b"\x02", 2000, 1, 10),
             # Bit 3: the dictionary of "a" and "b" strings, which the packer uses.
             "packable": decode_seed(game("abab a") + bytes.fromhex("15 05 16 2D") + game("baab")
                                     + bytes.fromhex("00 15 00 01") + game("aaabbba") + b"\x02", 16, 9)})
    write("encode", ENCODE)
    write("entry_table", ENTRY_TABLE)
    write("tpt_address", TPT_ADDRESS)
    write("patch", PATCH)
    write("apply", APPLY)


if __name__ == "__main__":
    main()
