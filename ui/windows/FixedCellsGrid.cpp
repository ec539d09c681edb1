#include "ui/windows/FixedCellsGrid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

namespace kvortel {
namespace {

// The follower scrolls with the leader; a follower whose range was just recomputed (its cells or
// its size changed) takes the leader's position again.
void Follow(QScrollBar* leader, QScrollBar* follower) {
  QObject::connect(leader, &QScrollBar::valueChanged, follower, &QScrollBar::setValue);
  QObject::connect(follower, &QScrollBar::rangeChanged, leader,
                   [leader, follower] { follower->setValue(leader->value()); });
}

bool IsViewportOfAny(const std::array<QTableView*, 3>& views, const QObject* object) {
  return std::any_of(views.begin(), views.end(),
                     [object](const QTableView* view) { return view->viewport() == object; });
}

}  // namespace

FixedCellsGrid::FixedCellsGrid(QWidget* parent)
    : QTableWidget(parent),
      fixedRow_(AddFixedView()),
      fixedColumn_(AddFixedView()),
      fixedCorner_(AddFixedView()) {
  setWordWrap(false);
  // Up and down by whole rows. Sideways by pixels: the columns differ in width, and by whole
  // columns the one at the left edge could stay partly hidden under the fixed column, its text
  // with it.
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollMode(ScrollPerPixel);
  for (QTableView* view : FixedViews()) {
    view->setVerticalScrollMode(verticalScrollMode());
    view->setHorizontalScrollMode(horizontalScrollMode());
  }
  Follow(horizontalScrollBar(), fixedRow_->horizontalScrollBar());
  Follow(verticalScrollBar(), fixedColumn_->verticalScrollBar());

  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) {
            for (QTableView* view : FixedViews()) view->setColumnWidth(column, width);
            PlaceFixedViews();
          });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int height) {
    for (QTableView* view : FixedViews()) view->setRowHeight(row, height);
    PlaceFixedViews();
  });
  connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this,
          &FixedCellsGrid::PlaceFixedViews);
  connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
          &FixedCellsGrid::PlaceFixedViews);
  // Connected after the fixed views took the model, so that their new rows and columns exist
  // when the sizes are copied.
  connect(model(), &QAbstractItemModel::rowsInserted, this, &FixedCellsGrid::CopySizes);
  connect(model(), &QAbstractItemModel::columnsInserted, this, &FixedCellsGrid::CopySizes);
  viewport()->installEventFilter(this);
}

// The fixed cells only show: no frame, scroll bars, focus, selection or scrolling of their own.
QTableView* FixedCellsGrid::AddFixedView() {
  auto* view = new QTableView(this);
  view->setModel(model());
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->horizontalHeader()->setMinimumSectionSize(0);
  view->verticalHeader()->setMinimumSectionSize(0);
  view->setFrameShape(QFrame::NoFrame);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFocusPolicy(Qt::NoFocus);
  view->setSelectionMode(NoSelection);
  view->setEditTriggers(NoEditTriggers);
  view->setAutoScroll(false);
  view->setWordWrap(false);
  view->viewport()->installEventFilter(this);
  return view;
}

void FixedCellsGrid::CopySizes() {
  for (QTableView* view : FixedViews()) {
    for (int row = 0; row < rowCount(); ++row) view->setRowHeight(row, rowHeight(row));
    for (int column = 0; column < columnCount(); ++column) {
      view->setColumnWidth(column, columnWidth(column));
    }
  }
  PlaceFixedViews();
}

void FixedCellsGrid::PlaceFixedViews() {
  const QRect area = viewport()->geometry();
  const int width = std::min(columnWidth(0), area.width());
  const int height = std::min(rowHeight(0), area.height());
  fixedRow_->setGeometry(area.x(), area.y(), area.width(), height);
  fixedColumn_->setGeometry(area.x(), area.y(), width, area.height());
  fixedCorner_->setGeometry(area.x(), area.y(), width, height);
}

bool FixedCellsGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport()) {
    if (event->type() == QEvent::Resize) PlaceFixedViews();
  } else if (event->type() == QEvent::Wheel && IsViewportOfAny(FixedViews(), watched)) {
    // The wheel over the fixed cells scrolls the grid. Only theirs: the scroll area watches its
    // own scroll bars too, and its viewport hands the wheel on to them.
    QCoreApplication::sendEvent(viewport(), event);
    return true;
  }
  return QTableWidget::eventFilter(watched, event);
}

// Scrolled to the top or left edge, a cell would lie under the fixed row or column: scroll back
// until it clears them.
void FixedCellsGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QTableWidget::scrollTo(index, hint);
  if (!index.isValid()) return;
  QScrollBar* vertical = verticalScrollBar();
  while (index.row() > 0 && rowViewportPosition(index.row()) < rowHeight(0) &&
         vertical->value() > vertical->minimum()) {
    vertical->setValue(vertical->value() - 1);
  }
  QScrollBar* horizontal = horizontalScrollBar();
  while (index.column() > 0 && columnViewportPosition(index.column()) < columnWidth(0) &&
         horizontal->value() > horizontal->minimum()) {
    horizontal->setValue(horizontal->value() - 1);
  }
}

}  // namespace kvortel
