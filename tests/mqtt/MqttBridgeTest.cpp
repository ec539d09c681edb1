#include "mqtt/MqttBridge.h"

#include <gtest/gtest.h>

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
  StartBridge();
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
