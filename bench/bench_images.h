// The images the benchmarks run on, written to a temporary directory once at
// start: the sample image, the expanded sample image, and an expanded image
// whose expanded area holds exactly 8000 strings (a full list).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rom/rom_file.h"

namespace stonehaven::bench {

struct BenchImage {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;  // the same bytes, for the in-memory copies
};

struct BenchImages {
    std::filesystem::path dir;
    BenchImage sample;
    BenchImage expanded;
    BenchImage full_list;
};

// Writes the images; they are removed when the program ends.
const BenchImages& bench_images();

// The document's rebuild of listing `mode` on the image at `path` and its row
// texts, as the tool's listing commands and the window take them, timed.
void rebuild_document_rows(benchmark::State& state, const std::filesystem::path& path, int mode);

}  // namespace stonehaven::bench
