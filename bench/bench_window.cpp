// The main window's list filled with 8000 rows (the expanded listing of an image
// whose expanded area holds 8000 strings), laid out and painted, beside its
// floor: the same listing built and its rows decoded by the document alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QString>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/editor_dlg.h"
#include "app/prompter.h"
#include "app/resource_ids.h"
#include "bench/bench_images.h"
#include "codec/codec_state.h"
#include "document/rom_document.h"
#include "rom/entry_table.h"

namespace stonehaven::bench {

namespace {

// Opens the one image it is given and answers every message box at once.
class BenchPrompter : public Prompter {
public:
    explicit BenchPrompter(QString path) : path_(std::move(path)) {}
    void message(QWidget*, const QString&, const QString&, Icon) override {}
    QString open_file_name(QWidget*, const QString&, const QString&) override { return path_; }
    int ask(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
    QString save_file_name(QWidget*, const QString&, const QString&) override { return {}; }
    void run_modal(QDialog&) override {}

private:
    QString path_;
};

// The pointer listing and then the expanded one, as the user chooses them; only
// the second is timed, with the events that lay out and paint the list.
void fill_window_list(benchmark::State& state) {
    const BenchImage& image = bench_images().full_list;
    BenchPrompter prompter(QString::fromLatin1(image.path.string()));
    CEditorDlg window(prompter);
    window.show();
    window.run_command(ids::kCmdOpen);
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        window.run_command(ids::kCmdPointerListing);
        QApplication::processEvents();
        state.ResumeTiming();
        window.run_command(ids::kCmdExpandedListing);
        QApplication::processEvents();
    }
    if (window.entry_table().entry_count != kEntryCapacity) std::abort();
    state.counters["rows"] = window.entry_table().entry_count;
}

// The floor: the same listing built and its 8000 rows decoded by the document,
// without the window.
void decode_window_rows(benchmark::State& state) {
    rebuild_document_rows(state, bench_images().full_list.path, kListingExpanded);
}

}  // namespace

void register_window_benchmarks() {
    benchmark::RegisterBenchmark("fill the window's list, 8000 rows", fill_window_list)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fill the window's list, 8000 rows | floor", decode_window_rows)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace stonehaven::bench
