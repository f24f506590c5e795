// The free-space map window on maps the library built from sample images: the
// counts it shows are the library's, each cell names its block, the colours
// follow the block states, and an image that is not expanded gets the advice
// to expand it in place of a map.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

#include "app/free_space_dlg.h"
#include "codec/codec_state.h"
#include "rom/free_space.h"
#include "rom/rom_file.h"
#include "rom/tpt_record.h"
#include "sample/sample_image.h"

using namespace stonehaven;

namespace {

using Bytes = std::vector<std::uint8_t>;

FreeSpaceMap map_of(const Bytes& image) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("image.smc")).toStdString();
    if (!sample::write_image(path, image)) return {};
    RomImage::OpenResult opened = RomImage::open(path, ImageAccess::kRead);
    if (!opened.image) return {};
    CodecState codec;
    return build_free_space_map(*opened.image, codec);
}

void set_record_address(Bytes& image, int index, std::int32_t address) {
    const auto p = static_cast<std::size_t>(kTptFirstRecord + index * kTptRecordSize + kTptAddressField);
    const auto a = static_cast<std::uint32_t>(address);
    for (std::size_t i = 0; i < 4; ++i) image[p + i] = static_cast<std::uint8_t>((a >> (8 * i)) & 0xFF);
}

// The expanded sample with a text two records point at in blocks 0 and 1 (record 4's
// text, a line of its own, and record 9's) and bytes changed in block 300 ($F1:2C00).
Bytes fixture_image() {
    Bytes image = sample::build_sample_image(true);
    for (std::size_t i = 0; i < 300; ++i) image[0x300200 + i] = 0x51;
    set_record_address(image, 4, 0xF00000);
    set_record_address(image, 9, 0xF00000);
    image[0x300200 + 300 * 256 + 5] = 0x01;
    return image;
}

}  // namespace

class FreeSpaceDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shows_the_library_counts() {
        const FreeSpaceMap map = map_of(fixture_image());
        QCOMPARE(map.free_blocks, 4093);
        CFreeSpaceDlg dlg(map);
        const QString summary = dlg.summary_text();
        QVERIFY2(summary.contains(QStringLiteral("Free: 4093 of 4096 blocks (1047808 bytes).")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("In use: 3 blocks (2 with a text a pointer points at, 1 other).")),
                 qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("Largest free run: 65536 bytes at $F2:0000")), qPrintable(summary));
        QVERIFY(dlg.findChild<QWidget*>(QStringLiteral("legend"))->isVisibleTo(&dlg));
    }

    void names_the_block_of_each_cell_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("text");
        // Records 4 and 9 are lines 4 and 9: the records before them are all listed but record 3.
        QTest::newRow("text") << 0
                              << QStringLiteral(
                                     "$F0:0000 (bank $F0, block 0): text of pointer-table line 4 and 1 more");
        QTest::newRow("text runs on") << 1
                                      << QStringLiteral(
                                             "$F0:0100 (bank $F0, block 1): text of pointer-table line 4 and 1 more");
        QTest::newRow("free") << 2 << QStringLiteral("$F0:0200 (bank $F0, block 2): free");
        QTest::newRow("used") << 300 << QStringLiteral("$F1:2C00 (bank $F1, block 44): in use");
        QTest::newRow("last") << 4095 << QStringLiteral("$FF:FF00 (bank $FF, block 255): free");
    }
    void names_the_block_of_each_cell() {
        QFETCH(int, block);
        QFETCH(QString, text);
        CFreeSpaceDlg dlg(map_of(fixture_image()));
        dlg.resize(1000, 500);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CFreeSpaceView* view = dlg.view();
        QCOMPARE(dlg.block_text(block), text);

        // The mouse over the middle of the cell names it in the status line.
        const QPoint centre = view->cell_rect(block).center();
        QCOMPARE(view->block_at(centre), block);
        QMouseEvent move(QEvent::MouseMove, QPointF(centre), view->mapToGlobal(QPointF(centre)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QCOMPARE(dlg.status_text(), text);
    }

    void cells_take_the_colour_of_their_state() {
        CFreeSpaceDlg dlg(map_of(fixture_image()));
        dlg.resize(1100, 500);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        CFreeSpaceView* view = dlg.view();
        const QImage picture = view->grab().toImage();
        const struct {
            int block;
            BlockState state;
        } cells[] = {
            {0, BlockState::kText}, {2, BlockState::kFree}, {300, BlockState::kUsed}, {4095, BlockState::kFree}};
        for (const auto& c : cells) {
            const QPoint centre = view->cell_rect(c.block).center();
            QCOMPARE(picture.pixelColor(centre * picture.devicePixelRatio()), CFreeSpaceView::colour_of(c.state));
        }
        // Outside the cells (the bank names) there is no block.
        QCOMPARE(view->block_at(QPoint(2, 2)), -1);
    }

    void a_new_map_replaces_the_old() {
        CFreeSpaceDlg dlg(map_of(fixture_image()));
        dlg.set_map(map_of(sample::build_sample_image(true)));
        QVERIFY(dlg.summary_text().contains(QStringLiteral("Free: 4096 of 4096 blocks (1048576 bytes).")));
        QCOMPARE(dlg.block_text(0), QStringLiteral("$F0:0000 (bank $F0, block 0): free"));
    }

    // The window itself says what to do with an image that is not expanded.
    void an_image_that_is_not_expanded() {
        const FreeSpaceMap map = map_of(sample::build_sample_image(false));
        QVERIFY(!map.expanded);
        CFreeSpaceDlg dlg(map);
        dlg.show();
        QCOMPARE(dlg.summary_text(), QString::fromLatin1(CFreeSpaceDlg::kNotExpandedText));
        QVERIFY(!dlg.view()->isVisible());
        QCOMPARE(dlg.view()->block_at(QPoint(100, 10)), -1);
        QCOMPARE(dlg.block_text(0), QString());
    }
};

QTEST_MAIN(FreeSpaceDlgTest)
#include "tst_free_space_dlg.moc"
