#pragma once

#include <QDialog>
#include <QImage>
#include <QPushButton>

namespace kvortel {

// The About box: product, version, authors and web address, with the product's emblem.
class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  void OKButtonClick() { accept(); }

  QPushButton* OKButton;
};

// The product's emblem, 64 x 64: a house with a signal wave, drawn here rather than shipped.
QImage KvortelEmblem();

}  // namespace kvortel
