#pragma once

#include <cstdio>
#include <string>

namespace kvortel {

struct ReplayOptions {
  std::string journalPath;
  std::string iniPath;  // empty: Ini.ini beside the program, as the program itself uses
  // Each script line that runs announced by a line "[<script file>:<line number>]" before the
  // lines its actions write (also when they write none).
  bool trace = false;
};

// Replays a journal through an installation's scripts, as if they had run live:
//
// - The installation loads as at start (the [Options] of the configuration, modules, objects,
//   functions, scripts), data file names relative to the current directory. No port, no window,
//   no file written, no program started.
// - Only the receiver's lines "# ADDRESS CHECKSUM SIZE TEXT" are replayed: they are the frames.
//   Every other line is what the scripts of the time did, and is left out.
// - The clock is the journal's. The time scripts run once for each second from the first
//   record's to the last record's. The live timer ticks just after a second begins, so the tick
//   of a second runs before the frames recorded within it.
// - Out goes a journal of what the scripts do, each line stamped with the time of the frame or
//   tick that caused it and escaped as the journal escapes. A frame a script sends is written as
//   "-> # ADDRESS CHECKSUM SIZE TEXT", the form of a received one. An error that ends a run is
//   written as its text, as the headless program journals it.
//
// Raises kvortel::Error (CP1251) on a journal or installation that cannot be read.
void ReplayJournal(const ReplayOptions& options, std::FILE* out);

}  // namespace kvortel
