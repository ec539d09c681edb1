#include "replay/JournalReplay.h"

#include <exception>
#include <memory>
#include <vector>

#include "automation/Actions.h"
#include "automation/Interfaces.h"
#include "automation/ScriptIndex.h"
#include "automation/ScriptText.h"
#include "automation/ScriptWords.h"
#include "core/Crc16.h"
#include "core/FileIo.h"
#include "core/IniFile.h"
#include "core/InstallationPath.h"
#include "core/Journal.h"
#include "core/Lifecycle.h"
#include "core/PlanDrawing.h"
#include "core/ProgramPaths.h"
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
  explicit Sandbox(std::FILE* out) : out_(out) {}

  void At(std::string stamp, int second) {
    stamp_ = std::move(stamp);
    second_ = second;
  }

  void Write(std::string_view line) {
    std::string record = stamp_;
    record += '\t';
    AppendJournalEscaped(record, line);
    record += '\n';
    std::fwrite(record.data(), 1, record.size(), out_);
  }

  void AppendLine(std::string line) override { Write(line); }
  // Written in the form of the receiver's line for a received frame, so both read alike.
  void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) override {
    TCMD frame;
    frame.Symbol = static_cast<char>(start);
    frame.Address = address;
    frame.Hash = FrameChecksum(start, address, text);
    frame.Size = static_cast<std::uint16_t>(text.size() & 0xFF);
    frame.Text = std::string(text);
    Write("-> " + FrameAssembler::LogLine(frame));
  }
  int CurrentSecond() const override { return second_; }

  void DrawModuleMarkers(std::uint16_t) override {}
  void DrawObjectMarkers(std::uint16_t) override {}
  void SetCaption(const std::string&) override {}
  void Start() override {}
  void RedrawPlan() override {}
  void LoadPlanImage() override {}
  void DrawLinks() override {}
  void DrawModules() override {}
  void DrawObjects() override {}

 private:
  std::FILE* out_;
  std::string stamp_;
  int second_ = 0;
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

class Replayer {
 public:
  Replayer(const ReplayOptions& options, std::FILE* out)
      : options_(options),
        ini_(options.iniPath.empty() ? DefaultIniPath() : options.iniPath),
        sandbox_(out),
        lifecycle_(ini_, crc_, *plan_, settings_, sandbox_),
        actions_(crc_, *plan_, sandbox_, sandbox_, sandbox_, sandbox_) {
    lifecycle_.Start({[](int, int) {}, [] {}});
    ScriptFileLines fileLines;
    if (options.trace) {
      fileLines = LocateScripts(ReadFileBytes(ResolveDataFileName(settings_.file_Script)),
                                plan_->ActionScriptCount, plan_->TimeScriptCount);
    }
    actionLines_ =
        PrepareLines(plan_->ActionScripts, plan_->ActionScriptCount, fileLines.action, crc_);
    timeLines_ = PrepareLines(plan_->TimeScripts, plan_->TimeScriptCount, fileLines.time, crc_);
  }

  void Replay(const std::vector<JournalRecord>& records) {
    if (records.empty()) return;
    std::int64_t nextTick = records.front().second;
    for (const JournalRecord& record : records) {
      auto frame = ParseFrameLine(record.text);
      if (!frame) continue;
      while (nextTick <= record.second) Tick(nextTick++);
      // As the receiver leaves it: the time scripts see the last frame too.
      frame_ = std::move(*frame);
      sandbox_.At(record.stamp, SecondOfMinute(record.second));
      Run(actionLines_);
    }
    while (nextTick <= records.back().second) Tick(nextTick++);
  }

 private:
  static int SecondOfMinute(std::int64_t second) { return static_cast<int>(second % 60); }

  void Tick(std::int64_t second) {
    sandbox_.At(SecondStamp(second), SecondOfMinute(second));
    Run(timeLines_);
  }

  // As the live program: an error ends the run and is journaled.
  void Run(const std::vector<PreparedLine>& lines) {
    try {
      for (const PreparedLine& line : lines) {
        line.index.ForEachRunningLine(
            frame_, [this] { return sandbox_.CurrentSecond(); },
            [&](const ActionList& actions) {
              if (options_.trace)
                sandbox_.Write("[" + settings_.file_Script + ":" + std::to_string(line.fileLine) +
                               "]");
              Execute(actions);
            });
      }
    } catch (const std::exception& error) {
      sandbox_.Write(error.what());
    }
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
  TOptions settings_;
  Sandbox sandbox_;
  Lifecycle lifecycle_;
  ActionRunner actions_;
  TCMD frame_;
  std::vector<PreparedLine> actionLines_;
  std::vector<PreparedLine> timeLines_;
};

}  // namespace

void ReplayJournal(const ReplayOptions& options, std::FILE* out) {
  const std::vector<JournalRecord> records = ReadJournal(options.journalPath);
  Replayer replayer(options, out);
  replayer.Replay(records);
}

}  // namespace kvortel
