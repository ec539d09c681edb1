#include "replay/JournalReplay.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "automation/Actions.h"
#include "automation/Interfaces.h"
#include "automation/ScriptIndex.h"
#include "automation/ScriptText.h"
#include "automation/ScriptWords.h"
#include "core/Crc16.h"
#include "core/Error.h"
#include "core/FileIo.h"
#include "core/IniFile.h"
#include "core/InstallationPath.h"
#include "core/Journal.h"
#include "core/Lifecycle.h"
#include "core/PlanDrawing.h"
#include "core/ProgramPaths.h"
#include "core/RecordFields.h"
#include "link/FrameAssembler.h"
#include "link/FrameSender.h"
#include "replay/JournalReading.h"

namespace kvortel {
namespace {

// The file line of each script: the count line of a table, then one line per script (the way
// TextReader reads them), for the action table and then the time table.
struct ScriptFileLines {
  std::vector<std::size_t> action;
  std::vector<std::size_t> time;
};

ScriptFileLines LocateScripts(std::string contents, std::uint16_t actionCount,
                              std::uint16_t timeCount) {
  if (const auto end = contents.find('\x1A'); end != std::string::npos) contents.resize(end);
  std::size_t at = 0, line = 1;
  const auto nextLine = [&] {
    while (at < contents.size() && contents[at] != '\n') ++at;
    if (at < contents.size()) ++at, ++line;
  };
  const auto skipCount = [&] {
    const auto blank = [&] { return static_cast<unsigned char>(contents[at]) <= ' '; };
    while (at < contents.size() && blank()) line += contents[at++] == '\n';
    const std::size_t start = at;
    while (at < contents.size() && !blank()) ++at;
    if (at > start) nextLine();  // the rest of the count's line
  };
  const auto readTable = [&](std::uint16_t count, std::vector<std::size_t>& lines) {
    skipCount();
    for (std::uint16_t i = 0; i < count; ++i) {
      lines.push_back(line);
      nextLine();
    }
  };
  ScriptFileLines lines;
  readTable(actionCount, lines.action);
  readTable(timeCount, lines.time);
  return lines;
}

// Everything the scripts reach outside the plan, turned into output lines; nothing else happens.
class Sandbox final : public LogPane,
                      public FrameOutput,
                      public MarkerPainter,
                      public WindowCaption,
                      public MessageProgram,
                      public PlanDrawing,
                      public Clock {
 public:
  Sandbox(std::FILE* out, ReplayListener* listener, const Plan& plan)
      : out_(out), listener_(listener), plan_(plan) {}

  void At(std::string stamp, ReplayTime time) {
    stamp_ = std::move(stamp);
    time_ = time;
  }
  ReplayTime Time() const { return time_; }

  void Write(std::string_view line) {
    if (out_ == nullptr) return;
    std::string record = stamp_;
    record += '\t';
    AppendJournalEscaped(record, line);
    record += '\n';
    std::fwrite(record.data(), 1, record.size(), out_);
  }

  void AppendLine(std::string line) override { Write(line); }
  // Written in the form of the receiver's line for a received frame, so both read alike.
  void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) override {
    if (listener_ != nullptr) listener_->FrameSent(time_);
    if (out_ == nullptr) return;
    TCMD frame;
    frame.Symbol = static_cast<char>(start);
    frame.Address = address;
    frame.Hash = FrameChecksum(start, address, text);
    frame.Size = static_cast<std::uint16_t>(text.size() & 0xFF);
    frame.Text = std::string(text);
    Write("-> " + FrameAssembler::LogLine(frame));
  }
  int CurrentSecond() const override { return static_cast<int>(time_.second % 60); }

  void DrawModuleMarkers(std::uint16_t position) override {
    if (listener_ != nullptr) listener_->RecordChanged(time_, plan_, 'M', position);
  }
  void DrawObjectMarkers(std::uint16_t position) override {
    if (listener_ != nullptr) listener_->RecordChanged(time_, plan_, 'O', position);
  }
  void SetCaption(const std::string&) override {}
  void Start() override {}
  void RedrawPlan() override {}
  void LoadPlanImage() override {}
  void DrawLinks() override {}
  void DrawModules() override {}
  void DrawObjects() override {}

 private:
  std::FILE* out_;
  ReplayListener* listener_;
  const Plan& plan_;
  std::string stamp_;
  ReplayTime time_;
};

// A script table prepared line by line, so that each running line is known by its position;
// run in table order, that does what one index over the table does.
struct PreparedLine {
  ScriptIndex index;
  std::size_t fileLine = 0;
};

std::vector<PreparedLine> PrepareLines(const ScriptTable& scripts, std::uint16_t count,
                                       const std::vector<std::size_t>& fileLines,
                                       const Crc16& crc) {
  auto single = std::make_unique<ScriptTable>();
  std::vector<PreparedLine> lines(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    (*single)[1] = scripts[i + 1u];
    lines[i].index.Prepare(*single, 1, crc);
    if (i < fileLines.size()) lines[i].fileLine = fileLines[i];
  }
  return lines;
}

// "<file>:<line>: error: <reason>" of a data file that did not load, as --check places it.
std::string PlacedLoadError(const DataFileError& error) {
  std::string reason = error.what();
  const std::string& file = error.FileName();
  if (file.empty()) return reason;
  // The count's own message names the file already.
  std::string named = "'";
  named += file;
  named += "': ";
  if (reason.starts_with(named)) reason.erase(0, named.size());
  std::string text = file;
  if (error.Line() > 0) {
    text += ':';
    text += std::to_string(error.Line());
  }
  text += ": error: ";
  text += reason;
  // Data files are found from the current folder, as the program has always found them: a name
  // not found there says where it was looked for.
  if (reason == "File not found" && !file.starts_with('/')) {
    std::error_code failed;
    const std::string folder = std::filesystem::current_path(failed).string();
    if (!failed) {
      text += " (looked for in ";
      text += folder;
      text += "; data files are found from the current folder)";
    }
  }
  return text;
}

class Replayer {
 public:
  Replayer(const ReplayOptions& options, std::FILE* out)
      : options_(options),
        ini_(options.iniPath.empty() ? DefaultIniPath() : options.iniPath),
        sandbox_(out, options.listener, *plan_),
        lifecycle_(ini_, crc_, *plan_, settings_, sandbox_),
        actions_(crc_, *plan_, sandbox_, sandbox_, sandbox_, sandbox_) {
    try {
      lifecycle_.Start({[](int, int) {}, [] {}});
    } catch (const DataFileError& error) {
      throw Error(PlacedLoadError(error));
    }
    freshPlan_ = std::make_unique<Plan>(*plan_);
    ScriptFileLines fileLines;
    if (options.trace) {
      std::string contents;
      try {
        contents = ReadFileBytes(ResolveDataFileName(settings_.file_Script));
      } catch (const Error& error) {
        throw Error(PlacedLoadError(DataFileError(error.what(), settings_.file_Script, 0)));
      }
      fileLines =
          LocateScripts(std::move(contents), plan_->ActionScriptCount, plan_->TimeScriptCount);
    }
    actionLines_ =
        PrepareLines(plan_->ActionScripts, plan_->ActionScriptCount, fileLines.action, crc_);
    timeLines_ = PrepareLines(plan_->TimeScripts, plan_->TimeScriptCount, fileLines.time, crc_);
  }

  void Replay(JournalReader& journal) {
    JournalRecord record;
    while (journal.Next(record)) {
      if (IsStartLine(record.text)) {
        Restart(record);
        continue;
      }
      auto frame = ParseFrameLine(record.text);
      MoveClockTo(record, frame.has_value(), journal);
      if (frame) {
        // As the receiver leaves it: the time scripts see the last frame too.
        frame_ = std::move(*frame);
        sandbox_.At(record.stamp, {record.second, record.millisecond});
        if (options_.listener != nullptr) options_.listener->FrameReplayed(sandbox_.Time());
        Run(actionLines_);
      }
    }
    FinishLastSecond();
  }

 private:
  // The ticks due before this record, and its own second's when the record comes after it.
  void MoveClockTo(const JournalRecord& record, bool frame, const JournalReader& journal) {
    if (!running_) {
      nextTick_ = record.second;
      running_ = true;
    } else if (record.second > lastSecond_ + kLongestGap) {
      std::string gap = "gap of ";
      gap += std::to_string(record.second - lastSecond_);
      gap += " s without a start line: not filled with ticks";
      std::fprintf(options_.warnings, "%s\n",
                   journal.Place(record.lineNumber, "warning", gap).c_str());
      FinishLastSecond();
      nextTick_ = record.second;
    } else if (record.second < lastSecond_) {
      FinishLastSecond();
      nextTick_ = record.second;
    }
    lastSecond_ = record.second;
    while (nextTick_ < record.second) Tick(nextTick_++);
    const bool afterTick = record.millisecond >= (frame ? kEarlyFrameMs : kTickMarginMs);
    if (nextTick_ == record.second && afterTick) Tick(nextTick_++);
  }

  void FinishLastSecond() {
    while (running_ && nextTick_ <= lastSecond_) Tick(nextTick_++);
  }

  // The program started again: its state as loaded, its timer ticking from the next second.
  void Restart(const JournalRecord& record) {
    FinishLastSecond();
    *plan_ = *freshPlan_;
    frame_ = TCMD();
    sandbox_.At(record.stamp, {record.second, record.millisecond});
    sandbox_.Write(record.text);
    if (options_.listener != nullptr) options_.listener->Started(sandbox_.Time(), *plan_);
    running_ = true;
    lastSecond_ = record.second;
    nextTick_ = record.second + 1;
  }

  void Tick(std::int64_t second) {
    sandbox_.At(SecondStamp(second), {second, 0});
    Run(timeLines_);
  }

  // As the live program: an error ends the run and is journaled. Traced, an error of a condition
  // list is placed at its line as an action's is.
  void Run(const std::vector<PreparedLine>& lines) {
    try {
      for (const PreparedLine& line : lines) {
        bool running = false;
        try {
          line.index.ForEachRunningLine(
              frame_, [this] { return sandbox_.CurrentSecond(); },
              [&](const ActionList& actions) {
                running = true;
                Trace(line);
                Execute(actions);
              });
        } catch (...) {
          if (!running) Trace(line);
          throw;
        }
      }
    } catch (const std::exception& error) {
      sandbox_.Write(error.what());
      if (options_.listener != nullptr) options_.listener->ScriptsFailed(sandbox_.Time());
    }
  }

  void Trace(const PreparedLine& line) {
    if (!options_.trace) return;
    std::string text = "[";
    text += settings_.file_Script;
    text += ':';
    text += std::to_string(line.fileLine);
    text += ']';
    sandbox_.Write(text);
  }

  // Every item as the action runner runs it, except that a message is only logged: the runner
  // would write Message.txt and start the message program.
  void Execute(const ActionList& actions) {
    ForEachItem(actions.Text(), [this](std::string_view item) {
      const WordAndArgument split = SplitItem(item);
      const std::uint16_t hash = crc_.WordHash(split.word);
      if (hash == script_words::kMessage || hash == script_words::kMes) {
        std::string line(split.word);
        line += "  message  ";
        line += split.argument;
        sandbox_.Write(line);
      } else {
        actions_.ExecuteActions(item);
      }
    });
  }

  const ReplayOptions& options_;
  IniFile ini_;
  Crc16 crc_;
  std::unique_ptr<Plan> plan_ = std::make_unique<Plan>();
  std::unique_ptr<Plan> freshPlan_;  // as loaded, for a restart
  TOptions settings_;
  Sandbox sandbox_;
  Lifecycle lifecycle_;
  ActionRunner actions_;
  TCMD frame_;
  std::vector<PreparedLine> actionLines_;
  std::vector<PreparedLine> timeLines_;
  bool running_ = false;  // a first line has set the clock
  std::int64_t lastSecond_ = 0;
  std::int64_t nextTick_ = 0;  // the next second whose tick is due
};

}  // namespace

void ReplayJournal(const ReplayOptions& options, std::FILE* out) {
  // The journal first: a wrong path is told before the installation's faults.
  JournalReader journal(options.journalPath, [&options](const std::string& warning) {
    std::fprintf(options.warnings, "%s\n", warning.c_str());
  });
  Replayer replayer(options, out);
  replayer.Replay(journal);
}

}  // namespace kvortel
