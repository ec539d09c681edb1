/*
 * Puts the plan surface on screen and turns mouse input into editor calls and popup menus. Areas
 * the surface reports as changed gather in dirty_ until a single-shot timer hands them to
 * update(), and the paint event then copies that part of the surface's image. A press goes to the
 * editor first, and its outcome decides which menu opens. The edit menu is built once and has its
 * entries shown or hidden, while the function menu is rebuilt for the press. Mouse handlers and
 * menu actions run inside guard_.
 */
#include "ui/plan/PlanView.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

MouseButton ButtonOf(Qt::MouseButton button) {
  if (button == Qt::LeftButton) return MouseButton::kLeft;
  if (button == Qt::RightButton) return MouseButton::kRight;
  return MouseButton::kOther;
}

}  // namespace

PlanView::PlanView(PlanSurface& surface, PlanEditor& editor, FunctionMenu& functionMenu,
                   Guard guard, QWidget* parent)
    : QWidget(parent),
      surface_(surface),
      editor_(editor),
      functionMenu_(functionMenu),
      guard_(std::move(guard)) {
  setFixedSize(650, 650);
  // Without tracking, Qt sends move events only while a button is held; the editor is told of
  // plain movements too.
  setMouseTracking(true);
  // A busy line changes the plan for many frames a second; the screen is refreshed at most every
  // kRepaintIntervalMs, and only where the changes were.
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setInterval(kRepaintIntervalMs);
  QObject::connect(&repaintTimer_, &QTimer::timeout, this, [this] {
    // update() only schedules a paint event, so dirty_ can be emptied at once and the next change
    // starts a fresh area.
    update(dirty_);
    dirty_ = QRect();
  });
  surface_.SetOnChanged([this](const QRect& area) {
    // The union is one bounding rectangle: changes of 10 x 10 at (0, 0) and at (600, 600) refresh
    // 610 x 610 pixels.
    dirty_ |= area & rect();
    // A running timer is left alone. Restarting it on each change would let changes less than 20
    // ms apart postpone the refresh without end.
    if (!repaintTimer_.isActive()) repaintTimer_.start();
  });

  const char* captions[7] = {"Добавить модуль", "Удалить модуль", "Свойства модуля",
                             "Добавить объект", "Удалить объект", "Свойство объекта",
                             "Переместить"};
  // Captions, actions and editItems_ share one index, which is the entry's number less one: index
  // 6 is N7, "Переместить".
  const std::function<void()> actions[7] = {
      [this] { editor_.N1Click(); }, [this] { editor_.N2Click(); }, [] {},
      [this] { editor_.N4Click(); }, [this] { editor_.N5Click(); }, [] {},
      [this] { editor_.N7Click(); }};
  for (int i = 0; i < 7; ++i) {
    editItems_[i] = popupMenu1_.addAction(QString::fromUtf8(captions[i]));
    editItems_[i]->setObjectName(QString("N%1").arg(i + 1));
    editItems_[i]->setVisible(i == 6);
    connect(editItems_[i], &QAction::triggered, this,
            [this, action = actions[i]] { guard_(action); });
  }
  popupMenu1_.setObjectName("PopupMenu1");
  popupMenu2_.setObjectName("PopupMenu2");
}

void PlanView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  // Image and widget share the same coordinates, so the intersection serves both as source and as
  // place. Whatever the image does not cover gets the window background.
  const QRect picture = area & surface_.Image().rect();
  if (picture != area) painter.fillRect(area, palette().window());
  if (!picture.isEmpty()) painter.drawImage(picture.topLeft(), surface_.Image(), picture);
}

void PlanView::FillFunctionMenu() {
  functionMenu_.BuildFunctionMenu(editor_.ClickX(), editor_.ClickY());
  // Clearing deletes the actions the menu owns and their connections with them, so entries do not
  // pile up from press to press.
  popupMenu2_.clear();
  for (const FunctionMenuEntry& entry : functionMenu_.Entries()) {
    if (entry.Caption == "-") {
      popupMenu2_.addSeparator();
      continue;
    }
    QAction* item = popupMenu2_.addAction(QString::fromStdString(Cp1251ToUtf8(entry.Caption)));
    // The tag is copied, since the entry belongs to a list that the next press rebuilds.
    connect(item, &QAction::triggered, this, [this, tag = entry.Tag] {
      guard_([this, tag] { functionMenu_.FunctionMenuItemClick(tag); });
    });
  }
}

void PlanView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The callable refers to locals and to the event, so guard_ has to run it before returning.
  guard_([&] {
    const PressOutcome outcome = editor_.Image1MouseDown(ButtonOf(event->button()), at.x(), at.y());
    if (outcome.menu == PressOutcome::Menu::kFunctions) {
      FillFunctionMenu();
      // popup() needs global coordinates, hence the cursor position instead of `at`. It returns
      // without waiting for a choice.
      if (!popupMenu2_.isEmpty()) popupMenu2_.popup(QCursor::pos());
    } else if (outcome.menu == PressOutcome::Menu::kEdit) {
      const bool visible[7] = {outcome.items.N1, outcome.items.N2, outcome.items.N3,
                               outcome.items.N4, outcome.items.N5, outcome.items.N6,
                               outcome.items.N7};
      for (int i = 0; i < 7; ++i) editItems_[i]->setVisible(visible[i]);
      popupMenu1_.popup(QCursor::pos());
    }
  });
}

void PlanView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  guard_([&] { editor_.Image1MouseMove(at.x(), at.y()); });
}

void PlanView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  guard_([&] { editor_.Image1MouseUp(ButtonOf(event->button()), at.x(), at.y()); });
}

}  // namespace kvortel
