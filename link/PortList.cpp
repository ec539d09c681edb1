/*
 * Merges two sources of port names into one sorted list. The by-id links are not resolved, so one
 * adapter can appear under both its names.
 */
#include "link/PortList.h"

#include <QSerialPortInfo>
#include <QString>
#include <algorithm>
#include <filesystem>

namespace kvortel {

std::vector<std::string> ListSerialPorts() {
  std::vector<QString> names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    names.push_back(info.systemLocation());
  }
  // With an error code, a missing directory gives an empty range instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/serial/by-id", error)) {
    names.push_back(QString::fromStdString(entry.path().string()));
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  // Compares exactly, unlike the sort: names differing only in case both stay.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::vector<std::string> result;
  for (const QString& name : names) result.push_back(name.toLocal8Bit().toStdString());
  return result;
}

}  // namespace kvortel
