#!/usr/bin/env bash
# Builds and runs the benchmarks (release preset) and prints one table: each
# operation's time beside its floor, measured in the same run, and their ratio.
# Then the whole tool: a raw-text listing beside start-up and open alone.
#
#   scripts/bench.sh [google-benchmark options...]
#
# Times are medians of five repetitions (wall-clock time). Extra options go to
# the benchmark program, e.g. --benchmark_filter=rebuild to run only some.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target stonehaven_bench stonehaven-text >/dev/null
json=$(mktemp)
log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$json" "$log" "$work"' EXIT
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
rows = [("operation", "time", "floor", "ratio")]
for name, run in median.items():
    if name.endswith(FLOOR):
        continue
    floor = median.get(name + FLOOR)
    row = [name, shown(seconds(run)), "-", "-"]
    if floor is not None:
        row[2] = shown(seconds(floor))
        row[3] = f"{seconds(run) / seconds(floor):.2f}"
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
print("a dump or a search once. The operations read the image's view of its file in memory.")
print("For measure_text, one pass over the text; for pack_text, measure_text of the same text;")
print("for the window's list, the same listing built and its 8000 rows decoded by the document,")
print("without the window. For a write, the same write behind a history that only just began.")
PY

# The whole tool, start to end: a listing against start-up and open alone, run
# in turn (A B A B ...) after a warm-up, on the full sample image.
tool=build/release/cli/stonehaven-text
"$tool" sample "$work/sample.smc" >/dev/null
python3 - "$tool" "$work/sample.smc" <<'PY'
import resource
import statistics
import subprocess
import sys
import time

tool, image = sys.argv[1], sys.argv[2]
commands = [("list IMAGE --listing raw", [tool, "list", image, "--listing", "raw"]),
            ("info IMAGE", [tool, "info", image])]
PAIRS = 20


def timed(argv):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


for _, argv in commands:
    timed(argv)
figures = {name: [] for name, _ in commands}
for _ in range(PAIRS):
    for name, argv in commands:
        figures[name].append(timed(argv))


def ms(value):
    return f"{value * 1e3:.1f} ms"


rows = [("command", "wall", "cpu")]
for name, _ in commands:
    walls = [w for w, _ in figures[name]]
    cpus = [c for _, c in figures[name]]
    rows.append(("stonehaven-text " + name, ms(statistics.median(walls)), ms(statistics.median(cpus))))
listing, start_up = (figures[name] for name, _ in commands)
wall_ratio = statistics.median(a[0] / b[0] for a, b in zip(listing, start_up))
cpu_ratios = [a[1] / b[1] for a, b in zip(listing, start_up) if b[1] > 0]
cpu_ratio = f"{statistics.median(cpu_ratios):.2f}" if cpu_ratios else "-"
rows.append(("ratio, pair by pair", f"{wall_ratio:.2f}", cpu_ratio))
print()
widths = [max(len(row[i]) for row in rows) for i in range(3)]
for i, row in enumerate(rows):
    print("  ".join(cell.ljust(w) if k == 0 else cell.rjust(w) for k, (cell, w) in enumerate(zip(row, widths))))
    if i == 0:
        print("  ".join("-" * w for w in widths))
print()
print(f"medians of {PAIRS} runs of each, in turn; cpu is the process's user and system time.")
PY
