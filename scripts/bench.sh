#!/usr/bin/env bash
# Builds and runs the benchmarks (release preset) and prints one table: each
# operation's time beside its floor, measured in the same run, and their ratio;
# for the listing operations also the same operation through the image's stdio
# stream, as it ran before the image kept its bytes in memory.
#
#   scripts/bench.sh [google-benchmark options...]
#
# Times are medians of five repetitions (wall-clock time). Extra options go to
# the benchmark program, e.g. --benchmark_filter=rebuild to run only some.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target stonehaven_bench >/dev/null
json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
if ! build/release/bench/stonehaven_bench --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  "$@" >/dev/null 2>"$log"; then
  cat "$log" >&2
  exit 1
fi

python3 - "$json" <<'PY'
import json
import sys

FLOOR = " | floor"
STREAM = " | stream"
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds(run):
    return run["real_time"] * SCALE[run["time_unit"]]


def shown(value):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
rows = [("operation", "time", "floor", "ratio", "stream")]
for name, run in median.items():
    if name.endswith(FLOOR) or name.endswith(STREAM):
        continue
    floor = median.get(name + FLOOR)
    stream = median.get(name + STREAM)
    row = [name, shown(seconds(run)), "-", "-", "-"]
    if floor is not None:
        row[2] = shown(seconds(floor))
        row[3] = f"{seconds(run) / seconds(floor):.2f}"
    if stream is not None:
        row[4] = shown(seconds(stream))
    rows.append(tuple(row))
widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
for i, row in enumerate(rows):
    print("  ".join(cell.ljust(w) if k == 0 else cell.rjust(w) for k, (cell, w) in enumerate(zip(row, widths))))
    if i == 0:
        print("  ".join("-" * w for w in widths))
print()
print("floor of the listing operations: one pass over the bytes of the listing's entries in a")
print("plain array, each byte classified (character, dictionary reference, control code and the")
print("bytes its command covers) and counted, no text made. A rebuild decodes each entry twice")
print("(the walk and the row text; the pointer listing once, after reading the pointer table),")
print("a dump or a search once. The operations read the image's view of its file in memory;")
print("stream: the same operation through the image's stdio stream.")
print("For measure_text, one pass over the text; for pack_text, measure_text of the same text;")
print("for the window's list, the decoding of its 8000 rows alone.")
PY
