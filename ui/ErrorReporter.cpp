#include "ui/ErrorReporter.h"

#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "core/Cp1251.h"
#include "ui/ScreenText.h"

namespace kvortel {

void ErrorReporter::Run(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    Show(error.what());
  } catch (...) {
    Show("Unknown error");
  }
}

void ErrorReporter::Show(const std::string& text) {
  // Every error goes to the log pane and, through it, to the journal; a box opens unless one is
  // open already.
  log_.AppendLine(text);
  if (onReported_) onReported_(text);
  if (boxOpen_) return;
  boxOpen_ = true;
  // Shown from the event loop: the code that failed may be inside a port notification or still
  // building the window. A window already gone takes the pending box with it.
  QTimer::singleShot(0, owner_.data(), [this, text] {
    auto* box = new QMessageBox(QMessageBox::Critical, Tr("Квортель"), FromCp1251(text),
                                QMessageBox::Ok, owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("ErrorBox");
    QObject::connect(box, &QMessageBox::finished, [this] { boxOpen_ = false; });
    box->open();
  });
}

}  // namespace kvortel
