#include "ui/windows/SettingsWindow.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QStyle>

#include "link/PortList.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y, const char* name) {
  auto* label = new QLabel(Tr(text), parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Between a label and the field beside it.
constexpr int kLabelGap = 3;

// A label on the field's left, its text ending kLabelGap pixels before the field.
QLabel* AddLabelBefore(QWidget* field, const char* text, int y, const char* name) {
  QLabel* label = AddLabel(field->parentWidget(), text, 0, y, name);
  const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
  label->move(field->x() - kLabelGap - textWidth, y);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, int x, int y, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, 249, 21);
  return edit;
}

}  // namespace

QString FileNameForScreen(const std::string& name) {
  const QString utf8 = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
  return utf8.toUtf8().toStdString() == name ? utf8 : FromCp1251(name);
}

TForm_Settings::TForm_Settings(StationLine& line, ApplyOptions applyOptions, Guard guard,
                               QWidget* parent)
    : QDialog(parent),
      line_(line),
      applyOptions_(std::move(applyOptions)),
      guard_(std::move(guard)) {
  setObjectName("Form_Settings");
  setFont(FormFont());
  setWindowTitle("Form_Settings");
  setFixedSize(429, 297);  // outer 445 x 336
  move(531, 252);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(0, 0, 425, 257);
  auto* TabSheet1 = new QWidget;
  auto* TabSheet2 = new QWidget;
  PageControl1->addTab(TabSheet1, Tr("Порт"));
  PageControl1->addTab(TabSheet2, Tr("Файлы"));
  PageControl1->setCurrentIndex(1);

  GroupBox1 = new QGroupBox(Tr("Настройка"), TabSheet1);
  GroupBox1->setObjectName("GroupBox1");
  // Wide enough for "Скорость" before the lists.
  GroupBox1->setGeometry(16, 8, 150, 97);
  cbPort = new QComboBox(GroupBox1);
  cbPort->setObjectName("cbPort");
  cbPort->setGeometry(61, 20, 81, 21);
  cbPort->setEditable(true);  // a typed device path (a pseudo-terminal, a link) opens too
  cbPort->view()->setMinimumWidth(320);  // Linux device names are long; the list may be wider
  cbBaudRate = new QComboBox(GroupBox1);
  cbBaudRate->setObjectName("cbBaudRate");
  cbBaudRate->setGeometry(61, 48, 81, 21);
  for (const int rate : kBaudRates) cbBaudRate->addItem(QString::number(rate));
  AddLabelBefore(cbPort, "Порт", 24, "Label1");
  AddLabelBefore(cbBaudRate, "Скорость", 52, "Label2");
  btnConnect = new QPushButton(Tr("ВКЛ"), GroupBox1);
  btnConnect->setObjectName("btnConnect");
  btnConnect->setGeometry(8, 72, 65, 21);
  btnDisconnect = new QPushButton(Tr("ВЫКЛ"), GroupBox1);
  btnDisconnect->setObjectName("btnDisconnect");
  btnDisconnect->setGeometry(77, 72, 65, 21);
  lblLineState = new QLabel(TabSheet1);
  lblLineState->setObjectName("lblLineState");
  lblLineState->setGeometry(16, 112, 393, 34);  // two lines: a network name may be long
  lblLineState->setWordWrap(true);
  lblLineState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ShowLineState();
  line_.AddOnStateChanged([window = QPointer<TForm_Settings>(this)](StationLine::State) {
    if (window) window->ShowLineState();
  });

  AddLabel(TabSheet2, "Файл рисунка плана:", 12, 8, "Label3");
  AddLabel(TabSheet2, "Файл модулей плана:", 10, 48, "Label4");
  AddLabel(TabSheet2, "Файл объектов плана:", 13, 88, "Label5");
  AddLabel(TabSheet2, "Файл функций плана:", 16, 128, "Label6");
  AddLabel(TabSheet2, "Файл скриптов:", 16, 168, "Label7");
  Edit1 = AddEdit(TabSheet2, 8, 24, "Edit1");
  Edit2 = AddEdit(TabSheet2, 8, 64, "Edit2");
  Edit3 = AddEdit(TabSheet2, 8, 104, "Edit3");
  Edit4 = AddEdit(TabSheet2, 8, 144, "Edit4");
  Edit5 = AddEdit(TabSheet2, 8, 184, "Edit5");
  CheckBox1 = new QCheckBox(Tr("Связи"), TabSheet2);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(312, 4, 57, 17);
  CheckBox1->setChecked(true);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(272, 272, 75, 25);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(352, 272, 75, 25);

  connect(btnConnect, &QPushButton::clicked, this,
          [this] { guard_([this] { btnConnectClick(); }); });
  connect(btnDisconnect, &QPushButton::clicked, this,
          [this] { guard_([this] { btnDisconnectClick(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TForm_Settings::Fill(const TOptions& options) {
  shown_ = options;
  cbPort->clear();
  for (const std::string& name : ListSerialPorts()) cbPort->addItem(QString::fromStdString(name));
  if (const PortSettings remembered = line_.Remembered(); !remembered.device.empty()) {
    SelectLine(remembered.device, remembered.baudRateIndex);
  } else {
    cbPort->setCurrentIndex(cbPort->count() > 0 ? 0 : -1);
    cbBaudRate->setCurrentIndex(kDefaultBaudRateIndex);
  }
  ShowLineState();  // an open line or one being reopened shows its own name and rate
  Edit1->setText(FileNameForScreen(options.file_BMP));
  Edit2->setText(FileNameForScreen(options.file_Module));
  Edit3->setText(FileNameForScreen(options.file_Object_));
  Edit4->setText(FileNameForScreen(options.file_Function_));
  Edit5->setText(FileNameForScreen(options.file_Script));
  CheckBox1->setChecked(options.communication);
}

void TForm_Settings::SelectLine(const std::string& device, int baudRateIndex) {
  cbPort->setEditText(QString::fromLocal8Bit(device.c_str()));
  cbBaudRate->setCurrentIndex(baudRateIndex);
}

void TForm_Settings::ShowLineState() {
  // A line being reopened is the operator's to stop: "ВЫКЛ" ends the attempts.
  const StationLine::State state = line_.CurrentState();
  const bool closed = state == StationLine::State::kClosed;
  btnConnect->setEnabled(closed);
  cbPort->setEnabled(closed);
  cbBaudRate->setEnabled(closed);
  btnDisconnect->setEnabled(!closed);
  if (!closed) SelectLine(line_.Device(), line_.BaudRateIndex());
  const QString device = QString::fromLocal8Bit(line_.Device().c_str());
  switch (state) {
    case StationLine::State::kClosed:
      lblLineState->setText(Tr("Порт закрыт"));
      break;
    case StationLine::State::kOpen:
      lblLineState->setText(Tr("Порт открыт: ") + device);
      break;
    case StationLine::State::kReconnecting:
      lblLineState->setText(Tr("Связь потеряна, идёт переподключение: ") + device);
      break;
  }
}

void TForm_Settings::btnConnectClick() {
  // The state shown follows the line through its observer, whatever the outcome.
  line_.Open(cbPort->currentText().toLocal8Bit().toStdString(), cbBaudRate->currentIndex());
}

void TForm_Settings::btnDisconnectClick() {
  line_.Close();
}

void TForm_Settings::BitBtn1Click() {
  // A name left as shown keeps its bytes (a CP1251 name must not turn into a "changed" UTF-8 one
  // and reload a file); a name typed anew is stored as the file system spells it.
  const auto name = [](const QLineEdit* edit, const std::string& shown) {
    return edit->text() == FileNameForScreen(shown) ? shown : edit->text().toUtf8().toStdString();
  };
  TOptions EditOptions;
  EditOptions.file_BMP = name(Edit1, shown_.file_BMP);
  EditOptions.file_Module = name(Edit2, shown_.file_Module);
  EditOptions.file_Object_ = name(Edit3, shown_.file_Object_);
  EditOptions.file_Function_ = name(Edit4, shown_.file_Function_);
  EditOptions.file_Script = name(Edit5, shown_.file_Script);
  EditOptions.communication = CheckBox1->isChecked();
  // The window closes whether or not applying succeeds; the guard shows a failure.
  accept();
  guard_([&] { applyOptions_(EditOptions); });
}

void TForm_Settings::BitBtn2Click() {
  reject();
}

}  // namespace kvortel
