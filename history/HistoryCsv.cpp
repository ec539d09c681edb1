/*
 * Turns history changes into CSV text: each change the reader hands over becomes one line and goes
 * straight to the output, so the lines are not gathered in memory first.
 */
#include "history/HistoryCsv.h"

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"

namespace kvortel {
namespace {

// A field with a comma, a quote or a line break is wrapped in quotes and its own quotes are
// doubled: a"b becomes "a""b". Any other field goes in unchanged.
void AppendField(std::string& line, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void AppendFlag(std::string& line, int flags, int flag) {
  line += ',';
  line += (flags & flag) != 0 ? '1' : '0';
}

}  // namespace

std::string HistoryCsvHeader() {
  return "time,record,code,name,on,error,warning\n";
}

std::string HistoryCsvLine(const HistoryChange& change) {
  std::string line = FormatHistoryTime(change.timeMs);
  line += ',';
  line += HistoryRecordKeyText({change.record.kind, change.record.position});
  line += ',';
  line += std::to_string(change.record.code);
  line += ',';
  // The name is free text, so it alone goes through the quoting.
  AppendField(line, change.record.name);
  AppendFlag(line, change.flags, history_schema::kOn);
  AppendFlag(line, change.flags, history_schema::kError);
  AppendFlag(line, change.flags, history_schema::kWarning);
  line += '\n';
  return line;
}

void WriteHistoryCsv(HistoryReader& reader, const std::optional<HistoryRecordKey>& record,
                     std::int64_t sinceMs, std::int64_t untilMs, std::FILE* out) {
  std::fputs(HistoryCsvHeader().c_str(), out);
  reader.Changes(record, sinceMs, untilMs, [out](const HistoryChange& change) {
    std::fputs(HistoryCsvLine(change).c_str(), out);
  });
}

}  // namespace kvortel
