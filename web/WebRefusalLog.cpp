#include "web/WebRefusalLog.h"

namespace kvortel {

void WebRefusalLog::Refused(const std::string& address, const std::string& name) {
  const auto found = more_.find(address);
  if (found == more_.end() && told_ < kListed) {
    ++told_;
    more_.emplace(address, 0);
    log_("Web: sign-in refused for " + name + " from " + address);
    return;
  }
  // Beyond the listed addresses only the total matters: one place holds the rest.
  if (found != more_.end()) {
    ++found->second;
  } else if (more_.size() < 2 * kListed) {
    more_.emplace(address, 1);
  } else {
    ++more_[std::string()];
  }
}

void WebRefusalLog::Flush() {
  std::size_t otherCount = 0;
  std::size_t listed = 0;
  for (const auto& [address, count] : more_) {
    if (count == 0) continue;
    if (!address.empty() && listed < kListed) {
      ++listed;
      log_("Web: " + std::to_string(count) + " more sign-ins refused from " + address +
           " in the last minute");
      continue;
    }
    otherCount += count;
  }
  if (otherCount > 0) {
    log_("Web: " + std::to_string(otherCount) + " more sign-ins refused from other addresses" +
         " in the last minute");
  }
  more_.clear();
  told_ = 0;
}

}  // namespace kvortel
