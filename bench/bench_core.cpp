// The library's operations on the sample images, each beside its floor: the same
// work where the file access is taken away (an in-memory copy of the image
// behind the same stdio calls) or, for measure_text, one plain pass over the
// text, and for pack_text, measure_text over the same text. Names:
// "<operation>" and "<operation> | floor".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "codec/codec_state.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "rom/entry_edit.h"
#include "rom/entry_table.h"
#include "rom/listing_dump.h"
#include "rom/rom_file.h"

namespace stonehaven::bench {

namespace {

struct Listing {
    CodecState codec;
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    std::vector<std::string> rows;
};

// What the editor does when it (re)builds a listing: the dictionary, the entry
// table, then every row decoded once more as its list text.
void rebuild(std::FILE* file, int mode, Listing& listing) {
    load_text_dictionary(file, listing.codec.dictionary);
    build_entry_table(file, mode, *listing.table, listing.codec);
    // Each row is kept as a string of its own length, as the window keeps it.
    listing.rows.clear();
    for (std::int32_t i = 0; i < listing.table->entry_count; ++i) {
        const std::string row = entry_row_text(file, (*listing.table)[i], listing.codec);
        listing.rows.push_back(row);
    }
}

const BenchImage& image_for(int mode) {
    return mode == kListingExpanded ? bench_images().expanded : bench_images().sample;
}

// The stream of an operation: the image's file, or an in-memory copy.
struct Stream {
    std::vector<std::uint8_t> copy;
    RomHandle handle;
    Stream(const BenchImage& image, bool in_memory)
        : handle(in_memory ? open_memory(image, copy) : open_file(image)) {
        if (!handle) std::abort();
    }
    std::FILE* get() const { return handle.get(); }
};

void rebuild_listing(benchmark::State& state, int mode, bool in_memory) {
    Stream rom(image_for(mode), in_memory);
    Listing listing;
    for (auto _ : state) {
        rebuild(rom.get(), mode, listing);
        benchmark::DoNotOptimize(listing.rows.data());
    }
    state.counters["rows"] = listing.table->entry_count;
}

// The dump of the raw-text listing (already built, as in the editor): one line
// of bracket text per row into a new "rawlist.txt", or into memory.
void dump_raw_listing(benchmark::State& state, bool in_memory) {
    Stream rom(bench_images().sample, in_memory);
    Listing listing;
    rebuild(rom.get(), kListingRawText, listing);
    const std::string name = (bench_images().dir / "rawlist.txt").string();
    for (auto _ : state) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = in_memory ? open_memstream(&buffer, &size) : std::fopen(name.c_str(), "w");
        if (out == nullptr || !write_listing_dump(rom.get(), *listing.table, listing.codec, out)) std::abort();
        std::fclose(out);
        std::free(buffer);
    }
}

// A search that finds nothing: every row of the raw-text listing decoded and
// looked through.
void search_raw_listing(benchmark::State& state, bool in_memory) {
    Stream rom(bench_images().sample, in_memory);
    Listing listing;
    rebuild(rom.get(), kListingRawText, listing);
    for (auto _ : state) {
        const std::int32_t row = find_next_entry(rom.get(), *listing.table, listing.codec, -1, "no such text");
        if (row != -1) std::abort();
    }
}

// A full edit box: 4000 characters of text and groups, brackets balanced.
std::string full_edit_text() {
    const std::string piece = "Welcome to Mossbrook![00 0E]Hello[1C 02 01][03 00]";
    std::string text;
    while (text.size() + piece.size() <= kEditTextCapacity - 4) text += piece;
    text.resize(kEditTextCapacity - 4, ' ');
    return text + "[02]";
}

// What every keystroke costs: measure_text over the whole edit box.
void measure_full_text(benchmark::State& state) {
    const std::string text = full_edit_text();
    for (auto _ : state) benchmark::DoNotOptimize(measure_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor: one pass that looks at every character once.
void one_pass_over_text(benchmark::State& state) {
    const std::string text = full_edit_text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::accumulate(text.begin(), text.end(), 0u, [](unsigned sum, char c) { return sum + (c == '[') + (c == ']'); }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A full edit box of the sample's own dialogue: the bracket texts of the raw
// listing's first entries, as many as fit, then spaces up to 4000 characters.
std::string dialogue_edit_text(Listing& listing) {
    Stream rom(bench_images().sample, true);
    load_text_dictionary(rom.get(), listing.codec.dictionary);
    build_entry_table(rom.get(), kListingRawText, *listing.table, listing.codec);
    std::string text;
    for (std::int32_t i = 0; i < listing.table->entry_count; ++i) {
        std::string entry;
        std::int32_t byte_count = 0;
        decode_text(rom.get(), snes_to_file_offset((*listing.table)[i].snes_address), entry, 1, 0, byte_count,
                    listing.codec);
        if (text.size() + entry.size() > kEditTextCapacity) break;
        text += entry;
    }
    text.resize(kEditTextCapacity, ' ');
    return text;
}

// What a keystroke would cost with the packed size: the sample's dictionary
// indexed and the whole edit box packed.
void pack_full_text(benchmark::State& state) {
    Listing listing;
    const std::string text = dialogue_edit_text(listing);
    for (auto _ : state) benchmark::DoNotOptimize(pack_text(text, listing.codec.dictionary).size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor: the plain encoder's measure of the same text.
void measure_dialogue_text(benchmark::State& state) {
    Listing listing;
    const std::string text = dialogue_edit_text(listing);
    for (auto _ : state) benchmark::DoNotOptimize(measure_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const char* const kModeNames[] = {"pointer", "raw-text", "expanded"};

}  // namespace

void register_core_benchmarks() {
    for (const int mode : {kListingPointerTable, kListingRawText, kListingExpanded}) {
        const std::string name = std::string("rebuild ") + kModeNames[mode] + " listing";
        benchmark::RegisterBenchmark(name.c_str(), rebuild_listing, mode, false)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + " | floor").c_str(), rebuild_listing, mode, true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("dump raw-text listing", dump_raw_listing, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dump raw-text listing | floor", dump_raw_listing, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search raw-text listing, no match", search_raw_listing, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search raw-text listing, no match | floor", search_raw_listing, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("measure_text, 4000 characters", measure_full_text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("measure_text, 4000 characters | floor", one_pass_over_text)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("pack_text, 4000 characters", pack_full_text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("pack_text, 4000 characters | floor", measure_dialogue_text)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace stonehaven::bench
