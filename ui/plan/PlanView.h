#pragma once

#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "automation/FunctionMenu.h"
#include "ui/ErrorGuard.h"
#include "ui/plan/PlanEditor.h"
#include "ui/plan/PlanSurface.h"

namespace kvortel {

// The plan on screen: the drawing surface unscaled at the top-left corner of a 650 x 650 area.
// Mouse presses, movements and releases go to the editor; a left press opens the function menu,
// a right press the edit menu (`PopupMenu1`).
class PlanView : public QWidget {
 public:
  PlanView(PlanSurface& surface, PlanEditor& editor, FunctionMenu& functionMenu, Guard guard,
           QWidget* parent = nullptr);

  static constexpr int kRepaintIntervalMs = 20;

  QMenu& PopupMenu1() { return popupMenu1_; }
  QMenu& PopupMenu2() { return popupMenu2_; }
  QAction* EditMenuItem(int number) { return editItems_[number - 1]; }  // N1..N7

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FillFunctionMenu();

  PlanSurface& surface_;
  PlanEditor& editor_;
  FunctionMenu& functionMenu_;
  Guard guard_;
  QMenu popupMenu1_;
  QMenu popupMenu2_;
  QAction* editItems_[7] = {};
  QTimer repaintTimer_;
  QRect dirty_;  // changed since the last repaint
};

}  // namespace kvortel
