#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mqtt/MqttClient.h"
#include "support/EventLoopWait.h"
#include "support/Mosquitto.h"

namespace kvortel::testing {

// A client on the broker that keeps every message under the installation's topics and the
// discovery prefix, and the last payload of each topic. One that starts late sees what the broker
// holds retained: at QoS 0 all of it, where at QoS 1 the broker would queue at most 1000 for it.
class Watcher {
 public:
  explicit Watcher(const Mosquitto& broker, const std::string& clientId = "watcher", int qos = 1)
      : client_(Settings(broker, clientId)) {
    client_.onConnected = [this, qos] {
      client_.Subscribe("kvortel/#", qos);
      client_.Subscribe("homeassistant/#", qos);
    };
    client_.onMessage = [this](const std::string& topic, const std::string& payload, bool) {
      messages.emplace_back(topic, payload);
      last[topic] = payload;
    };
    client_.Start();
  }

  // Waits for a message on the topic, with this payload when one is given.
  bool Sees(const std::string& topic, const std::string& payload, int timeoutMs = 5000) {
    return SpinUntil(
        [&] {
          const auto it = last.find(topic);
          return it != last.end() && it->second == payload;
        },
        timeoutMs);
  }
  // The payloads on one topic, in order.
  std::vector<std::string> On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const auto& [t, p] : messages) {
      if (t == topic) payloads.push_back(p);
    }
    return payloads;
  }
  void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    ASSERT_TRUE(SpinUntil([&] { return client_.IsConnected(); }));
    ASSERT_TRUE(client_.Publish(topic, payload, 1, retain));
  }

  std::vector<std::pair<std::string, std::string>> messages;
  std::map<std::string, std::string> last;

 private:
  static MqttSettings Settings(const Mosquitto& broker, const std::string& clientId) {
    MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    settings.clientId = clientId;
    return settings;
  }
  MqttClient client_;
};

}  // namespace kvortel::testing
