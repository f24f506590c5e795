// The free-space map window: the expanded area drawn one cell per 256-byte
// block, a row per bank ($F0 at the top), free blocks, blocks holding a text
// that a TPT record points at and other used blocks in three colours, the
// summary in words above, and the block under the mouse named in the status
// line and its tooltip. It only shows a map the library built.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include "rom/free_space.h"

class QLabel;

namespace stonehaven {

// The picture of the blocks: kBlocksPerBank cells across, one row per bank,
// the bank's name on the left and its free blocks on the right.
class CFreeSpaceView : public QWidget {
    Q_OBJECT

public:
    explicit CFreeSpaceView(QWidget* parent = nullptr);

    void set_map(const FreeSpaceMap* map);
    // The block drawn at a point of the widget, or -1 outside the cells.
    int block_at(QPoint point) const;
    // The cell of a block, in widget coordinates.
    QRect cell_rect(int block) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QColor colour_of(BlockState state);

Q_SIGNALS:
    void block_hovered(int block);  // -1 when the mouse leaves the cells

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF grid_rect() const;

    const FreeSpaceMap* map_ = nullptr;
};

class CFreeSpaceDlg : public QDialog {
    Q_OBJECT

public:
    // The text shown instead of a map for an image that is not expanded.
    static constexpr const char* kNotExpandedText =
        "The ROM is not expanded, so it has no free space; expand it first: Tools > Expand ROM.";

    explicit CFreeSpaceDlg(const FreeSpaceMap& map, QWidget* parent = nullptr);

    // Shows another map (after a write, say).
    void set_map(const FreeSpaceMap& map);
    const FreeSpaceMap& map() const { return map_; }

    // "$F0:0100 (bank $F0, block 1): text of pointer-table line 12"
    QString block_text(int block) const;

    QString summary_text() const;
    QString status_text() const;
    CFreeSpaceView* view() const { return view_; }

private:
    void show_block(int block);

    FreeSpaceMap map_;
    QLabel* summary_ = nullptr;
    QWidget* legend_ = nullptr;
    CFreeSpaceView* view_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace stonehaven
