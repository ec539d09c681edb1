#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvortel {

struct Plan;

// The journal's local time of an event in a replay: its second on the day count of
// JournalRecord::second, and the millisecond.
struct ReplayTime {
  std::int64_t second = 0;
  int millisecond = 0;
};

// What a replay tells beside its output, for a program that keeps what the scripts did (the
// history's import). Every call comes with the journal's time of the frame or tick that caused it.
class ReplayListener {
 public:
  virtual ~ReplayListener() = default;
  // A start line: the plan is as loaded again.
  virtual void Started(ReplayTime /*time*/, const Plan& /*plan*/) {}
  virtual void FrameReplayed(ReplayTime /*time*/) {}
  virtual void FrameSent(ReplayTime /*time*/) {}
  // The scripts of a frame or a tick ended with an error.
  virtual void ScriptsFailed(ReplayTime /*time*/) {}
  // A record's markers would be drawn again: its flags may have changed. Kind 'M' or 'O'.
  virtual void RecordChanged(ReplayTime /*time*/, const Plan& /*plan*/, char /*kind*/,
                             std::uint16_t /*position*/) {}
};

struct ReplayOptions {
  std::string journalPath;
  std::string iniPath;  // empty: Ini.ini beside the program, as the program itself uses
  // Each script line that runs announced by a line "[<script file>:<line number>]" before the
  // lines its actions write (also when they write none).
  bool trace = false;
  // Where warnings about the journal go ("<file>:<line>: warning: <reason>", UTF-8).
  std::FILE* warnings = stderr;
  ReplayListener* listener = nullptr;
};

// Replays a journal through an installation's scripts, as if they had run live:
//
// - The installation loads as at start (the [Options] of the configuration, modules, objects,
//   functions, scripts), data file names relative to the current directory. No port, no window,
//   no file written, no program started.
// - The journal is read as it is replayed, one line at a time, so memory does not grow with it.
//   A damaged line ends the replay there, after the output of the lines before it.
// - Only the receiver's lines "# ADDRESS CHECKSUM SIZE TEXT" are replayed: they are the frames.
//   Every other line is what the scripts of the time did, and is left out.
// - The clock is the journal's. The time scripts run once for each second from the first
//   record's to the last record's. The live timer ticks just after a second begins, so a
//   second's tick runs before its frames, except for frames in the first milliseconds of the
//   second that the journal shows came first: a frame stamped less than kEarlyFrameMs into its
//   second, with no line of that second before it stamped after the timer's margin (which the
//   tick's own lines would be).
// - A start line ("Kvortel <version> started", written once as the program starts) begins a new
//   run: the scripts' state is as after a fresh start (the plan as loaded, no frame received)
//   and the first tick is the next second's, as the live timer's. The line is copied to the
//   output, so that the output lines up with the journal.
// - More than kLongestGap seconds between two lines without a start line is reported as a
//   warning and not filled with ticks: the clock goes on from the line after it. A clock that
//   steps back (the autumn hour repeated) ticks again from the earlier time, as the live timer
//   did; the spring hour skipped is a gap of over an hour.
// - Out goes a journal of what the scripts do, each line stamped with the time of the frame or
//   tick that caused it and escaped as the journal escapes. A frame a script sends is written as
//   "-> # ADDRESS CHECKSUM SIZE TEXT", the form of a received one. An error that ends a run is
//   written as its text, as the headless program journals it.
//
// With `out` null nothing is written; a listener hears what happened instead.
//
// Raises kvortel::Error (CP1251) on a journal or installation that cannot be read, naming the
// file and the line: "<file>:<line>: error: <reason>".
inline constexpr int kEarlyFrameMs = 100;
inline constexpr int kTickMarginMs = 5;
inline constexpr std::int64_t kLongestGap = 3600;

void ReplayJournal(const ReplayOptions& options, std::FILE* out);

}  // namespace kvortel
