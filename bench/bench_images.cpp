/*
 * Builds the images in memory, keeps each one both as a file and as bytes, and times a document
 * rebuilding a listing from a file. The first call of the accessor does the building and writing
 * inside a static's initializer, and later calls return the same object. A directory or file that
 * cannot be made ends the program with status 1.
 */
#include "bench/bench_images.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "document/rom_document.h"
#include "rom/text_ranges.h"
#include "sample/sample_image.h"

namespace stonehaven::bench {

namespace {

// 7999 strings of 131 bytes and a last one that runs past the area's bound: the
// expanded listing then has exactly 8000 rows, one short of being cut.
std::vector<std::uint8_t> full_list_image() {
    sample::ImageBuilder builder(0);
    builder.image() = sample::build_sample_image(true);
    std::int32_t at = kExpandedRange.first;
    for (int row = 1; row <= 8000; ++row) {
        const std::size_t length = row < 8000 ? 131 : 460;
        std::string text = "Row " + std::to_string(row) + ": ";
        while (text.size() < length - 1) text += "the quick brown fox jumps over the lazy dog ";
        text.resize(length - 1);
        // The row's length counts the 02 that ends it: for 131 bytes, 130 characters go at `at`
        // and the 02 at `at + 130`, so the next row starts right after it.
        builder.text(at, text).bytes(at + static_cast<std::int32_t>(length) - 1, {0x02});
        at += static_cast<std::int32_t>(length);
    }
    return builder.image();
}

BenchImage write(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    if (!sample::write_image(path.string(), bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return {path, std::move(bytes)};
}

}  // namespace

const BenchImages& bench_images() {
    static const BenchImages images = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "stonehaven-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so afterwards `pattern` holds the name of
        // the new directory.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        BenchImages made;
        made.dir = pattern;
        made.sample = write(made.dir / "sample.smc", sample::build_sample_image(false));
        made.expanded = write(made.dir / "expanded.smc", sample::build_sample_image(true));
        made.full_list = write(made.dir / "full-list.smc", full_list_image());
        std::atexit([] { std::filesystem::remove_all(bench_images().dir); });
        return made;
    }();
    return images;
}

void rebuild_document_rows(benchmark::State& state, const std::filesystem::path& path, int mode) {
    RomDocument document;
    if (!document.open(path.string(), ImageAccess::kRead).ok) std::abort();
    // Opening the image and choosing the listing stay outside the loop, so that only the rebuild
    // and the access to its rows are timed.
    document.set_listing(static_cast<Listing>(mode));
    for (auto _ : state) {
        document.rebuild();
        benchmark::DoNotOptimize(document.rows().data());
    }
    state.counters["rows"] = document.table().entry_count;
}

}  // namespace stonehaven::bench
