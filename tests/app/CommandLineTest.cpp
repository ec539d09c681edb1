#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace kvortel {
namespace {

CommandLineParse Parse(QStringList arguments) {
  arguments.prepend("kvortel");
  return ParseCommandLine(arguments);
}

// An empty value, quoted or after '=', is refused for every option that takes one: taken as "not
// given" it would change what the program does (--replay "" would start the live station).
TEST(CommandLineTest, AnEmptyValueIsRefused) {
  for (const char* option : {"ini", "port", "baud", "log", "quit-after", "export-plan",
                             "screenshot", "mqtt", "replay"}) {
    const std::string expected = std::string("--") + option + " needs a value";
    for (const QStringList& arguments :
         {QStringList{QString("--") + option, ""}, QStringList{QString("--") + option + "="}}) {
      const CommandLineParse parse = Parse(arguments);
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << option;
      EXPECT_NE(parse.text.find(expected), std::string::npos) << parse.text;
    }
  }
  // Also when a later repetition of the option has a value.
  EXPECT_EQ(Parse({"--replay", "", "--replay", "j.log"}).action, CommandLineParse::Action::kError);
}

// The tools load the installation and nothing else: every option of the live station is refused
// with them.
TEST(CommandLineTest, TheToolsRefuseLiveOptions) {
  const struct {
    QStringList live;
    const char* name;
  } liveOptions[] = {
      {{"--port", "/dev/ttyS0"}, "port"},
      {{"--baud", "9600"}, "baud"},
      {{"--log", "j.log"}, "log"},
      {{"--quit-after", "1"}, "quit-after"},
      {{"--export-plan", "p.png"}, "export-plan"},
      {{"--screenshot", "s.png"}, "screenshot"},
      {{"--demo"}, "demo"},
      {{"--headless"}, "headless"},
      {{"--mqtt", "localhost"}, "mqtt"},
  };
  for (const QStringList& tool : {QStringList{"--check"}, QStringList{"--replay", "j.log"}}) {
    for (const auto& option : liveOptions) {
      const CommandLineParse parse = Parse(tool + option.live);
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << option.name;
      const std::string expected = tool.first().toStdString() + " does not take --" + option.name;
      EXPECT_NE(parse.text.find(expected), std::string::npos) << parse.text;
    }
  }
  const CommandLineParse replay = Parse({"--replay", "j.log", "--ini", "Ini.ini", "--trace"});
  ASSERT_EQ(replay.action, CommandLineParse::Action::kRun) << replay.text;
  EXPECT_EQ(replay.options.replay, "j.log");
  EXPECT_EQ(Parse({"--check", "--errors-only", "--ini", "Ini.ini"}).action,
            CommandLineParse::Action::kRun);
}

}  // namespace
}  // namespace kvortel
