#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <array>
#include <initializer_list>
#include <string>

#include "core/Plan.h"
#include "core/Records.h"
#include "ui/ErrorGuard.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvortel {

// How a status flag shows in a grid cell: "X" when set, nothing when clear.
QString FlagMark(bool flag);

// The list window: the plan tables in a grid per page, and a tree of modules with their objects
// and functions whose click shows the chosen entry's details. It never changes the tables; a
// click on an object or function copies that record into the main window's CurObject or
// CurFunction. Every fill reads the tables as they are at that moment.
class TForm_List : public QDialog {
 public:
  TForm_List(const Plan& plan, TObject_& CurObject, TFunction_& CurFunction, Guard guard,
             QWidget* parent = nullptr);

  // Fills the active page; the main window calls it before every showing.
  void FillListPage();
  void FillModuleGrid();
  void FillObjectGrid();
  void FillFunctionGrid();
  void FillTree();
  void FillActionScriptGrid();
  void FillTimeScriptGrid();

  void PageControl1Change();
  void TreeView1Click();
  void Button1Click();
  void Button2Click();
  void BitBtn1Click();

  // The tree's pictures: 0 module, 1 object, 2 function, 3 spare.
  const std::array<QIcon, 4>& ImageList1() const { return imageList1_; }

 private:
  struct Column {
    const char* header;  // UTF-8
    int width;
  };

  void StartGrid(int width, int rowCount, std::initializer_list<Column> columns);
  void WriteRow(int row, std::initializer_list<QString> cells);
  void SetCell(int row, int column, const QString& text, bool fixed);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, char kind, int code, const std::string& name,
                           int image);
  TObject_ ObjectAt(int position) const;
  static void SetVisible(std::initializer_list<QWidget*> widgets, bool visible);

  const Plan& plan_;
  TObject_& curObject_;
  TFunction_& curFunction_;
  Guard guard_;
  std::array<QIcon, 4> imageList1_;

  QTabWidget* PageControl1 = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
};

}  // namespace kvortel
