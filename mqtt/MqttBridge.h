#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mqtt/MqttClient.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttPayloads.h"
#include "station/Station.h"
#include "station/StationObserver.h"

namespace kvortel {

// The installation on an MQTT broker: one more observer of the station, and one more source of
// its commands. Publishes frames in and out, log lines and the records' states (retained) under
// the topic prefix P, announces the records and functions to Home Assistant, and takes frames,
// function runs and action lists from P/frame/send, P/function/<code>/run and P/actions. A
// failing or refused command (one sent retained, one too large, one whose frame could not go
// out) is answered on P/error and journaled, never shown in a box. The broker going away costs
// the line nothing: frames and log lines that cannot be published are dropped, retained states
// wait in the client until the broker has them, and all are published anew on every connection.
class MqttBridge final : private StationObserver {
 public:
  MqttBridge(Station& station, MqttConfig config);
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;
  // An orderly end: "offline" on P/status, then a clean disconnect.
  ~MqttBridge() override;

  void Start() { client_.Start(); }
  const MqttClient& Client() const { return client_; }
  MqttClient& Client() { return client_; }

 private:
  void FrameReceived(const TCMD& frame) override;
  void FrameSent(std::uint8_t address, std::string_view text) override;
  void LogLine(const std::string& line) override;
  void ModuleChanged(std::uint16_t position) override;
  void ObjectChanged(std::uint16_t position) override;
  void Reloaded() override;

  void OnConnected();
  void OnMessage(const std::string& topic, const std::string& payload, bool retained);
  // Runs a command; the error text (UTF-8) when it fails or is refused, else empty.
  std::string RunCommand(const std::string& topic, const std::string& payload, bool retained);
  std::string Broker() const;
  void Report(const std::string& utf8);
  // The state of one record, retained, when it differs from the last one published (or always).
  void PublishState(RecordKind kind, int position, bool always);
  void PublishAllStates();
  void PublishDiscovery();
  void Publish(const std::string& topicAfterPrefix, const std::string& payload,
               bool retain = false);
  std::string Topic(std::string_view after) const;

  Station& station_;
  const MqttConfig config_;
  MqttClient client_;
  // What is on the broker, retained: the last state payload of each record, and the records
  // and function codes announced, so that those gone after a reload can be taken away.
  std::map<std::pair<RecordKind, int>, std::string> states_;
  std::set<std::pair<RecordKind, int>> announced_;
  std::set<std::uint16_t> announcedFunctions_;
  bool failing_ = false;  // a connection failure was reported and no connection came since
};

}  // namespace kvortel
