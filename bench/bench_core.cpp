// The library's operations on the sample images, each beside its floor. The
// listing operations run as the document and the tool run them, on the image's
// view of its file in memory; their floor is one pass over the same entries'
// bytes held in a plain array, classifying each byte and counting, no text made
// ("| floor"). measure_text's floor is one plain pass over the text;
// pack_text's is measure_text over the same text.
// A write through the image layer is timed behind a long write history; its
// floor is the same write behind a history that only just began, so that the
// ratio is what the history's length costs.
// Names: "<operation>" and "<operation> | floor".
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "codec/codec_state.h"
#include "codec/control_codes.h"
#include "codec/text_decoder.h"
#include "codec/text_encoder.h"
#include "codec/text_packer.h"
#include "document/rom_document.h"
#include "image/output_file.h"
#include "image/rom_image.h"
#include "image/write_journal.h"
#include "platform/platform_file.h"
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
void rebuild(const ByteSource& image, int mode, Listing& listing) {
    load_text_dictionary(image, listing.codec.dictionary);
    build_entry_table(image, mode, *listing.table, listing.codec);
    // Each row is kept as a string of its own length, as the window keeps it.
    listing.rows.clear();
    for (std::int32_t i = 0; i < listing.table->entry_count; ++i) {
        listing.rows.push_back(entry_row_text(image, (*listing.table)[i], listing.codec));
    }
}

const BenchImage& image_for(int mode) {
    return mode == kListingExpanded ? bench_images().expanded : bench_images().sample;
}

std::unique_ptr<RomImage> open_image(const BenchImage& image) {
    RomImage::OpenResult opened = RomImage::open(image.path.string(), ImageAccess::kRead);
    if (!opened.image) std::abort();
    return std::move(opened.image);
}

// The document's rebuild and its rows, as the tool's listing commands take them.
void rebuild_listing(benchmark::State& state, int mode) { rebuild_document_rows(state, image_for(mode).path, mode); }

// The floor of a listing operation: the bytes of its entries in a plain array,
// walked as the decoder walks them (printable byte, dictionary reference and its
// slot byte, control code and the bytes its command covers) and counted by
// class. No text is made.
class EntryBytes {
public:
    // The entries of `table`, each from its start to its end as the decoder
    // counts it. Aborts if a walk does not end where the decoder's count does.
    EntryBytes(const BenchImage& image, const EntryTable& table, CodecState& codec) {
        build_lengths();
        // Past the end of the image every byte reads as FF; an entry stops at
        // 4006 bytes at most.
        bytes_ = image.bytes;
        bytes_.resize(bytes_.size() + kEntryByteLimit + 16, 0xFF);
        const MemoryBytes rom(image.bytes);
        for (std::int32_t i = 0; i < table.entry_count; ++i) {
            const std::int32_t offset = snes_to_file_offset(table[i].snes_address);
            const std::int32_t byte_count = entry_byte_count(rom, offset, codec);
            // A negative offset (none in the sample listings) would read as FF
            // from the end of the file.
            const std::size_t start = offset < 0 ? image.bytes.size() : static_cast<std::size_t>(offset);
            starts_.push_back(start);
            Counts counts;
            if (walk(start, counts) != byte_count) std::abort();
        }
    }

    struct Counts {
        std::int64_t printable = 0;
        std::int64_t dictionary = 0;
        std::int64_t codes = 0;
        std::int64_t covered = 0;  // bytes that commands cover after their code byte
    };

    Counts count_all() const {
        Counts counts;
        for (const std::size_t start : starts_) walk(start, counts);
        return counts;
    }

    std::int64_t entries() const { return static_cast<std::int64_t>(starts_.size()); }

private:
    static constexpr std::uint8_t kBySelector = 0xFF;

    // Command lengths by code, and by code and sub-code for 18..1F; a sub-code
    // whose row is chosen by a selector byte is marked and looked up there. A
    // byte without a row covers nothing.
    void build_lengths() {
        code_length_.fill(0);
        for (auto& family : sub_length_) family.fill(0);
        for (const ControlCodeRow& row : control_code_table()) {
            const auto length = static_cast<std::uint8_t>(row.length);
            if (row.sub_code == kNoByte) {
                code_length_[row.code] = length;
            } else if (row.sub_code == kAnyOther) {
                continue;  // "MENU" covers nothing after its code byte
            } else if (row.selector != kNoByte) {
                sub_length_[row.code - 0x18u][static_cast<std::size_t>(row.sub_code)] = kBySelector;
                selector_length_[row.code - 0x18u][static_cast<std::size_t>(row.selector)] = length;
            } else {
                sub_length_[row.code - 0x18u][static_cast<std::size_t>(row.sub_code)] = length;
            }
        }
    }

    // One entry from `at`; returns its byte count.
    std::int32_t walk(std::size_t at, Counts& counts) const {
        const std::uint8_t* const begin = bytes_.data() + at;
        const std::uint8_t* p = begin;
        while (p - begin < kEntryByteLimit) {
            const std::uint8_t b = *p++;
            if (b >= 0x50 && b <= 0xAA) {
                ++counts.printable;
            } else if (b >= 0x15 && b <= 0x17) {
                ++counts.dictionary;
                ++p;
            } else {
                ++counts.codes;
                std::uint8_t length = code_length_[b];
                if (b >= 0x18 && b <= 0x1F) {
                    length = sub_length_[b - 0x18u][p[0]];
                    if (length == kBySelector) length = selector_length_[b - 0x18u][p[1]];
                }
                counts.covered += length;
                p += length;
                if (b == 0x02) break;
            }
        }
        return static_cast<std::int32_t>(p - begin);
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> starts_;
    std::array<std::uint8_t, 256> code_length_{};
    std::array<std::array<std::uint8_t, 256>, 8> sub_length_{};
    std::array<std::array<std::uint8_t, 256>, 8> selector_length_{};
};

void count_entry_bytes(benchmark::State& state, const BenchImage& image, const EntryTable& table, CodecState& codec) {
    const EntryBytes entries(image, table, codec);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const EntryBytes::Counts counts = entries.count_all();
        benchmark::DoNotOptimize(counts);
        bytes = counts.printable + 2 * counts.dictionary + counts.codes + counts.covered;
    }
    state.counters["rows"] = static_cast<double>(entries.entries());
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The floor of a rebuild, a dump and a search: their listing's entries, once.
void listing_floor(benchmark::State& state, int mode) {
    const std::unique_ptr<RomImage> rom = open_image(image_for(mode));
    Listing listing;
    rebuild(rom->view(), mode, listing);
    count_entry_bytes(state, image_for(mode), *listing.table, listing.codec);
}

// The dump of the raw-text listing (already built, as in the editor): one line
// of bracket text per row, saved as "rawlist.txt" the way the tool and the
// editor save it (whole, beside the old file, made durable and renamed).
void dump_raw_listing(benchmark::State& state) {
    const std::unique_ptr<RomImage> rom = open_image(bench_images().sample);
    Listing listing;
    rebuild(rom->view(), kListingRawText, listing);
    const std::string name = (bench_images().dir / "rawlist.txt").string();
    for (auto _ : state) {
        const std::string dump =
            platform::text_file_bytes(listing_dump_text(rom->view(), *listing.table, listing.codec));
        if (!save_file_replacing(name, {reinterpret_cast<const std::uint8_t*>(dump.data()), dump.size()}).ok) {
            std::abort();
        }
    }
}

// A search that finds nothing: every row of the raw-text listing decoded and
// looked through.
void search_raw_listing(benchmark::State& state) {
    const std::unique_ptr<RomImage> rom = open_image(bench_images().sample);
    Listing listing;
    rebuild(rom->view(), kListingRawText, listing);
    for (auto _ : state) {
        if (find_next_entry(rom->view(), *listing.table, listing.codec, -1, "no such text") != -1) std::abort();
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
        benchmark::DoNotOptimize(std::accumulate(text.begin(), text.end(), 0u,
                                                 [](unsigned sum, char c) { return sum + (c == '[') + (c == ']'); }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A full edit box of the sample's own dialogue: the bracket texts of the raw
// listing's first entries, as many as fit, then spaces up to 4000 characters.
std::string dialogue_edit_text(Listing& listing) {
    const std::unique_ptr<RomImage> rom = open_image(bench_images().sample);
    load_text_dictionary(rom->view(), listing.codec.dictionary);
    build_entry_table(rom->view(), kListingRawText, *listing.table, listing.codec);
    std::string text;
    for (std::int32_t i = 0; i < listing.table->entry_count; ++i) {
        const std::string entry =
            decode(rom->view(), snes_to_file_offset((*listing.table)[i].snes_address), {}, listing.codec).text;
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

// A copy of the sample image whose write history holds `groups` applied writes
// of a 200-byte text each, as months of editing leave it.
std::filesystem::path image_with_history(int groups) {
    const BenchImage& sample = bench_images().sample;
    const std::filesystem::path path = bench_images().dir / ("history-" + std::to_string(groups) + ".smc");
    std::filesystem::copy_file(sample.path, path, std::filesystem::copy_options::overwrite_existing);
    std::string journal = journal_header_line(path.filename().string());
    ImageState state;
    state.size = static_cast<std::int64_t>(sample.bytes.size());
    journal += journal_state_line("state", state, "2026-01-01T00:00:00Z");
    for (int n = 1; n <= groups; ++n) {
        JournalGroup g;
        g.number = n;
        g.time = "2026-01-01T00:00:00Z";
        g.what = "apply line " + std::to_string(n) + " of the pointer table";
        g.old_size = g.new_size = state.size;
        g.ranges.push_back({0x10000 + 256 * (n % 512), Bytes(200, 0x60), Bytes(200, 0x61)});
        journal += journal_group_lines(g) + journal_mark_line("done", n) +
                   journal_state_line("state", state, "2026-01-01T00:00:00Z");
    }
    std::ofstream(journal_path_of(path.string()), std::ios::binary) << journal;
    return path;
}

// One 200-byte text written through the image layer, its journal on: the
// record, the image, the mark and the state, each made durable.
void write_behind_history(benchmark::State& state, int groups) {
    const std::filesystem::path path = image_with_history(groups);
    RomImage::OpenResult opened = RomImage::open(path.string(), ImageAccess::kWrite);
    if (!opened.image) std::abort();
    std::uint8_t fill = 0x50;
    for (auto _ : state) {
        WriteRequest request;
        request.what = "apply line 1 of the pointer table";
        request.ranges.push_back({0x20000, Bytes(200, fill)});
        fill = fill == 0x50 ? 0x51 : 0x50;
        if (!opened.image->write(request).ok) std::abort();
    }
}

const char* const kModeNames[] = {"pointer", "raw-text", "expanded"};

}  // namespace

void register_core_benchmarks() {
    for (const int mode : {kListingPointerTable, kListingRawText, kListingExpanded}) {
        const std::string name = std::string("rebuild ") + kModeNames[mode] + " listing";
        benchmark::RegisterBenchmark(name.c_str(), rebuild_listing, mode)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + " | floor").c_str(), listing_floor, mode)->Unit(benchmark::kMillisecond);
    }
    // The dump and the search decode the raw-text listing's entries once each:
    // their floor is that of the raw-text rebuild.
    benchmark::RegisterBenchmark("dump raw-text listing", dump_raw_listing)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dump raw-text listing | floor", listing_floor, kListingRawText)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search raw-text listing, no match", search_raw_listing)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search raw-text listing, no match | floor", listing_floor, kListingRawText)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("measure_text, 4000 characters", measure_full_text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("measure_text, 4000 characters | floor", one_pass_over_text)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("pack_text, 4000 characters", pack_full_text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("pack_text, 4000 characters | floor", measure_dialogue_text)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("write a text, 5000 writes in its history", write_behind_history, 5000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write a text, 5000 writes in its history | floor", write_behind_history, 0)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace stonehaven::bench
