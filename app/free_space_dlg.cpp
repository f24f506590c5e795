/*
 * Draws the expanded area's blocks as a grid of coloured cells and describes the one under the
 * mouse. The dialog keeps its own copy of the map and lends the view a pointer to it. The view
 * turns mouse positions into block numbers and emits them, and the dialog turns them into status
 * text; for tooltips the view asks the dialog for the wording instead. Block numbers run along one
 * bank and then on to the next, so dividing by kBlocksPerBank gives the row and the remainder
 * gives the column.
 */
#include "app/free_space_dlg.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace stonehaven {

namespace {

constexpr int kLabelWidth = 40;       // the bank's name, left of its row
constexpr int kCountWidth = 64;       // its free blocks, right of its row
constexpr int kMinimumCellWidth = 2;  // pixels, at the smallest size
constexpr int kMinimumRowHeight = 10;

QString bank_address(std::int32_t snes_address) { return QString::fromStdString(format_bank_address(snes_address)); }

QString bank_name(int bank) {
    // Two hexadecimal digits, padded with a zero; toUpper turns "$f0" into "$F0".
    return QStringLiteral("$%1").arg(kFirstExpandedBank + bank, 2, 16, QLatin1Char('0')).toUpper();
}

QWidget* legend_item(BlockState state, const QString& text, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* swatch = new QLabel(item);
    QPixmap pixmap(12, 12);
    pixmap.fill(CFreeSpaceView::colour_of(state));
    swatch->setPixmap(pixmap);
    auto* label = new QLabel(text, item);
    layout->addWidget(swatch);
    layout->addWidget(label);
    return item;
}

}  // namespace

CFreeSpaceView::CFreeSpaceView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("freeSpaceView"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would name
    // no block.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Keeps only the pointer, so the map must stay alive as long as the view can paint or be pointed
// at. A call with the same pointer still matters: it repaints after the contents have changed.
void CFreeSpaceView::set_map(const FreeSpaceMap* map) {
    map_ = map;
    update();
}

QColor CFreeSpaceView::colour_of(BlockState state) {
    switch (state) {
    case BlockState::kFree: return {0x5C, 0xB8, 0x5C};
    case BlockState::kText: return {0x33, 0x6E, 0xC8};
    case BlockState::kUsed: return {0x9A, 0x9A, 0x9A};
    }
    return Qt::black;
}

QSize CFreeSpaceView::sizeHint() const {
    return {kLabelWidth + kCountWidth + kBlocksPerBank * 3, kExpandedBankCount * 16};
}

QSize CFreeSpaceView::minimumSizeHint() const {
    return {kLabelWidth + kCountWidth + kBlocksPerBank * kMinimumCellWidth, kExpandedBankCount * kMinimumRowHeight};
}

QRectF CFreeSpaceView::grid_rect() const {
    // A widget narrower than its two side strips gets an empty grid, not a negative one: at width
    // 100, 100 - 40 - 64 is -4, held at 0.
    return QRectF(kLabelWidth, 0, std::max(0, width() - kLabelWidth - kCountWidth), height());
}

// Each edge is the exact position rounded down, and a cell's right edge uses the same formula as
// its neighbour's left, so cells at least a pixel wide meet without gaps or overlaps. With cells
// 2.5 pixels wide, column 0 spans 40 to 42 (2 pixels) and column 1 spans 42 to 45 (3 pixels).
QRect CFreeSpaceView::cell_rect(int block) const {
    const QRectF grid = grid_rect();
    const double w = grid.width() / kBlocksPerBank;
    const double h = grid.height() / kExpandedBankCount;
    const int column = block % kBlocksPerBank;
    const int row = block / kBlocksPerBank;
    const int left = static_cast<int>(std::floor(grid.left() + column * w));
    const int right = static_cast<int>(std::floor(grid.left() + (column + 1) * w));
    const int top = static_cast<int>(std::floor(row * h));
    const int bottom = static_cast<int>(std::floor((row + 1) * h));
    // On a grid with less than a pixel for each cell, the minimum of 1 keeps a cell visible, at
    // the price of overlapping its neighbour.
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

int CFreeSpaceView::block_at(QPoint point) const {
    if (map_ == nullptr || !map_->expanded) return -1;
    const QRectF grid = grid_rect();
    if (grid.width() <= 0 || grid.height() <= 0 || !grid.contains(QPointF(point))) return -1;
    const int column = static_cast<int>((point.x() - grid.left()) * kBlocksPerBank / grid.width());
    const int row = static_cast<int>(point.y() * kExpandedBankCount / grid.height());
    // QRectF::contains accepts the far edges too, where the scaling yields kBlocksPerBank or
    // kExpandedBankCount, one past the last cell.
    if (column < 0 || column >= kBlocksPerBank || row < 0 || row >= kExpandedBankCount) return -1;
    return row * kBlocksPerBank + column;
}

void CFreeSpaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (map_ == nullptr || !map_->expanded) return;
    for (int b = 0; b < kExpandedBlockCount; ++b) {
        const QRect cell = cell_rect(b);
        painter.fillRect(cell, colour_of(map_->blocks[std::size_t(b)].state));
    }
    // Thin lines between the banks, and the names and counts beside them.
    painter.setPen(palette().color(QPalette::WindowText));
    for (int bank = 0; bank < kExpandedBankCount; ++bank) {
        const QRect first = cell_rect(bank * kBlocksPerBank);
        const QRect row(0, first.top(), width(), first.height());
        painter.drawText(QRect(0, row.top(), kLabelWidth - 4, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                         bank_name(bank));
        painter.drawText(QRect(width() - kCountWidth + 4, row.top(), kCountWidth - 4, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, tr("%1 free").arg(map_->bank_free[std::size_t(bank)]));
        // Painted after the cells, over the top pixel line of the bank's row; bank 0 has no bank
        // above it to be parted from.
        if (bank > 0) {
            painter.fillRect(QRect(kLabelWidth, row.top(), static_cast<int>(grid_rect().width()), 1),
                             palette().window());
        }
    }
}

void CFreeSpaceView::mouseMoveEvent(QMouseEvent* event) {
    // Sent on every move, with -1 over the names and counts, so the status line falls back to its
    // hint there.
    Q_EMIT block_hovered(block_at(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void CFreeSpaceView::leaveEvent(QEvent* event) {
    // No move event follows once the pointer is outside, so the last block would stay named in the
    // status line.
    Q_EMIT block_hovered(-1);
    QWidget::leaveEvent(event);
}

bool CFreeSpaceView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int block = block_at(help->pos());
        // The wording belongs to the dialog; in a window that is not a CFreeSpaceDlg the cast
        // gives null and no tip is shown.
        auto* dialog = qobject_cast<CFreeSpaceDlg*>(window());
        if (block >= 0 && dialog != nullptr) {
            QToolTip::showText(help->globalPos(), dialog->block_text(block), this, cell_rect(block));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

CFreeSpaceDlg::CFreeSpaceDlg(const FreeSpaceMap& map, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("freeSpaceDlg"));
    setWindowTitle(tr("Free Space Map"));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);

    legend_ = new QWidget(this);
    legend_->setObjectName(QStringLiteral("legend"));
    auto* legend_layout = new QHBoxLayout(legend_);
    legend_layout->setContentsMargins(0, 0, 0, 0);
    legend_layout->addWidget(legend_item(BlockState::kFree, tr("Free"), legend_));
    legend_layout->addWidget(legend_item(BlockState::kText, tr("Text a pointer points at"), legend_));
    legend_layout->addWidget(legend_item(BlockState::kUsed, tr("Other bytes in use"), legend_));
    legend_layout->addStretch();
    layout->addWidget(legend_);

    view_ = new CFreeSpaceView(this);
    layout->addWidget(view_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);

    connect(view_, &CFreeSpaceView::block_hovered, this, &CFreeSpaceDlg::show_block);
    // Comes last, since it writes to the summary, legend, view and status widgets created above.
    set_map(map);
}

void CFreeSpaceDlg::set_map(const FreeSpaceMap& map) {
    // The copy lets the caller drop its own map, and map_ keeps its address from call to call, so
    // the view's pointer stays valid.
    map_ = map;
    view_->set_map(&map_);
    const bool expanded = map_.expanded;
    legend_->setVisible(expanded);
    view_->setVisible(expanded);
    status_->setVisible(expanded);
    if (!expanded) {
        summary_->setText(tr(kNotExpandedText));
        status_->clear();
        return;
    }
    QString text =
        tr("Free: %1 of %2 blocks (%3 bytes).").arg(map_.free_blocks).arg(kExpandedBlockCount).arg(map_.free_bytes);
    text += QLatin1Char('\n');
    text += tr("In use: %1 blocks (%2 with a text a pointer points at, %3 other).")
                .arg(map_.in_use_blocks())
                .arg(map_.text_blocks)
                .arg(map_.used_blocks);
    text += QLatin1Char('\n');
    if (map_.largest_run_blocks > 0) {
        text += tr("Largest free run: %1 bytes at %2 (a text never runs across a bank).")
                    .arg(map_.largest_run_bytes())
                    .arg(bank_address(map_.largest_run_address));
    } else {
        text += tr("Largest free run: none; no block is free.");
    }
    summary_->setText(text);
    // The status may still describe a block as the old map had it; -1 puts the hint back until the
    // mouse moves again.
    show_block(-1);
}

QString CFreeSpaceDlg::block_text(int block) const {
    if (!map_.expanded || block < 0 || block >= kExpandedBlockCount) return {};
    const BlockInfo& info = map_.blocks[std::size_t(block)];
    QString text = tr("%1 (bank %2, block %3): ")
                       .arg(bank_address(block_snes_address(block)))
                       .arg(bank_name(block / kBlocksPerBank))
                       .arg(block % kBlocksPerBank);
    switch (info.state) {
    case BlockState::kFree: text += tr("free"); break;
    case BlockState::kText:
        text += tr("text of pointer-table line %1").arg(info.line);
        // The line already named counts as one of the texts: with texts at 3 this adds "and 2
        // more".
        if (info.texts > 1) text += tr(" and %1 more").arg(info.texts - 1);
        break;
    case BlockState::kUsed: text += tr("in use"); break;
    }
    return text;
}

void CFreeSpaceDlg::show_block(int block) {
    status_->setText(block < 0 ? tr("Point at a block to see its address and what it holds.") : block_text(block));
}

QString CFreeSpaceDlg::summary_text() const { return summary_->text(); }

QString CFreeSpaceDlg::status_text() const { return status_->text(); }

}  // namespace stonehaven
