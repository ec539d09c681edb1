#include "ui/windows/ListWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

using Rows = std::vector<std::vector<QString>>;

// Three modules (the first and third share Code 10), objects of modules 1 and 2 plus one with
// Module 0 and one above ModuleCount, functions of objects and of modules, orphans among them,
// and two functions sharing Code 105 of which the first is an orphan.
class ListWindowTest : public ::testing::Test {
 protected:
  ListWindowTest() {
    plan.ModuleCount = 3;
    plan.Modules[1] = {"\xCA\xF3\xF5\xED\xFF", 10, 0, 0, "", true, false, false};  // Кухня
    plan.Modules[2] = {"\xC7\xE0\xEB", 20, 0, 0, "", false, true, true};           // Зал
    plan.Modules[3] = {"Twin", 10, 0, 0, ""};
    plan.ObjectCount = 5;
    plan.Objects[1] = {"\xCB\xE0\xEC\xEF\xE0", 1, 3, 0, 0, "", true, false, false};  // Лампа
    plan.Objects[2] = {"Fan", 2, 4, 0, 0, "", false, true, false};
    plan.Objects[3] = {"Lost", 0, 5, 0, 0, "", false, false, true};
    plan.Objects[4] = {"Far", 4, 6, 0, 0, ""};
    plan.Objects[5] = {"Heater", 2, 3, 0, 0, ""};
    plan.FunctionCount = 8;
    plan.Functions[1] = {"\xD1\xE2\xE5\xF2", false, 1, 100, "do 3:on"};  // Свет
    plan.Functions[2] = {"Reset", true, 1, 200, "do 10:reset"};
    plan.Functions[3] = {"Spin", false, 2, 101, "do 4:spin"};
    plan.Functions[4] = {"Orphan", false, 3, 102, "do 5:on"};
    plan.Functions[5] = {"Ghost", true, 5, 103, "do 9:on"};
    plan.Functions[6] = {"Light twin", false, 1, 100, "do 3:off"};
    plan.Functions[7] = {"Stray", false, 0, 105, "do 1:stray"};
    plan.Functions[8] = {"Dup", true, 3, 105, "do 10:dup"};
    plan.ActionScriptCount = 3;
    plan.ActionScripts[1] = {"1:on # 2:on", "\xD1\xE2\xE5\xF2"};
    plan.ActionScripts[2] = {"", ""};
    plan.ActionScripts[3] = {"3:off # 4:off", "night"};
    plan.TimeScriptCount = 1;
    plan.TimeScripts[1] = {"12:00 # 1:on", "noon"};
    curObject.Name = "before";
    curFunction.Name = "before";
    window.show();
  }

  template <typename T>
  T* Find(const char* name) {
    T* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QTableWidget* Grid() { return Find<QTableWidget>("StringGrid1"); }
  QTreeWidget* Tree() { return Find<QTreeWidget>("TreeView1"); }
  QTabWidget* Pages() { return Find<QTabWidget>("PageControl1"); }
  QString Text(const char* name) {
    if (auto* edit = window.findChild<QLineEdit*>(name)) return edit->text();
    return Find<QLabel>(name)->text();
  }
  bool Shown(const char* name) { return Find<QWidget>(name)->isVisible(); }

  Rows GridCells() {
    Rows rows;
    for (int r = 0; r < Grid()->rowCount(); ++r) {
      rows.emplace_back();
      for (int c = 0; c < Grid()->columnCount(); ++c) {
        rows.back().push_back(Grid()->item(r, c) ? Grid()->item(r, c)->text() : "<none>");
      }
    }
    return rows;
  }

  std::vector<int> ColumnWidths() {
    std::vector<int> widths;
    for (int c = 0; c < Grid()->columnCount(); ++c) widths.push_back(Grid()->columnWidth(c));
    return widths;
  }

  int ImageOf(const QTreeWidgetItem* node) {
    for (int i = 0; i < 4; ++i) {
      if (node->icon(0).cacheKey() == window.ImageList1()[i].cacheKey()) return i;
    }
    return -1;
  }

  // The tree as indented lines "text [image]", in display order.
  std::vector<QString> TreeLines() {
    std::vector<QString> lines;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
      int depth = 0;
      for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
      lines.push_back(QString(depth * 2, ' ') + (*it)->text(0) +
                      QString(" [%1]").arg(ImageOf(*it)));
    }
    return lines;
  }

  std::vector<QTreeWidgetItem*> AllNodes() {
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it) nodes.push_back(*it);
    return nodes;
  }

  QTreeWidgetItem* Node(const std::vector<QString>& path) {
    QTreeWidgetItem* node = nullptr;
    for (const QString& text : path) {
      QTreeWidgetItem* next = nullptr;
      const int count = node ? node->childCount() : Tree()->topLevelItemCount();
      for (int i = 0; i < count && !next; ++i) {
        QTreeWidgetItem* child = node ? node->child(i) : Tree()->topLevelItem(i);
        if (child->text(0) == text) next = child;
      }
      if (!next) {
        ADD_FAILURE() << "no node " << text.toStdString();
        return nullptr;
      }
      node = next;
    }
    return node;
  }

  void Click(QTreeWidgetItem* node) {
    Tree()->scrollToItem(node);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {},
                      Tree()->visualItemRect(node).center());
  }

  void Press(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

  // Sixty objects with codes 101 to 160 in the object grid, scrolled to its bottom right corner.
  void ScrollThroughManyObjects() {
    plan.ObjectCount = 60;
    for (int k = 1; k <= 60; ++k) {
      plan.Objects[k] = {"Object", 1, static_cast<std::uint8_t>(100 + k), 0, 0, ""};
    }
    Pages()->setCurrentIndex(1);
    QApplication::processEvents();
    for (QScrollBar* bar : {Grid()->verticalScrollBar(), Grid()->horizontalScrollBar()}) {
      bar->setValue(bar->maximum());
    }
    QApplication::processEvents();
    // Other rows and columns than the first now lie along the grid's top and left edges.
    ASSERT_GT(Grid()->rowAt(1), 1);
    ASSERT_GT(Grid()->columnAt(1), 0);
  }

  // The text the user sees at a point of the grid's viewport: that of the cell under the point in
  // the topmost view of the grid's cells there.
  QString ShownAt(QPoint inViewport) {
    const QPoint inGrid = Grid()->viewport()->mapTo(Grid(), inViewport);
    QWidget* top = Grid()->childAt(inGrid);
    auto* view = top ? qobject_cast<QAbstractItemView*>(top->parentWidget()) : nullptr;
    if (view == nullptr || view->model() != Grid()->model()) return "<no cell>";
    return view->indexAt(top->mapFrom(Grid(), inGrid)).data().toString();
  }

  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  TObject_ curObject;
  TFunction_ curFunction;
  std::vector<std::string> errors;
  TForm_List window{plan, curObject, curFunction, [this](const std::function<void()>& work) {
                      try {
                        work();
                      } catch (const Error& error) {
                        errors.push_back(error.what());
                      }
                    }};
};

TEST_F(ListWindowTest, AtFirstTheTreePageIsActiveWithOnlyNameKindAndNumberShown) {
  EXPECT_EQ(window.windowTitle(), "Form_List");
  std::vector<QString> pages;
  for (int i = 0; i < Pages()->count(); ++i) pages.push_back(Pages()->tabText(i));
  EXPECT_EQ(pages, (std::vector<QString>{Tr("Модули"), Tr("Объекты"), Tr("Функции"), Tr("Дерево"),
                                         Tr("Скрипты по действию"), Tr("Скрипт по времени")}));
  EXPECT_EQ(Pages()->currentIndex(), 3);
  EXPECT_TRUE(Shown("Label1") && Shown("Edit1") && Shown("Label3") && Shown("Label4"));
  EXPECT_FALSE(Shown("Label2") || Shown("Edit2") || Shown("Label5"));
  EXPECT_EQ(Text("Label3"), Tr("Что это"));
}

// Each grid page, reached by changing the page, fills the one grid from its table: header row,
// column widths, one row per record in table order with flags as marks.
TEST_F(ListWindowTest, EachGridPageShowsItsTable) {
  struct Case {
    int page;
    int width;
    std::vector<int> widths;
    Rows cells;
  };
  const QString X = "X";
  const Case cases[] = {
      {0,
       297,
       {30, 100, 50, 50, 50},
       {{Tr("Код"), Tr("Имя"), Tr("ВКЛ"), Tr("Ошибка"), Tr("Внимание")},
        {"10", Tr("Кухня"), X, "", ""},
        {"20", Tr("Зал"), "", X, X},
        {"10", "Twin", "", "", ""}}},
      {1,
       297,
       {30, 55, 100, 50, 50, 50},
       {{Tr("Код"), Tr("Родитель"), Tr("Имя"), Tr("ВКЛ"), Tr("Ошибка"), Tr("Внимание")},
        {"3", "1", Tr("Лампа"), X, "", ""},
        {"4", "2", "Fan", "", X, ""},
        {"5", "0", "Lost", "", "", X},
        {"6", "4", "Far", "", "", ""},
        {"3", "2", "Heater", "", "", ""}}},
      {2,
       297,
       {30, 55, 100, 200},
       {{Tr("Код"), Tr("Родитель"), Tr("Имя"), Tr("Текст")},
        {"100", "O1", Tr("Свет"), "do 3:on"},
        {"200", "M1", "Reset", "do 10:reset"},
        {"101", "O2", "Spin", "do 4:spin"},
        {"102", "O3", "Orphan", "do 5:on"},
        {"103", "M5", "Ghost", "do 9:on"},
        {"100", "O1", "Light twin", "do 3:off"},
        {"105", "O0", "Stray", "do 1:stray"},
        {"105", "M3", "Dup", "do 10:dup"}}},
      {4,
       745,
       {30, 340, 340},
       {{Tr("№"), Tr("Текст"), Tr("Комментарий")},
        {"1", "1:on # 2:on", Tr("Свет")},
        {"2", "", ""},
        {"3", "3:off # 4:off", "night"}}},
      {5,
       745,
       {30, 340, 340},
       {{Tr("№"), Tr("Текст"), Tr("Комментарий")}, {"1", "12:00 # 1:on", "noon"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Pages()->setCurrentIndex(c.page);
    EXPECT_TRUE(Grid()->isVisible());
    EXPECT_EQ(Grid()->width(), c.width);
    EXPECT_EQ(ColumnWidths(), c.widths);
    EXPECT_EQ(GridCells(), c.cells);
    EXPECT_EQ(Grid()->rowHeight(1), 20);
  }
  EXPECT_TRUE(errors.empty());
}

// Scrolled to the end both ways, the grid still shows the column names along its top and the
// codes down its left, shaded, with the cells scrolled beside them.
TEST_F(ListWindowTest, TheHeaderRowAndFirstColumnStayInViewWhileTheGridScrolls) {
  ASSERT_NO_FATAL_FAILURE(ScrollThroughManyObjects());
  const int lastRow = Grid()->rowViewportPosition(60) + 1;
  const struct {
    QPoint at;  // one pixel inside a cell's top-left corner, clear of its text
    QString text;
    bool shaded;
  } cases[] = {
      {{1, 1}, Tr("Код"), true},
      {{Grid()->columnViewportPosition(5) + 1, 1}, Tr("Внимание"), true},
      {{1, lastRow}, "160", true},
      {{Grid()->columnViewportPosition(2) + 1, lastRow}, "Object", false},
  };
  const QImage shot = Grid()->grab().toImage();
  const QRgb shade = window.palette().button().color().rgb();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(ShownAt(c.at).toStdString(), c.text.toStdString());
    EXPECT_EQ(shot.pixel(Grid()->viewport()->mapTo(Grid(), c.at)) == shade, c.shaded);
  }
}

// Moving the current cell up or left past the scrolled edge brings it into view beside the fixed
// row and column, not under them.
TEST_F(ListWindowTest, TheCurrentCellComesIntoViewBesideTheFixedCells) {
  ASSERT_NO_FATAL_FAILURE(ScrollThroughManyObjects());
  const int row = Grid()->rowAt(Grid()->rowHeight(0) + 1);
  const int column = Grid()->columnAt(Grid()->columnWidth(0) + 1);
  Grid()->setCurrentCell(row, column);
  QTest::keyClick(Grid(), Qt::Key_Up);
  QTest::keyClick(Grid(), Qt::Key_Left);
  ASSERT_EQ(Grid()->currentRow(), row - 1);
  ASSERT_EQ(Grid()->currentColumn(), column - 1);
  EXPECT_GE(Grid()->rowViewportPosition(row - 1), Grid()->rowHeight(0));
  EXPECT_GE(Grid()->columnViewportPosition(column - 1), Grid()->columnWidth(0));
}

// The wheel, clicks and keys over every part of the grid (cells, header row, code column, the
// corner where they meet, the scroll bar) of a short, an empty and a long table. The wheel over
// the fixed cells scrolls the grid as over any other cell, and the fixed cells keep showing the
// header row and the codes of the rows beside them.
TEST_F(ListWindowTest, TheWheelMouseAndKeysWorkOverEveryPartOfTheGrid) {
  const struct {
    const char* name;
    int page;
    int objects;
    bool scrolls;
  } tables[] = {
      {"three modules", 0, 0, false},
      {"no objects", 1, 0, false},
      {"80 objects", 1, 80, true},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    plan.ObjectCount = table.objects;
    for (int k = 1; k <= table.objects; ++k) {
      plan.Objects[k] = {"Object", 1, static_cast<std::uint8_t>(100 + k), 0, 0, ""};
    }
    Pages()->setCurrentIndex(table.page);
    window.FillListPage();
    QScrollBar* bar = Grid()->verticalScrollBar();
    // The scroll bar shows once the grid has laid out its rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() == table.scrolls; }));

    const int below = Grid()->rowHeight(0) + 5;               // under the header row
    const int right = Grid()->columnViewportPosition(2) + 5;  // right of the code column
    // The grid's cells show the header row along the top and each row's code on its left.
    const auto expectFixedCellsInStep = [&] {
      EXPECT_EQ(ShownAt({5, 5}).toStdString(), Tr("Код").toStdString());
      EXPECT_EQ(ShownAt({right, 5}).toStdString(), Grid()->item(0, 2)->text().toStdString());
      const int row = Grid()->rowAt(below);
      if (row > 0) {
        EXPECT_EQ(ShownAt({5, below}).toStdString(), Grid()->item(row, 0)->text().toStdString());
      }
    };
    struct Part {
      const char* name;
      QWidget* widget;  // the one under the pointer
      QPoint at;
    };
    std::vector<Part> parts;
    const std::pair<const char*, QPoint> places[] = {
        {"cell", {right, below}},
        {"header row", {right, 5}},
        {"code column", {5, below}},
        {"corner", {5, 5}},
    };
    for (const auto& [name, at] : places) {
      const QPoint inGrid = Grid()->viewport()->mapTo(Grid(), at);
      QWidget* widget = Grid()->childAt(inGrid);
      ASSERT_NE(widget, nullptr) << name;
      parts.push_back({name, widget, widget->mapFrom(Grid(), inGrid)});
    }
    if (bar->isVisible()) parts.push_back({"scroll bar", bar, bar->rect().center()});

    for (const Part& part : parts) {
      SCOPED_TRACE(part.name);
      bar->setValue(0);
      QWheelEvent down(part.at, part.widget->mapToGlobal(part.at), {}, {0, -120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(part.widget, &down);
      EXPECT_EQ(bar->value() > 0, table.scrolls);
      expectFixedCellsInStep();

      QTest::mouseClick(part.widget, Qt::LeftButton, {}, part.at);
      QTest::mouseDClick(part.widget, Qt::LeftButton, {}, part.at);
      QTest::keyClick(Grid(), Qt::Key_PageDown);
      EXPECT_EQ(Grid()->findChild<QLineEdit*>(), nullptr);  // no cell opened for editing
      expectFixedCellsInStep();
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ListWindowTest, TheTreeHangsObjectsThenModuleFunctionsUnderEachModuleAndLeavesOrphansOut) {
  window.FillListPage();
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_TRUE(Tree()->isVisible());
  EXPECT_EQ(TreeLines(), (std::vector<QString>{
                             Tr("M10 (Кухня) [0]"),
                             Tr("  O3 (Лампа) [1]"),
                             Tr("    F100 (Свет) [2]"),
                             "    F100 (Light twin) [2]",
                             "  F200 (Reset) [2]",
                             Tr("M20 (Зал) [0]"),
                             "  O4 (Fan) [1]",
                             "    F101 (Spin) [2]",
                             "  O3 (Heater) [1]",
                             "M10 (Twin) [0]",
                             "  F105 (Dup) [2]",
                         }));
  for (QTreeWidgetItem* node : AllNodes())
    EXPECT_FALSE(node->isExpanded()) << node->text(0).toStdString();
}

// Every fill reads the tables anew; a grid fill empties the tree, which is rebuilt on its page.
TEST_F(ListWindowTest, ChangingThePageRefillsItFromTheCurrentTables) {
  window.FillListPage();
  Pages()->setCurrentIndex(0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  plan.Modules[3].Name = "Garage";
  plan.ModuleCount = 2;
  Pages()->setCurrentIndex(3);
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_EQ(Tree()->topLevelItemCount(), 2);
  plan.ModuleCount = 3;
  Pages()->setCurrentIndex(0);
  EXPECT_EQ(GridCells().back(), (std::vector<QString>{"10", "Garage", "", "", ""}));
}

TEST_F(ListWindowTest, EmptyTablesGiveOnlyTheHeaderRowAndAnEmptyTree) {
  *owner = Plan{};
  const int columns[] = {5, 6, 4, 0, 3, 3};
  for (int page : {0, 1, 2, 4, 5, 3}) {
    SCOPED_TRACE(page);
    Pages()->setCurrentIndex(page);
    if (page == 3) {
      EXPECT_EQ(Tree()->topLevelItemCount(), 0);
      continue;
    }
    EXPECT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Grid()->columnCount(), columns[page]);
    EXPECT_EQ(Grid()->item(0, 0)->text(), page >= 4 ? Tr("№") : Tr("Код"));
  }
}

// Clicks in a row: details of the entry first in table order with the node's Code, the owner
// line and command shown or hidden by kind, and the main window's current records filled.
TEST_F(ListWindowTest, ClickingANodeShowsTheFirstEntryWithItsCode) {
  constexpr int kUnchanged = -1;
  struct Case {
    std::vector<QString> path;
    QString kind, number, name, command, owner;
    bool ownerShown, commandShown;
    int curObject;  // position; 0 an empty record
    int curFunction;
  };
  const Case cases[] = {
      {{Tr("M10 (Кухня)"), Tr("O3 (Лампа)"), "F100 (Light twin)"},
       Tr("Функция"),
       Tr("Код 100"),
       Tr("Свет"),
       "do 3:on",
       Tr("Модуль 1 ; Объект 1"),
       true,
       true,
       1,
       1},
      {{"M10 (Twin)"},
       Tr("Модуль"),
       Tr("Код 10"),
       Tr("Кухня"),
       "",
       "",
       false,
       false,
       kUnchanged,
       kUnchanged},
      {{Tr("M20 (Зал)"), "O3 (Heater)"},
       Tr("Объект"),
       Tr("Код 3"),
       Tr("Лампа"),
       "",
       Tr("Модуль 1"),
       true,
       false,
       1,
       kUnchanged},
      {{Tr("M10 (Кухня)"), "F200 (Reset)"},
       Tr("Функция"),
       Tr("Код 200"),
       "Reset",
       "do 10:reset",
       Tr("Модуль 1"),
       true,
       true,
       kUnchanged,
       2},
      {{Tr("M20 (Зал)"), "O4 (Fan)", "F101 (Spin)"},
       Tr("Функция"),
       Tr("Код 101"),
       "Spin",
       "do 4:spin",
       Tr("Модуль 2 ; Объект 2"),
       true,
       true,
       2,
       3},
      // The first function with Code 105 belongs to no object: its owner is an empty record.
      {{"M10 (Twin)", "F105 (Dup)"},
       Tr("Функция"),
       Tr("Код 105"),
       "Stray",
       "do 1:stray",
       Tr("Модуль 0 ; Объект 0"),
       true,
       true,
       0,
       7},
  };
  window.FillListPage();
  Press("Button2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back().toStdString());
    const TObject_ objectBefore = curObject;
    const TFunction_ functionBefore = curFunction;
    Click(Node(c.path));
    EXPECT_EQ(Text("Label3"), c.kind);
    EXPECT_EQ(Text("Label4"), c.number);
    EXPECT_EQ(Text("Edit1"), c.name);
    EXPECT_EQ(Shown("Label5"), c.ownerShown);
    if (c.ownerShown) {
      EXPECT_EQ(Text("Label5"), c.owner);
    }
    EXPECT_EQ(Shown("Label2"), c.commandShown);
    EXPECT_EQ(Shown("Edit2"), c.commandShown);
    if (c.commandShown) {
      EXPECT_EQ(Text("Edit2"), c.command);
    }
    EXPECT_EQ(curObject, c.curObject == kUnchanged ? objectBefore
                         : c.curObject == 0        ? TObject_{}
                                                   : plan.Objects[c.curObject]);
    EXPECT_EQ(curFunction,
              c.curFunction == kUnchanged ? functionBefore : plan.Functions[c.curFunction]);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ListWindowTest, AClickWithNoNodeSelectedChangesNothing) {
  window.FillListPage();
  // A tree taking the focus gets a current node without selecting it.
  Tree()->setCurrentItem(Tree()->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
  window.TreeView1Click();
  EXPECT_EQ(Text("Label3"), Tr("Что это"));
  EXPECT_EQ(Text("Label4"), Tr("Номер"));
}

TEST_F(ListWindowTest, ANodeNumberThatIsNoIntegerIsReportedThroughTheGuard) {
  window.FillListPage();
  Press("Button2");
  QTreeWidgetItem* node = Node({Tr("M10 (Кухня)"), Tr("O3 (Лампа)")});
  node->setText(0, Tr("O3x (Лампа)"));
  Click(node);
  EXPECT_EQ(errors, std::vector<std::string>{"'3x' is not a valid integer value"});
  EXPECT_EQ(curObject.Name, "before");
  EXPECT_EQ(Text("Label3"), Tr("Что это"));
}

TEST_F(ListWindowTest, ExpandAndCollapseReachEveryNode) {
  window.FillListPage();
  Press("Button2");
  for (QTreeWidgetItem* node : AllNodes()) {
    if (node->childCount() > 0) {
      EXPECT_TRUE(node->isExpanded()) << node->text(0).toStdString();
    }
  }
  Press("Button1");
  for (QTreeWidgetItem* node : AllNodes())
    EXPECT_FALSE(node->isExpanded()) << node->text(0).toStdString();
}

// Closing empties the tree; the details stay until the next click, the page until it is changed.
TEST_F(ListWindowTest, CloseEmptiesTheTreeAndKeepsTheDetails) {
  window.FillListPage();
  Click(Node({"M10 (Twin)"}));
  Press("BitBtn1");
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  window.FillListPage();
  window.show();
  EXPECT_EQ(Pages()->currentIndex(), 3);
  EXPECT_EQ(Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(Text("Edit1"), Tr("Кухня"));
  EXPECT_EQ(Text("Label3"), Tr("Модуль"));
}

}  // namespace
}  // namespace kvortel
