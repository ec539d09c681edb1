#include "mqtt/MqttBridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Cp1251.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/Mosquitto.h"
#include "support/MqttWatcher.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::Mosquitto;
using testing::PseudoTerminal;
using testing::SpinUntil;
using testing::Watcher;

// An installation of a real house's size, written over the fixture's files.
void WriteInstallation(testing::TempDir& dir, int modules, int objects, int functions) {
  std::string text = std::to_string(modules) + "\r\n";
  for (int i = 1; i <= modules; ++i) {
    text += std::to_string(100 + i) + "~Module " + std::to_string(i) + "~" +
            std::to_string(i * 10) + "~20~\r\n";
  }
  dir.Write("modules.txt", text);
  text = std::to_string(objects) + "\r\n";
  for (int i = 1; i <= objects; ++i) {
    text += std::to_string(i % 256) + "~1~Object " + std::to_string(i) + "~" +
            std::to_string(i % 100 * 5) + "~" + std::to_string(i / 100 * 50 + 60) + "~\r\n";
  }
  dir.Write("objects.txt", text);
  text = std::to_string(functions) + "\r\n";
  for (int i = 1; i <= functions; ++i) {
    text += std::to_string(500 + i) + "~0~1~Function " + std::to_string(i) + "~on_on O" +
            std::to_string(i) + "\r\n";
  }
  dir.Write("functions.txt", text);
}

// What the broker holds retained under the installation's and the discovery's topics, as a
// subscriber that comes now sees it: once `expected` topics have come and no more follow.
std::map<std::string, std::string> RetainedOn(const Mosquitto& broker, std::size_t expected) {
  static int census = 0;
  Watcher late(broker, "census-" + std::to_string(++census), 0);
  SpinUntil([&] { return late.last.size() >= expected; }, 60000);
  SpinUntil([] { return false; }, 500);
  EXPECT_EQ(late.messages.size(), late.last.size()) << "a topic came twice";
  return late.last;
}

// A station over a small installation and a pseudo-terminal, published on a real broker.
class MqttBridgeTest : public ::testing::Test {
 protected:
  MqttBridgeTest() {
    dir.Write("modules.txt", "1\r\n21~\xCA\xEE\xF2\xB8\xEB~60~60~\r\n");  // Котёл
    dir.Write("objects.txt", "2\r\n7~1~Lamp~60~200~\r\n8~1~Fan~90~200~\r\n");
    dir.Write("functions.txt", "2\r\n40~0~1~Light~on_on O1\r\n41~1~1~Poll~do 21:STATUS\r\n");
    dir.Write("scripts.txt", "2\r\nevent 5:PING#do 5:PONG~\r\nevent 5:ALARM#error_on O2~\r\n0\r\n");
    dir.Write("Ini.ini", "[Options]\r\nfile_Module=" + dir.Path("modules.txt") +
                             "\r\nfile_Object_=" + dir.Path("objects.txt") +
                             "\r\nfile_Function_=" + dir.Path("functions.txt") +
                             "\r\nfile_Script=" + dir.Path("scripts.txt") + "\r\n");
    station.OpenJournal();
    station.Start({});
    station.OpenLineAtStart(line.SlaveName(), 12);
  }

  void StartBridge(MqttConfig config = {}) {
    config.host = "127.0.0.1";
    config.port = broker->Port();
    config.clientId = "station";
    bridge = std::make_unique<MqttBridge>(station, std::move(config));
    bridge->Start();
    ASSERT_TRUE(watcher.Sees("kvortel/status", "online"));
  }

  // What the station sends on the line, while the event loop runs for it.
  std::string LineReads(std::size_t count) {
    std::string bytes;
    SpinUntil([&] {
      bytes += line.Read(count - bytes.size(), 1ms);
      return bytes.size() >= count;
    });
    return bytes;
  }

  std::string Journal() {
    station.log.Flush();
    return dir.Read("journal.log");
  }

  testing::TempDir dir;
  std::unique_ptr<Mosquitto> broker = std::make_unique<Mosquitto>();
  PseudoTerminal line;
  Station station{dir.Path("Ini.ini"), dir.Path("journal.log")};
  Watcher watcher{*broker};
  std::unique_ptr<MqttBridge> bridge;
};

TEST_F(MqttBridgeTest, FramesLogLinesAndStatesAppearOnTheirTopics) {
  MqttConfig config;
  config.log = true;
  StartBridge(config);
  EXPECT_TRUE(
      watcher.Sees("kvortel/module/1/state",
                   R"({"code":21,"name":"Котёл","on":false,"error":false,"warning":false})"));
  EXPECT_TRUE(watcher.Sees("kvortel/object/2/state",
                           R"({"code":8,"name":"Fan","on":false,"error":false,"warning":false})"));

  line.Write(BuildFrame(35, 5, "PING"));
  const std::string ping = BuildFrame(35, 5, "PING");
  EXPECT_TRUE(
      watcher.Sees("kvortel/frame/in", R"({"address":5,"checksum":)" +
                                           std::to_string(static_cast<unsigned char>(ping[2])) +
                                           R"(,"size":4,"text":"PING","hex":"50494e47"})"));
  const std::string pong = BuildFrame(35, 5, "PONG");
  EXPECT_TRUE(
      watcher.Sees("kvortel/frame/out", R"({"address":5,"checksum":)" +
                                            std::to_string(static_cast<unsigned char>(pong[2])) +
                                            R"(,"size":4,"text":"PONG","hex":"504f4e47"})"));
  EXPECT_TRUE(watcher.Sees("kvortel/log", "do  do  5:PONG"));

  line.Write(BuildFrame(35, 5, "ALARM"));  // the script raises the fan's error
  EXPECT_TRUE(watcher.Sees("kvortel/object/2/state",
                           R"({"code":8,"name":"Fan","on":false,"error":true,"warning":false})"));
  station.RunActionList("error_on O2");  // no change: nothing published again
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(watcher.On("kvortel/object/2/state").size(), 2U);

  bridge.reset();  // an orderly end
  EXPECT_TRUE(watcher.Sees("kvortel/status", "offline"));
}

TEST_F(MqttBridgeTest, CommandsReachTheLineAndTheScriptsAndFailuresAreAnswered) {
  StartBridge();
  watcher.Publish("kvortel/frame/send", R"({"address":21,"text":"STATUS"})");
  EXPECT_EQ(LineReads(10), BuildFrame(35, 21, "STATUS"));

  watcher.Publish("kvortel/function/40/run", "");
  EXPECT_TRUE(watcher.Sees("kvortel/object/1/state",
                           R"({"code":7,"name":"Lamp","on":true,"error":false,"warning":false})"));
  watcher.Publish("kvortel/actions", "on_off O1;do 5:СТАТУС");
  EXPECT_TRUE(watcher.Sees("kvortel/object/1/state",
                           R"({"code":7,"name":"Lamp","on":false,"error":false,"warning":false})"));
  EXPECT_EQ(LineReads(10), BuildFrame(35, 5, Cp1251("СТАТУС")));

  const struct {
    const char* topic;
    const char* payload;
  } failing[] = {
      {"kvortel/frame/send", "{not json"},
      {"kvortel/function/99/run", ""},
      {"kvortel/actions", "on_on Ox"},
      {"kvortel/actions", "on_on Oж"},
  };
  for (const auto& c : failing) {
    const std::size_t errorsBefore = watcher.On("kvortel/error").size();
    watcher.Publish(c.topic, c.payload);
    ASSERT_TRUE(SpinUntil([&] { return watcher.On("kvortel/error").size() > errorsBefore; }))
        << c.topic;
    const std::string error = watcher.On("kvortel/error").back();
    EXPECT_NE(Journal().find(*TryUtf8ToCp1251(std::string("MQTT ") + c.topic + ": " + error)),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(watcher.On("kvortel/error")[1], "Function 99 not found");
  EXPECT_EQ(watcher.On("kvortel/error")[2], "'x' is not a valid integer value");
  EXPECT_EQ(watcher.On("kvortel/error")[3], "'ж' is not a valid integer value");
}

TEST_F(MqttBridgeTest, LogLinesStayOffTheBrokerUnlessAskedFor) {
  StartBridge();
  line.Write(BuildFrame(35, 5, "PING"));
  ASSERT_TRUE(SpinUntil([&] { return !watcher.On("kvortel/frame/out").empty(); }));
  EXPECT_TRUE(watcher.On("kvortel/log").empty());
}

// Commands the station must not run: sent retained (they would run again at every start), too
// large, or whose frame cannot go out. Each is answered on P/error and journaled; none reaches
// the line or is told as a frame sent.
TEST_F(MqttBridgeTest, RefusedCommandsAreAnsweredAndNeverReachTheLine) {
  StartBridge();
  const struct {
    const char* topic;
    std::string payload;
    bool retain;
    bool lineOpen;
    const char* error;
  } cases[] = {
      {"kvortel/function/41/run", "x", true, true,
       "retained commands are not run; publish without retain"},
      {"kvortel/frame/send", R"({"address":21,"text":"A"})", true, true,
       "retained commands are not run; publish without retain"},
      {"kvortel/actions", "do 5:A;" + std::string(70 * 1024, ' '), false, true,
       "the payload is larger than 64 KiB"},
      {"kvortel/frame/send", R"({"address":21,"text":"STATUS"})", false, false,
       "the line is closed: 1 frame was not sent"},
      {"kvortel/function/41/run", "", false, false, "the line is closed: 1 frame was not sent"},
      {"kvortel/actions", "do 5:A;do 6:B", false, false,
       "the line is closed: 2 frames were not sent"},
  };
  for (const auto& c : cases) {
    if (!c.lineOpen) station.line.Close();
    const std::size_t errorsBefore = watcher.On("kvortel/error").size();
    watcher.Publish(c.topic, c.payload, c.retain);
    ASSERT_TRUE(SpinUntil([&] { return watcher.On("kvortel/error").size() > errorsBefore; }))
        << c.topic;
    EXPECT_EQ(watcher.On("kvortel/error").back(), c.error) << c.topic;
    EXPECT_NE(Journal().find(std::string("MQTT ") + c.topic + ": " + c.error), std::string::npos);
    if (c.retain) watcher.Publish(c.topic, "", true);  // cleared: no command, no answer
  }
  EXPECT_EQ(line.Read(100, 300ms), "");
  EXPECT_TRUE(watcher.On("kvortel/frame/out").empty());
  EXPECT_EQ(watcher.On("kvortel/error").size(), std::size(cases));

  // Left retained on the broker, a command is refused again at the next start, never run.
  station.OpenLineAtStart(line.SlaveName(), 12);
  watcher.Publish("kvortel/function/41/run", "x", true);
  ASSERT_TRUE(SpinUntil([&] { return watcher.On("kvortel/error").size() > std::size(cases); }));
  bridge.reset();
  StartBridge();
  ASSERT_TRUE(SpinUntil([&] { return watcher.On("kvortel/error").size() > std::size(cases) + 1; }));
  EXPECT_EQ(watcher.On("kvortel/error").back(),
            "retained commands are not run; publish without retain");
  EXPECT_EQ(line.Read(100, 300ms), "");
}

// An error text CP1251 cannot spell still reaches the CP1251 journal as CP1251.
TEST_F(MqttBridgeTest, AnErrorOutsideCp1251IsJournaledInCp1251) {
  StartBridge();
  watcher.Publish("kvortel/function/\xE2\x9C\x93/run", "");  // U+2713
  ASSERT_TRUE(SpinUntil([&] { return !watcher.On("kvortel/error").empty(); }));
  const std::string journal = Journal();
  EXPECT_NE(journal.find("MQTT kvortel/function/?/run: not a function code: ?"), std::string::npos);
  EXPECT_EQ(journal.find("\xE2\x9C\x93"), std::string::npos);
}

// The first failure of a series is told once, with the broker's reason, and so is its end.
TEST_F(MqttBridgeTest, ConnectionFailuresAreToldOnceAndSoIsTheirEnd) {
  broker->Stop();
  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = broker->Port();
  config.clientId = "station";
  bridge = std::make_unique<MqttBridge>(station, config);
  bridge->Start();
  SpinUntil([] { return false; }, 3500);  // attempts after 0, 1 and 2 s
  broker->Start();
  ASSERT_TRUE(watcher.Sees("kvortel/status", "online", 10000));
  const std::string broker = "the broker 127.0.0.1:" + std::to_string(config.port);
  const std::string journal = Journal();
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("MQTT: no connection to " + broker + ": connection refused"), 1U) << journal;
  EXPECT_EQ(count("MQTT: connected to " + broker), 1U) << journal;
}

TEST_F(MqttBridgeTest, AWrongPasswordIsToldWithTheBrokersReason) {
  broker = std::make_unique<Mosquitto>("house", "right");
  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = broker->Port();
  config.user = "house";
  config.password = "wrong";
  bridge = std::make_unique<MqttBridge>(station, config);
  bridge->Start();
  ASSERT_TRUE(
      SpinUntil([&] { return Journal().find("MQTT: no connection") != std::string::npos; }));
  SpinUntil([] { return false; }, 2500);  // more attempts, told no more
  const std::string journal = Journal();
  const auto first =
      journal.find("MQTT: no connection to the broker 127.0.0.1:" + std::to_string(config.port) +
                   ": not authori");
  EXPECT_NE(first, std::string::npos) << journal;
  EXPECT_EQ(journal.find("MQTT: no connection", first + 1), std::string::npos) << journal;
  EXPECT_EQ(journal.find("wrong"), std::string::npos);
}

TEST_F(MqttBridgeTest, DiscoveryAnnouncesEveryRecordAndFunctionAndTakesAwayWhatIsGone) {
  StartBridge();
  const std::string sensor = "homeassistant/binary_sensor/kvortel_kvortel/o2_error/config";
  ASSERT_TRUE(SpinUntil([&] { return watcher.last.count(sensor) > 0; }));
  const QJsonObject config = QJsonDocument::fromJson(watcher.last[sensor].c_str()).object();
  EXPECT_EQ(config["unique_id"].toString(), "kvortel_kvortel_o2_error");
  EXPECT_EQ(config["state_topic"].toString(), "kvortel/object/2/state");
  EXPECT_EQ(config["device_class"].toString(), "problem");
  EXPECT_EQ(config["availability_topic"].toString(), "kvortel/status");
  const std::string button = "homeassistant/button/kvortel_kvortel/f41/config";
  ASSERT_TRUE(SpinUntil([&] { return watcher.last.count(button) > 0; }));
  EXPECT_EQ(QJsonDocument::fromJson(watcher.last[button].c_str())["command_topic"].toString(),
            "kvortel/function/41/run");
  int configs = 0;
  for (const auto& [topic, payload] : watcher.last) {
    if (topic.rfind("homeassistant/", 0) != 0) continue;
    ++configs;
    EXPECT_TRUE(QJsonDocument::fromJson(payload.c_str()).isObject()) << topic;
  }
  EXPECT_EQ(configs, 3 * 3 + 2);  // three sensors for each of three records, two buttons

  dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");  // the fan is gone
  dir.Write("functions.txt", "1\r\n40~0~1~Light~on_on O1\r\n");
  station.Reload();
  EXPECT_TRUE(watcher.Sees(sensor, ""));
  EXPECT_TRUE(watcher.Sees("homeassistant/binary_sensor/kvortel_kvortel/o2_on/config", ""));
  EXPECT_TRUE(watcher.Sees(button, ""));
  EXPECT_TRUE(watcher.Sees("kvortel/object/2/state", ""));
}

TEST_F(MqttBridgeTest, ABrokerRestartIsSurvivedAndTheStatesArePublishedAnew) {
  StartBridge();
  ASSERT_TRUE(watcher.Sees("kvortel/object/1/state",
                           R"({"code":7,"name":"Lamp","on":false,"error":false,"warning":false})"));
  broker->Stop();
  station.RunActionList("on_on O1");  // while the broker is away: dropped, the line goes on
  line.Write(BuildFrame(35, 5, "PING"));
  EXPECT_EQ(LineReads(8), BuildFrame(35, 5, "PONG"));
  broker->Start();  // empty: nothing retained survived it
  EXPECT_TRUE(watcher.Sees("kvortel/object/1/state",
                           R"({"code":7,"name":"Lamp","on":true,"error":false,"warning":false})",
                           10000));
  EXPECT_TRUE(watcher.Sees("kvortel/status", "online"));
}

// A whole house on the broker: every entity announced exactly once and every state right, after
// connecting, after a reload that took records and functions away, and after a broker restart.
TEST_F(MqttBridgeTest, AFullInstallationIsOnTheBrokerWholeAndExactly) {
  const auto expectWhole = [&](int modules, int objects, int functions, const char* when) {
    SCOPED_TRACE(when);
    // Everything taken by the broker: nothing waits, nothing is unacknowledged. (A subscriber at
    // QoS 1, as the fixture's watcher, may not see a burst this size whole: the broker queues at
    // most 1000 messages for it.)
    ASSERT_TRUE(SpinUntil(
        [&] {
          return bridge->Client().WaitingRetainedCount() == 0 &&
                 bridge->Client().PendingCount() == 0;
        },
        60000));
    const std::size_t records = static_cast<std::size_t>(modules + objects);
    const auto retained = RetainedOn(*broker, 1 + records + records * 3 + functions);
    std::size_t configs = 0;
    std::size_t states = 0;
    for (const auto& [topic, payload] : retained) {
      if (topic.rfind("homeassistant/", 0) == 0) {
        ++configs;
        EXPECT_TRUE(QJsonDocument::fromJson(payload.c_str()).isObject()) << topic;
      } else if (topic.size() > 6 && topic.compare(topic.size() - 6, 6, "/state") == 0) {
        ++states;
      }
    }
    EXPECT_EQ(configs, records * 3 + static_cast<std::size_t>(functions));
    EXPECT_EQ(states, records);
    EXPECT_EQ(retained.at("kvortel/status"), "online");
    const Plan& plan = station.plan;
    for (int i = 1; i <= modules; ++i) {
      const TModule& m = plan.Modules[static_cast<std::size_t>(i)];
      EXPECT_EQ(retained.at("kvortel/module/" + std::to_string(i) + "/state"),
                RecordStateJson(m.Code, m.Name, m.On, m.Error, m.Warning));
    }
    for (int i = 1; i <= objects; ++i) {
      const TObject_& o = plan.Objects[static_cast<std::size_t>(i)];
      EXPECT_EQ(retained.at("kvortel/object/" + std::to_string(i) + "/state"),
                RecordStateJson(o.Code, o.Name, o.On, o.Error, o.Warning));
    }
    for (int i = 1; i <= functions; ++i) {
      EXPECT_EQ(retained.count("homeassistant/button/kvortel_kvortel/f" + std::to_string(500 + i) +
                               "/config"),
                1U);
    }
  };

  WriteInstallation(dir, 32, 256, 50);
  station.Reload();
  station.RunActionList("on_on O5;error_on O7;warning_on M3;error_on O256");
  StartBridge();
  expectWhole(32, 256, 50, "connected");

  WriteInstallation(dir, 30, 250, 45);
  station.Reload();
  station.RunActionList("on_on O250;error_on M30");
  expectWhole(30, 250, 45, "reloaded");

  broker->Stop();
  broker->Start();  // nothing retained survives it
  ASSERT_TRUE(watcher.Sees("kvortel/status", "online", 30000));
  expectWhole(30, 250, 45, "after a broker restart");
}

// What the last reload took away while the broker was away is taken away when it is back.
TEST_F(MqttBridgeTest, RemovalsMadeWhileDisconnectedReachTheBroker) {
  StartBridge();
  ASSERT_TRUE(watcher.Sees("kvortel/object/2/state",
                           R"({"code":8,"name":"Fan","on":false,"error":false,"warning":false})"));
  bridge->Client().DropConnectionForTest();  // the next attempt comes a second later
  dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");
  station.Reload();
  EXPECT_TRUE(watcher.Sees("kvortel/object/2/state", "", 10000));
  EXPECT_TRUE(watcher.Sees("homeassistant/binary_sensor/kvortel_kvortel/o2_error/config", ""));
}

// A broker that stops reading while frames flow: frames are dropped and counted, but the alarm
// that came meanwhile is on the broker once it reads again.
TEST_F(MqttBridgeTest, AStateChangedWhileTheBrokerStalledReachesItAfterwards) {
  StartBridge();
  ASSERT_TRUE(watcher.Sees("kvortel/object/2/state",
                           R"({"code":8,"name":"Fan","on":false,"error":false,"warning":false})"));
  broker->Pause();
  // Large frames, as fast as the line takes them (never blocking: the station reads in this
  // thread), until the kernel's buffers to the broker are full and the client's window too.
  const std::string frame = BuildFrame(35, 9, std::string(250, 'x'));
  ::fcntl(line.MasterFd(), F_SETFL, ::fcntl(line.MasterFd(), F_GETFL) | O_NONBLOCK);
  std::string unwritten;
  const auto feed = [&] {
    const ssize_t n = ::write(line.MasterFd(), unwritten.data(), unwritten.size());
    if (n > 0) unwritten.erase(0, static_cast<std::size_t>(n));
  };
  ASSERT_TRUE(SpinUntil(
      [&] {
        while (unwritten.size() < 4 * frame.size()) unwritten += frame;
        feed();
        return bridge->Client().DroppedCount() > 0;
      },
      60000));
  // The rest of the frame begun, then the alarm: the script raises the fan's error.
  unwritten.erase(unwritten.size() % frame.size());
  unwritten += BuildFrame(35, 5, "ALARM");
  ASSERT_TRUE(SpinUntil([&] {
    feed();
    return station.plan.Objects[2].Error;
  }));
  broker->Resume();
  EXPECT_TRUE(watcher.Sees("kvortel/object/2/state",
                           R"({"code":8,"name":"Fan","on":false,"error":true,"warning":false})",
                           30000));
}

// A strict broker: TLS, a password and an access list that allows the installation its own
// topics only. The bridge gets there with [MQTT]'s TLS keys, or says why it cannot.
TEST_F(MqttBridgeTest, AStrictBrokerOverTlsIsReachedOrTheReasonTold) {
  testing::MosquittoOptions options = Mosquitto::Credentials("house", "s3cret");
  options.tls = testing::MosquittoOptions::Tls::kLocalhost;
  options.acl = "user house\ntopic readwrite kvortel/#\ntopic readwrite homeassistant/#\n";
  Mosquitto strict(options);
  const auto& certificates = testing::TestCertificates::Get();
  const struct {
    std::string caFile;
    const char* failure;  // nullptr: connects
  } cases[] = {
      {certificates.ca, nullptr},
      {certificates.otherCa, "certificate verify failed"},
  };
  for (const auto& c : cases) {
    MqttConfig config;
    config.host = "localhost";
    config.port = strict.Port();
    config.user = "house";
    config.password = "s3cret";
    config.caFile = c.caFile;
    bridge = std::make_unique<MqttBridge>(station, config);
    bridge->Start();
    if (c.failure == nullptr) {
      EXPECT_TRUE(SpinUntil([&] { return bridge->Client().IsConnected(); }));
      EXPECT_TRUE(SpinUntil([&] { return bridge->Client().WaitingRetainedCount() == 0; }));
    } else {
      const std::string told =
          "MQTT: no connection to the broker localhost:" + std::to_string(strict.Port()) + ": " +
          c.failure;
      EXPECT_TRUE(SpinUntil([&] { return Journal().find(told) != std::string::npos; }))
          << Journal();
      EXPECT_FALSE(bridge->Client().IsConnected());
    }
    bridge.reset();
  }
  EXPECT_EQ(strict.Log().find("Denied"), std::string::npos) << strict.Log();
}

TEST_F(MqttBridgeTest, ThePasswordIsNowhere) {
  broker = std::make_unique<Mosquitto>("house", "s3cret-Pa55");
  MqttConfig config;
  config.user = "house";
  config.password = "s3cret-Pa55";
  config.host = "127.0.0.1";
  config.port = broker->Port();
  bridge = std::make_unique<MqttBridge>(station, config);
  bridge->Start();
  ASSERT_TRUE(SpinUntil([&] { return bridge->Client().IsConnected(); }));
  bridge.reset();
  EXPECT_EQ(Journal().find("s3cret"), std::string::npos);
  EXPECT_EQ(broker->Log().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace kvortel
