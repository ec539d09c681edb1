#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "history/HistoryReader.h"

namespace kvortel {

// "time,record,code,name,on,error,warning"
std::string HistoryCsvHeader();
// One change as a CSV line with its end ("\n"): local time with milliseconds, the record as
// "O3", its code and name then, the flags as 0/1; a field quoted where RFC 4180 needs it.
std::string HistoryCsvLine(const HistoryChange& change);

// The header and the changes of `record` (or all records) in [sinceMs, untilMs), after the
// state each had just before, written to `out` as they are read. Raises SqliteError.
void WriteHistoryCsv(HistoryReader& reader, const std::optional<HistoryRecordKey>& record,
                     std::int64_t sinceMs, std::int64_t untilMs, std::FILE* out);

}  // namespace kvortel
