#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace kvortel {

// What the journal says of refused sign-ins, bounded whatever a guesser does: an address's first
// refusal of a minute is told at once with its name; the rest are counted and told as one line
// per address when the minute ends (Flush), for at most kListed addresses, the others together.
class WebRefusalLog {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr std::size_t kListed = 10;

  explicit WebRefusalLog(Log log) : log_(std::move(log)) {}

  // `name` as it may be journaled.
  void Refused(const std::string& address, const std::string& name);
  // The end of a minute: the counts told, and a new minute begun.
  void Flush();

 private:
  Log log_;
  std::map<std::string, std::size_t> more_;  // by address, refusals not yet told
  std::size_t told_ = 0;                     // addresses told at once this minute
};

}  // namespace kvortel
