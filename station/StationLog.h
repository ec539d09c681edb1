#pragma once

#include <QMetaObject>
#include <functional>
#include <string>

#include "core/Journal.h"
#include "core/LogPane.h"

namespace kvortel {

// The station's log: each line goes to the front ends that show it, then to the journal, which
// writes the lines gathered once the event loop has handled the events at hand.
class StationLog final : public LogPane {
 public:
  StationLog(Journal& journal, std::function<void(const std::string&)> showLine);
  StationLog(const StationLog&) = delete;
  StationLog& operator=(const StationLog&) = delete;
  ~StationLog() override;

  void AppendLine(std::string line) override;
  // Puts the lines gathered into the journal now.
  void Flush() { journal_.Flush(); }

 private:
  Journal& journal_;
  std::function<void(const std::string&)> showLine_;
  QMetaObject::Connection flushWhenIdle_;
};

}  // namespace kvortel
