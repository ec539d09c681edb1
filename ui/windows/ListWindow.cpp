/*
 * Shows the plan's tables in one window: five flat grids, and a tree of modules, objects and
 * functions with detail fields beside it. A page change leads to FillListPage, which rebuilds the
 * current page from plan_. The single grid lies over the pages, so grid pages show it through
 * StartGrid and FillTree hides it. A click on a node reads kind and Code back from the node's
 * text, looks the record up and copies objects and functions into the caller's curObject_ and
 * curFunction_. The constructor fills nothing, so FillListPage has to run before the window has
 * content.
 */
#include "ui/windows/ListWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdint>

#include "core/PlanLookup.h"
#include "core/TextToInt.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"
#include "ui/windows/FixedCellsGrid.h"

namespace kvortel {
namespace {

// Has to match the place of "Дерево" in the constructor's page list and the case for it in
// FillListPage.
constexpr int kTreePage = 3;
// The module columns add up to 30 + 100 + 3 * 50 = 280 pixels and fit this width; the object
// columns (335) and function columns (385) scroll sideways.
constexpr int kNarrowGrid = 297;
// Room for the script columns: 30 + 340 + 340 = 710 pixels.
constexpr int kWideGrid = 745;
constexpr int kGridHeight = 433;

// The values index imageList1_, so they must agree with the order in which DrawImageList fills its
// array.
enum Image { kModuleImage = 0, kObjectImage = 1, kFunctionImage = 2, kSpareImage = 3 };

// The four 16 x 16 tree pictures: a chip for a module, a house for an object, a lightning bolt
// for a function and a plain dot for the spare one.
std::array<QIcon, 4> DrawImageList() {
  std::array<QIcon, 4> images;
  const auto draw = [](auto paint) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content; clearing it makes the area around the picture
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    // Painting has to be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
  };
  images[kModuleImage] = draw([](QPainter& p) {
    p.setPen(QColor(0x30, 0x30, 0x30));
    // y runs over 4, 6, 8 and 10, giving four pins on either side. The body comes afterwards and
    // covers their inner ends.
    for (int y = 4; y <= 11; y += 2) {
      p.drawLine(1, y, 3, y);
      p.drawLine(12, y, 14, y);
    }
    p.setBrush(QColor(0x2F, 0x4F, 0x7F));
    p.drawRect(QRectF(3.5, 2.5, 8, 11));
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(5, 4, 2, 2));
  });
  images[kObjectImage] = draw([](QPainter& p) {
    p.setPen(QColor(0x60, 0x30, 0x10));
    p.setBrush(QColor(0xC0, 0x40, 0x30));
    p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(8, 1.5), QPointF(15, 8)}));
    p.setBrush(QColor(0xF0, 0xD8, 0x98));
    p.drawRect(QRectF(3.5, 8, 9, 6.5));
    p.setBrush(QColor(0x70, 0x48, 0x20));
    p.drawRect(QRectF(7, 10.5, 2.5, 4));
  });
  images[kFunctionImage] = draw([](QPainter& p) {
    p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
    p.setBrush(QColor(0xFF, 0xD0, 0x20));
    p.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(3, 9), QPointF(7.5, 9), QPointF(5.5, 15.5),
                             QPointF(13, 6.5), QPointF(8.5, 6.5), QPointF(11, 0.5)}));
  });
  images[kSpareImage] = draw([](QPainter& p) {
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setBrush(QColor(0xA0, 0xA0, 0xA0));
    p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
  });
  return images;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* label = new QLabel(Tr(caption), parent);
  label->setObjectName(name);
  // As wide as the edits below, so that an owner like "Модуль 12 ; Объект 34" is never cut.
  label->setGeometry(x, y, 417, 16);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, 417, 21);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* button = new QPushButton(Tr(caption), parent);
  button->setObjectName(name);
  button->setGeometry(x, y, 75, 25);
  // Enter in an edit must not press a button.
  button->setAutoDefault(false);
  return button;
}

QString Decimal(int number) {
  return QString::number(number);
}

}  // namespace

QString FlagMark(bool flag) {
  return flag ? QStringLiteral("X") : QString();
}

// plan, CurObject and CurFunction are kept as references, so they must outlive the window. Clicks
// in the tree write to the last two.
TForm_List::TForm_List(const Plan& plan, TObject_& CurObject, TFunction_& CurFunction, Guard guard,
                       QWidget* parent)
    : QDialog(parent),
      plan_(plan),
      curObject_(CurObject),
      curFunction_(CurFunction),
      guard_(std::move(guard)),
      imageList1_(DrawImageList()) {
  setObjectName("Form_List");
  setFont(FormFont());
  setWindowTitle("Form_List");
  // Outer size 781 x 538 at 216, 128; the controls below are placed in the client area.
  resize(765, 499);
  move(216, 128);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(0, 0, 761, 465);
  const char* pages[6] = {
      "Модули", "Объекты", "Функции", "Дерево", "Скрипты по действию", "Скрипт по времени",
  };
  QWidget* treePage = nullptr;
  for (int i = 0; i < 6; ++i) {
    // Made without a parent because addTab() takes ownership of the page.
    auto* page = new QWidget;
    PageControl1->addTab(page, Tr(pages[i]));
    if (i == kTreePage) treePage = page;
  }
  // Done before currentChanged is connected, so choosing the start page does not trigger a fill.
  PageControl1->setCurrentIndex(kTreePage);

  TreeView1 = new QTreeWidget(treePage);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setGeometry(4, 0, 305, kGridHeight);
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  TreeView1->setIndentation(19);
  TreeView1->setIconSize(QSize(16, 16));
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);

  Label1 = MakeLabel(treePage, "Label1", "Имя", 328, 8);
  Edit1 = MakeEdit(treePage, "Edit1", 320, 24);
  Label2 = MakeLabel(treePage, "Label2", "Команда", 328, 48);
  Edit2 = MakeEdit(treePage, "Edit2", 320, 64);
  Label3 = MakeLabel(treePage, "Label3", "Что это", 328, 96);
  Label4 = MakeLabel(treePage, "Label4", "Номер", 328, 112);
  Label5 = MakeLabel(treePage, "Label5", "Родитель", 328, 128);
  // These describe a function or an owner and stay hidden until a click on a node of a fitting
  // kind shows them.
  SetVisible({Label2, Edit2, Label5}, false);
  Button1 = MakeButton(treePage, "Button1", "Свернуть", 320, 376);
  Button2 = MakeButton(treePage, "Button2", "Развернуть", 320, 400);

  BitBtn1 = MakeButton(this, "BitBtn1", "Закрыть", 688, 472);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  // The grid belongs to the window, not to a page: one grid serves every grid page, lying over it.
  // Its header row and first column stay in view while it scrolls.
  StringGrid1 = new FixedCellsGrid(this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setGeometry(8, 24, kWideGrid, kGridHeight);
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  // A minimum of 1 lets the 30-pixel columns, and the 20-pixel rows below, stand even where the
  // style prefers a larger minimum.
  StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
  StringGrid1->horizontalHeader()->setDefaultSectionSize(30);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setDefaultSectionSize(20);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The grid and PageControl1 are siblings in the same place; beneath it, the grid would be hidden
  // by the empty page.
  StringGrid1->raise();

  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { guard_([this] { PageControl1Change(); }); });
  connect(TreeView1, &QTreeWidget::itemClicked, this,
          [this] { guard_([this] { TreeView1Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { guard_([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { guard_([this] { Button2Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guard_([this] { BitBtn1Click(); }); });
}

// The case numbers are tab positions and follow the order of the constructor's page list. With no
// current page the index is -1, and the contents stay as they are.
void TForm_List::FillListPage() {
  switch (PageControl1->currentIndex()) {
    case 0:
      FillModuleGrid();
      break;
    case 1:
      FillObjectGrid();
      break;
    case 2:
      FillFunctionGrid();
      break;
    case 3:
      FillTree();
      break;
    case 4:
      FillActionScriptGrid();
      break;
    case 5:
      FillTimeScriptGrid();
      break;
    default:
      break;
  }
}

// Readies the shared grid for one table: shows it, drops the old cells, sets the new size and
// writes the header. The Fill...Grid methods call it before WriteRow, because the rows and columns
// must exist before cells go in.
void TForm_List::StartGrid(int width, int rowCount, std::initializer_list<Column> columns) {
  StringGrid1->show();
  StringGrid1->resize(width, kGridHeight);
  // Leaving the tree page drops its nodes; FillTree builds them again on return.
  TreeView1->clear();
  StringGrid1->clear();
  // Row 0 is the header, so the record at position k lands in row k: 3 modules need 4 rows.
  StringGrid1->setRowCount(rowCount + 1);
  StringGrid1->setColumnCount(static_cast<int>(columns.size()));
  int column = 0;
  for (const Column& c : columns) {
    StringGrid1->setColumnWidth(column, c.width);
    SetCell(0, column, Tr(c.header), true);
    ++column;
  }
  // The grid is shared, so it would otherwise keep the scroll position of the page shown before.
  StringGrid1->scrollToTop();
}

// The cells must come in the order of the columns given to StartGrid, as they are matched by
// position alone. The first one becomes a fixed cell.
void TForm_List::WriteRow(int row, std::initializer_list<QString> cells) {
  int column = 0;
  for (const QString& text : cells) {
    SetCell(row, column, text, column == 0);
    ++column;
  }
}

// The header row and the first column look and behave like fixed cells: shaded, not selectable.
// The column widths are fixed and narrow, so each cell offers its whole text as a tooltip.
void TForm_List::SetCell(int row, int column, const QString& text, bool fixed) {
  auto* cell = new QTableWidgetItem(text);
  cell->setToolTip(text);
  if (fixed) {
    cell->setFlags(Qt::ItemIsEnabled);
    cell->setBackground(palette().button());
  } else {
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  // The grid takes ownership of the item and deletes the one it replaces.
  StringGrid1->setItem(row, column, cell);
}

void TForm_List::FillModuleGrid() {
  StartGrid(kNarrowGrid, plan_.ModuleCount,
            {{"Код", 30}, {"Имя", 100}, {"ВКЛ", 50}, {"Ошибка", 50}, {"Внимание", 50}});
  for (int k = 1; k <= plan_.ModuleCount; ++k) {
    const TModule& m = plan_.Modules[k];
    WriteRow(k, {Decimal(m.Code), FromCp1251(m.Name), FlagMark(m.On), FlagMark(m.Error),
                 FlagMark(m.Warning)});
  }
}

// "Родитель" shows o.Module, which is the module's position in its table, as FillTree's comparison
// shows, and not its Code. The two numbers may differ.
void TForm_List::FillObjectGrid() {
  StartGrid(
      kNarrowGrid, plan_.ObjectCount,
      {{"Код", 30}, {"Родитель", 55}, {"Имя", 100}, {"ВКЛ", 50}, {"Ошибка", 50}, {"Внимание", 50}});
  for (int k = 1; k <= plan_.ObjectCount; ++k) {
    const TObject_& o = plan_.Objects[k];
    WriteRow(k, {Decimal(o.Code), Decimal(o.Module), FromCp1251(o.Name), FlagMark(o.On),
                 FlagMark(o.Error), FlagMark(o.Warning)});
  }
}

void TForm_List::FillFunctionGrid() {
  StartGrid(kNarrowGrid, plan_.FunctionCount,
            {{"Код", 30}, {"Родитель", 55}, {"Имя", 100}, {"Текст", 200}});
  for (int k = 1; k <= plan_.FunctionCount; ++k) {
    const TFunction_& f = plan_.Functions[k];
    // Parent alone is ambiguous, so the letter tells which table it points into: "M3" is the
    // module at position 3, "O3" the object at position 3.
    const QString owner =
        (f.IsModule ? QStringLiteral("M") : QStringLiteral("O")) + Decimal(f.Parent);
    WriteRow(k, {Decimal(f.Code), owner, FromCp1251(f.Name), FromCp1251(f.Command)});
  }
}

// Scripts are numbered by their position in the table, which is also their grid row.
void TForm_List::FillActionScriptGrid() {
  StartGrid(kWideGrid, plan_.ActionScriptCount, {{"№", 30}, {"Текст", 340}, {"Комментарий", 340}});
  for (int k = 1; k <= plan_.ActionScriptCount; ++k) {
    const TScript& s = plan_.ActionScripts[k];
    WriteRow(k, {Decimal(k), FromCp1251(s.Text), FromCp1251(s.Comment)});
  }
}

void TForm_List::FillTimeScriptGrid() {
  StartGrid(kWideGrid, plan_.TimeScriptCount, {{"№", 30}, {"Текст", 340}, {"Комментарий", 340}});
  for (int k = 1; k <= plan_.TimeScriptCount; ++k) {
    const TScript& s = plan_.TimeScripts[k];
    WriteRow(k, {Decimal(k), FromCp1251(s.Text), FromCp1251(s.Comment)});
  }
}

QTreeWidgetItem* TForm_List::AddNode(QTreeWidgetItem* parent, char kind, int code,
                                     const std::string& name, int image) {
  auto* node = new QTreeWidgetItem;
  // Gives texts like "O12 (name)". TreeView1Click takes them apart again, so the letter in front,
  // the number right after it and the space behind the number must stay.
  node->setText(0, QChar(kind) + Decimal(code) + " (" + FromCp1251(name) + ")");
  node->setIcon(0, imageList1_[image]);
  if (parent != nullptr) {
    parent->addChild(node);
  } else {
    // Without a parent the node becomes a top-level one. Either way the tree now owns it, and the
    // returned pointer is good until the tree is next cleared.
    TreeView1->addTopLevelItem(node);
  }
  return node;
}

// Objects hang under their module and functions under their owner by position in the tables,
// so records whose owner position is not listed appear nowhere.
void TForm_List::FillTree() {
  // The grid lies over the tree page and would cover the tree.
  StringGrid1->hide();
  TreeView1->show();
  TreeView1->clear();
  for (int m = 1; m <= plan_.ModuleCount; ++m) {
    const TModule& module = plan_.Modules[m];
    QTreeWidgetItem* moduleNode = AddNode(nullptr, 'M', module.Code, module.Name, kModuleImage);
    for (int o = 1; o <= plan_.ObjectCount; ++o) {
      const TObject_& object = plan_.Objects[o];
      // Compares with the loop position, not with module.Code: an object whose Module is 2 hangs
      // under the second module even if that module's Code is 7.
      if (object.Module != m) continue;
      QTreeWidgetItem* objectNode =
          AddNode(moduleNode, 'O', object.Code, object.Name, kObjectImage);
      for (int f = 1; f <= plan_.FunctionCount; ++f) {
        const TFunction_& function = plan_.Functions[f];
        // Without the IsModule test, a function owned by module 3 would also appear under object
        // 3, since Parent counts positions in both tables.
        if (function.IsModule || function.Parent != o) continue;
        AddNode(objectNode, 'F', function.Code, function.Name, kFunctionImage);
      }
    }
    // The module's own functions come after its objects, so they stand last among its children.
    for (int f = 1; f <= plan_.FunctionCount; ++f) {
      const TFunction_& function = plan_.Functions[f];
      if (!function.IsModule || function.Parent != m) continue;
      AddNode(moduleNode, 'F', function.Code, function.Name, kFunctionImage);
    }
  }
}

// The object at a position of the table; outside the listed ones an empty record.
TObject_ TForm_List::ObjectAt(int position) const {
  // Positions start at 1, so 0 counts as outside. The record is returned by value, and changing
  // the result leaves the plan alone.
  if (position < 1 || position > plan_.ObjectCount) return {};
  return plan_.Objects[position];
}

void TForm_List::SetVisible(std::initializer_list<QWidget*> widgets, bool visible) {
  for (QWidget* widget : widgets) widget->setVisible(visible);
}

// A node's text is its kind letter, its Code, a space and then its name; the entry is looked up
// again by that Code, so of records sharing a Code the first in table order is shown.
void TForm_List::TreeView1Click() {
  const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
  if (selected.isEmpty()) return;
  const QString text = selected.first()->text(0);
  const QChar kind = text.isEmpty() ? QChar() : text.front();
  const qsizetype space = text.indexOf(' ');
  // For "M12 (name)" the space is at index 3, so two characters from index 1 give "12". Without a
  // space, the length -1 takes the rest of the text.
  const QString number = text.mid(1, space < 1 ? -1 : space - 1);
  Label4->setText(Tr("Код ") + number);
  // A number that cannot be converted to Cp1251 is passed on as "?".
  const std::int32_t n = TextToInt(ToCp1251(number).value_or("?"));

  if (kind == 'M') {
    Label3->setText(Tr("Модуль"));
    SetVisible({Edit2, Label2, Label5}, false);
    // A Code that is not found gives an empty record instead of an error. Clicking a module leaves
    // curObject_ and curFunction_ unchanged.
    Edit1->setText(
        FromCp1251(FindModule(plan_, static_cast<std::uint8_t>(n)).value_or(TModule{}).Name));
  } else if (kind == 'O') {
    Label3->setText(Tr("Объект"));
    SetVisible({Edit2, Label2}, false);
    Label5->show();
    // Assigning through the reference replaces the caller's current object, with an empty record
    // if the Code is not found. Modules and objects are looked up by an 8-bit Code, functions by a
    // 16-bit one.
    curObject_ = FindObject(plan_, static_cast<std::uint8_t>(n)).value_or(TObject_{});
    Edit1->setText(FromCp1251(curObject_.Name));
    Label5->setText(Tr("Модуль ") + Decimal(curObject_.Module));
  } else if (kind == 'F') {
    Label3->setText(Tr("Функция"));
    SetVisible({Edit2, Label2, Label5}, true);
    curFunction_ = FindFunction(plan_, static_cast<std::uint16_t>(n)).value_or(TFunction_{});
    Edit1->setText(FromCp1251(curFunction_.Name));
    Edit2->setText(FromCp1251(curFunction_.Command));
    // For a function owned by a module the caller's current object stays as it was; for one owned
    // by an object it changes along with the function.
    if (curFunction_.IsModule) {
      Label5->setText(Tr("Модуль ") + Decimal(curFunction_.Parent));
    } else {
      // The owner is the object at position Parent, the same one the tree hangs the function under.
      curObject_ = ObjectAt(curFunction_.Parent);
      // Both numbers are table positions: with Parent 4, and Module 2 in the object at position 4,
      // the label reads "Модуль 2 ; Объект 4".
      Label5->setText(Tr("Модуль ") + Decimal(curObject_.Module) + Tr(" ; ") + Tr("Объект ") +
                      Decimal(curFunction_.Parent));
    }
  }
}

void TForm_List::Button1Click() {
  // With updates off, the tree is repainted once at the end and not while its nodes are folding.
  TreeView1->setUpdatesEnabled(false);
  TreeView1->collapseAll();
  TreeView1->setUpdatesEnabled(true);
}

void TForm_List::Button2Click() {
  TreeView1->setUpdatesEnabled(false);
  TreeView1->expandAll();
  TreeView1->setUpdatesEnabled(true);
}

void TForm_List::BitBtn1Click() {
  // The window closes with an empty tree. Showing it again on the same page emits no
  // currentChanged, so the tree comes back only through a call to FillListPage.
  TreeView1->clear();
  close();
}

void TForm_List::PageControl1Change() {
  FillListPage();
}

}  // namespace kvortel
