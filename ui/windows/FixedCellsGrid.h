#pragma once

#include <QTableWidget>
#include <array>

namespace kvortel {

// A text grid whose first row and first column stay in view while the rest scrolls, like the
// fixed cells of a spreadsheet. They remain ordinary cells of the grid (row 0, column 0), so
// filling and reading the grid is unchanged: three borderless views of the same cells lie over
// the grid's edges, the first row (following the grid sideways), the first column (following
// it up and down) and the corner where they meet (never moving). Cells hold one line each.
class FixedCellsGrid final : public QTableWidget {
 public:
  explicit FixedCellsGrid(QWidget* parent = nullptr);

  // Brings the cell into view clear of the fixed row and column.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView* AddFixedView();
  void CopySizes();
  void PlaceFixedViews();
  std::array<QTableView*, 3> FixedViews() const { return {fixedRow_, fixedColumn_, fixedCorner_}; }

  QTableView* fixedRow_;
  QTableView* fixedColumn_;
  QTableView* fixedCorner_;
};

}  // namespace kvortel
