#include "ui/windows/MainWindow.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <cstdio>

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/PlanFiles.h"
#include "core/TextToInt.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"

namespace kvortel {

TForm1::TForm1(const std::string& iniPath, const std::string& journalFile, QWidget* parent)
    : QMainWindow(parent),
      Memo1(new LogPaneWidget),
      log_(*Memo1, journal_),
      errors_(this, log_),
      timer1_([this] { Timer1Timer(); }) {
  OpenJournal(iniPath, journalFile);
  setObjectName("Form1");
  setFont(FormFont());
  setWindowTitle(Tr("Квортель"));
  auto* client = new QWidget;
  setCentralWidget(client);
  resize(933, 666);  // outer 949 x 705

  station_ = std::make_unique<Station>(
      iniPath, log_, static_cast<WindowCaption&>(*this), errors_.AsGuard(),
      [this](const std::string& message) { errors_.Show(message); });
  Station& s = *station_;

  Image1 = new PlanView(s.surface, s.editor, s.automation.Menu, errors_.AsGuard(), client);
  Image1->setObjectName("Image1");
  Image1->move(8, 8);

  Shape1 = new QFrame(client);
  Shape1->setObjectName("Shape1");
  Shape1->setGeometry(896, 8, 17, 17);
  Shape1->setStyleSheet("background-color: #808000; border: 1px solid black;");

  Button2 = AddButton("Сохранить", 760, 8, 75, 25, "Button2", [this] { Button2Click(); });
  Edit5 = new QLineEdit(client);
  Edit5->setObjectName("Edit5");
  Edit5->setGeometry(664, 56, 169, 21);
  Button14 = AddButton("Send", 848, 56, 75, 25, "Button14", [] {});
  SpinEdit1 = new QSpinBox(client);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit1->setGeometry(704, 89, 121, 22);
  SpinEdit1->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  SpinEdit1->setValue(1);
  Button13 = AddButton("Списки", 848, 96, 75, 41, "Button13", [this] { Button13Click(); });
  Button5 = AddButton("Warning=true", 680, 112, 75, 17, "Button5",
                      [this] { station_->markers.Button5Click(SpinValue()); });
  Button6 = AddButton("Warning=false", 760, 112, 75, 17, "Button6",
                      [this] { station_->markers.Button6Click(SpinValue()); });
  Button7 = AddButton("Error=true", 680, 128, 75, 17, "Button7",
                      [this] { station_->markers.Button7Click(SpinValue()); });
  Button8 = AddButton("Error=false", 760, 128, 75, 17, "Button8",
                      [this] { station_->markers.Button8Click(SpinValue()); });
  Button9 = AddButton("On=true", 680, 144, 75, 17, "Button9",
                      [this] { station_->markers.Button9Click(SpinValue()); });
  Button10 = AddButton("On=false", 760, 144, 75, 17, "Button10",
                       [this] { station_->markers.Button10Click(SpinValue()); });
  Button12 = AddButton("Настройки", 848, 144, 75, 41, "Button12", [this] { Button12Click(); });
  Button15 = AddButton("Консоль", 688, 168, 113, 25, "Button15", [this] { Button15Click(); });
  Memo1->setParent(client);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(664, 208, 257, 417);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button17 = AddButton("About", 848, 632, 75, 25, "Button17", [this] { Button17Click(); });

  QWidget* order[] = {Button2,  SpinEdit1, Button5, Button6,  Button7, Button8,  Button9, Button10,
                      Button12, Button13,  Edit5,   Button14, Memo1,   Button15, Button17};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  FormCreate();

  // The other windows exist only after the start-up load.
  Form_Settings = new TForm_Settings(
      s.line, [this](const TOptions& options) { station_->lifecycle.ApplyOptions(options); },
      errors_.AsGuard(), this);
  Form_List = new TForm_List(s.plan, CurObject, CurFunction, errors_.AsGuard(), this);
  Form_Console_HEX = new TForm_Console_HEX(s.frameOutput, errors_.AsGuard(), this);
  AboutBox = new TAboutBox(this);
  timer1_.Start();
}

TForm1::~TForm1() {
  timer1_.Stop();
  // The port's notifications and the reconnection timer reach into the station; stop them before
  // the station goes.
  if (station_) station_->line.Shutdown();
}

QPushButton* TForm1::AddButton(const char* caption, int x, int y, int width, int height,
                               const char* name, std::function<void()> action) {
  auto* button = new QPushButton(Tr(caption), centralWidget());
  button->setObjectName(name);
  button->setGeometry(x, y, width, height);
  if (height < 20) {  // the 17-pixel test buttons: a size smaller, so that "Warning=false" fits
    button->setFont(FormFont(10));
  }
  connect(button, &QPushButton::clicked, this,
          [this, action = std::move(action)] { errors_.Run(action); });
  return button;
}

void TForm1::FormCreate() {
  errors_.Run([this] {
    station_->lifecycle.Start({[this](int left, int top) { move(left, top); },
                               [this] {
                                 station_->receiver.ResetFramePos();
                                 station_->editor.ResetMoveMode();
                               }});
  });
}

void TForm1::OpenJournal(const std::string& iniPath, const std::string& journalFile) {
  // Errors are journaled too: an unattended installation's failures stay on record.
  errors_.SetOnReported([this](const std::string& text) { journal_.Write(text); });
  // A journal that stops writing (a full disk) is one line in the pane, not a box per line.
  journal_.SetOnFailure([this](const std::string& text) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(text).c_str());
    log_.AppendLine(text);
  });
  const IniFile ini(iniPath);
  log_.SetMaxLines(ini.ReadInteger("Log", "MaxLines", LogPaneView::kDefaultMaxLines));
  const std::string file = journalFile.empty() ? ini.ReadString("Log", "File", "") : journalFile;
  if (file.empty()) return;
  try {
    journal_.Open(file);
  } catch (const Error& error) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(error.what()).c_str());
    errors_.Show(error.what());
  }
}

bool TForm1::OpenLineAtStart(const std::string& device, int baudRateIndex) {
  try {
    station_->line.OpenAtStart(device, baudRateIndex);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvortel: %s: %s\n", station_->line.Device().c_str(),
                 Cp1251ToUtf8(error.what()).c_str());
    errors_.Show(error.what());
  }
  return station_->port.PortIsOpen();
}

void TForm1::closeEvent(QCloseEvent* event) {
  log_.Flush();
  if (onClosing_) errors_.Run(onClosing_);
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  const QRect frame = frameGeometry();
  try {
    station_->lifecycle.Close({frame.left(), frame.top(), frame.width(), frame.height()},
                              [this] { station_->line.Shutdown(); });
  } catch (const std::exception& error) {
    // The program is ending: say it where it will still be seen.
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(error.what()).c_str());
    QMessageBox::critical(nullptr, Tr("Квортель"), FromCp1251(error.what()));
  }
}

void TForm1::SetCaption(const std::string& cp1251) {
  setWindowTitle(FromCp1251(cp1251));
}

int TForm1::SpinValue() const {
  return TryTextToInt(SpinEdit1->cleanText().toStdString()).value_or(0);
}

void TForm1::Button2Click() {
  SavePlan(station_->plan, station_->Options.file_Module, station_->Options.file_Object_);
}

void TForm1::Button12Click() {
  Form_Settings->Fill(station_->Options);
  Form_Settings->open();
}

void TForm1::Button13Click() {
  Form_List->FillListPage();
  Form_List->open();
}

void TForm1::Button15Click() {
  Form_Console_HEX->open();
}

void TForm1::Button17Click() {
  AboutBox->open();
}

void TForm1::Timer1Timer() {
  errors_.Run([this] { kvortel::Timer1Timer(station_->automation.Scripts, station_->markers); });
}

}  // namespace kvortel
