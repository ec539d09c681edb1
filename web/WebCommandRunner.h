#pragma once

#include <QJsonObject>
#include <string>

#include "automation/FunctionMenu.h"
#include "station/Station.h"
#include "web/WebCommands.h"
#include "web/WebUsers.h"

namespace kvortel {

// The page's requests run as the desktop's own controls run them: the function menu of the plan
// point, its entries, the console's checksum and frame, all through the station, so that every
// front end hears what they did. What runs is journaled with the user's name; a viewer runs
// nothing; a failure is the reply's error text, never a message box.
class WebCommandRunner {
 public:
  explicit WebCommandRunner(Station& station);

  // The reply's fields (`entries`, `checksum`, `frame`; none for a run) or its `error` (UTF-8).
  QJsonObject Run(const WebCommand& command, const std::string& user, WebRole role);

 private:
  QJsonObject Menu(const WebCommand& command);
  QJsonObject RunEntry(const WebCommand& command, const std::string& user);
  QJsonObject Send(const WebCommand& command, const std::string& user);
  void Journal(const std::string& user, const std::string& what);

  Station& station_;
  FunctionMenu menu_;  // the web's own: building it leaves the window's menu alone
};

}  // namespace kvortel
