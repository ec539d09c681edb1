/*
 * Builds the main window over the station and links the two both ways. Control work goes through
 * the error guard into the station, the plan display or one of the child windows, while the
 * station's news comes back through the observer methods as redrawn markers, a new title or an
 * error message. The constructor fixes the order: observers, drawing and error handler are
 * attached first, then the journal opens, the widgets are made, the station starts, and only then
 * come the child windows and the timer. Closing runs flush, closing hook and station close; the
 * destructor detaches everything before it destroys the station.
 */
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

// Members are initialized in the order the header declares them, whatever the order here: display_
// and errors_ take parts of station_, and log_ takes Memo1, so those two must stay declared
// earlier.
TForm1::TForm1(const std::string& iniPath, const std::string& journalFile, QWidget* parent)
    : QMainWindow(parent),
      Memo1(new LogPaneWidget),
      station_(std::make_unique<Station>(iniPath, journalFile)),
      display_(std::make_unique<PlanDisplay>(station_->plan, station_->Options)),
      log_(*Memo1),
      errors_(this, station_->log) {
  Station& s = *station_;
  s.AddObserver(log_);
  s.AddObserver(*this);
  s.SetDrawing(&display_->renderer);
  s.SetErrorHandler([this](const std::string& text) { errors_.Show(text); });
  OpenJournal();
  setObjectName("Form1");
  setFont(FormFont());
  setWindowTitle(Tr("Квортель"));
  auto* client = new QWidget;
  setCentralWidget(client);
  resize(933, 666);  // outer 949 x 705

  Image1 = new PlanView(display_->surface, display_->editor, s.automation.Menu, errors_.AsGuard(),
                        client);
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
  // A QSpinBox starts with the range 0 to 99, which would bar object positions 100 to 256.
  SpinEdit1->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  SpinEdit1->setValue(1);
  Button13 = AddButton("Списки", 848, 96, 75, 41, "Button13", [this] { Button13Click(); });
  Button5 = AddButton("Warning=true", 680, 112, 75, 17, "Button5",
                      [this] { TestButton(&StatusMarkers::Button5Click); });
  Button6 = AddButton("Warning=false", 760, 112, 75, 17, "Button6",
                      [this] { TestButton(&StatusMarkers::Button6Click); });
  Button7 = AddButton("Error=true", 680, 128, 75, 17, "Button7",
                      [this] { TestButton(&StatusMarkers::Button7Click); });
  Button8 = AddButton("Error=false", 760, 128, 75, 17, "Button8",
                      [this] { TestButton(&StatusMarkers::Button8Click); });
  Button9 = AddButton("On=true", 680, 144, 75, 17, "Button9",
                      [this] { TestButton(&StatusMarkers::Button9Click); });
  Button10 = AddButton("On=false", 760, 144, 75, 17, "Button10",
                       [this] { TestButton(&StatusMarkers::Button10Click); });
  Button12 = AddButton("Настройки", 848, 144, 75, 41, "Button12", [this] { Button12Click(); });
  Button15 = AddButton("Консоль", 688, 168, 113, 25, "Button15", [this] { Button15Click(); });
  // Memo1 was made without a parent because log_ needs it before the client widget exists; from
  // here the client owns it.
  Memo1->setParent(client);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(664, 208, 257, 417);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button17 = AddButton("About", 848, 632, 75, 25, "Button17", [this] { Button17Click(); });

  QWidget* order[] = {Button2,  SpinEdit1, Button5, Button6,  Button7, Button8,  Button9, Button10,
                      Button12, Button13,  Edit5,   Button14, Memo1,   Button15, Button17};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Comes after Image1 and the other controls, since the start already moves the window and
  // reaches the plan's editor.
  FormCreate();

  // The other windows exist only after the start-up load.
  Form_Settings = new TForm_Settings(
      s.line, [this](const TOptions& options) { station_->lifecycle.ApplyOptions(options); },
      errors_.AsGuard(), this);
  // CurObject and CurFunction go in by reference, so a click in the list window changes this
  // window's own copies.
  Form_List = new TForm_List(s.plan, CurObject, CurFunction, errors_.AsGuard(), this);
  Form_Console_HEX = new TForm_Console_HEX(s.Frames(), errors_.AsGuard(), this);
  AboutBox = new TAboutBox(this);
  s.StartTimer();
}

TForm1::~TForm1() {
  // The station closes its line as it goes, and must tell nothing to what is already gone.
  station_->RemoveObserver(*this);
  station_->RemoveObserver(log_);
  station_->SetDrawing(nullptr);
  station_->SetErrorHandler(nullptr);
  // Left to the implicit order, station_ would be destroyed after errors_, log_ and display_,
  // being declared before them; the reset ends it while they still exist.
  station_.reset();
}

// Needs the central widget in place, because that becomes the button's parent and owner. The
// action is kept inside the connection and runs through errors_, so a handler may throw and have
// its failure shown.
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
    station_->Start({[this](int left, int top) { move(left, top); },
                     [this] { display_->editor.ResetMoveMode(); }});
  });
}

// Runs before the station starts, so the journal is ready for what the start logs. A failure of
// type Error is printed and shown, and construction goes on without stopping; other exceptions
// pass through.
void TForm1::OpenJournal() {
  log_.SetMaxLines(station_->ini.ReadInteger("Log", "MaxLines", LogPaneView::kDefaultMaxLines));
  try {
    station_->OpenJournal();
  } catch (const Error& error) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(error.what()).c_str());
    errors_.Show(error.what());
  }
}

bool TForm1::OpenLineAtStart(const std::string& device, int baudRateIndex) {
  try {
    station_->OpenLineAtStart(device, baudRateIndex);
  } catch (const std::exception& error) {
    // The name comes from the line, not from the argument, which need not name a port when the
    // remembered line is used.
    std::fprintf(stderr, "kvortel: %s: %s\n", station_->line.Device().c_str(),
                 Cp1251ToUtf8(error.what()).c_str());
    errors_.Show(error.what());
  }
  // The result is the port's real state, asked for after success and failure alike. False may also
  // mean that there was no remembered line to reopen, with no error shown.
  return station_->port.PortIsOpen();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FlushLog();
  if (onClosing_) errors_.Run(onClosing_);
  FormClose();
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // This test also protects the call below: setFont in the constructor can bring a change event
  // here before there is a central widget.
  if (event->type() == QEvent::WindowStateChange) {
    // Some platforms (offscreen, VNC, a desktop without a window manager) go on exposing a
    // minimized window, and the plan and the log pane would be painted for nobody many times a
    // second on a busy line. Enabling updates again repaints the whole window.
    centralWidget()->setUpdatesEnabled(!isMinimized());
  }
}

void TForm1::FormClose() {
  // The frame's corner, not the client area's, matches what move() expects at the next start;
  // geometry() would shift the window by its title bar and border.
  const QRect frame = frameGeometry();
  try {
    // Nothing thrown here may leave through Qt's event handling, and closeEvent must still reach
    // accept(), so a failed close does not keep the window open.
    station_->Close({frame.left(), frame.top(), frame.width(), frame.height()});
  } catch (const std::exception& error) {
    // The program is ending: say it where it will still be seen.
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(error.what()).c_str());
    QMessageBox::critical(nullptr, Tr("Квортель"), FromCp1251(error.what()));
  }
}

void TForm1::ModuleChanged(std::uint16_t position) {
  display_->markers.DrawModuleMarkers(position);
}

void TForm1::ObjectChanged(std::uint16_t position) {
  display_->markers.DrawObjectMarkers(position);
}

void TForm1::CaptionChanged(const std::string& cp1251) {
  setWindowTitle(FromCp1251(cp1251));
}

void TForm1::SecondPassed() {
  display_->markers.BlinkPass();
}

void TForm1::LineLost(const std::string& message) {
  errors_.Show(message);
}

// Takes the flag setter as a member pointer, so the six test buttons share one path and differ
// only in the method they pass.
void TForm1::TestButton(void (StatusMarkers::*setFlag)(int)) {
  const int position = SpinValue();
  (display_->markers.*setFlag)(position);
  // The others that show the record (the broker) hear of the change too.
  if (position >= 1 && position <= 256) {
    // The range test must precede the cast: the spin box accepts 65537, which would wrap to 1 and
    // announce the wrong object.
    station_->ObjectChanged(static_cast<std::uint16_t>(position));
  }
}

// Parses the text as it stands instead of asking value(), which would give the last accepted
// number for an emptied field. The fallback 0 lies outside 1 to 256, so TestButton announces
// nothing for it.
int TForm1::SpinValue() const {
  return TryTextToInt(SpinEdit1->cleanText().toStdString()).value_or(0);
}

// Passes only the module and object file names, read from the options at the moment of the click.
void TForm1::Button2Click() {
  SavePlan(station_->plan, station_->Options.file_Module, station_->Options.file_Object_);
}

// Filling first discards edits left from a cancelled showing, as the same dialog object is reused.
// open() returns at once, so accepted options arrive through the callback given in the
// constructor.
void TForm1::Button12Click() {
  Form_Settings->Fill(station_->Options);
  Form_Settings->open();
}

// The list window also lives on between showings, so without this fill its grid would still hold
// the earlier values.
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
  station_->Tick();
}

}  // namespace kvortel
