#include "mqtt/MqttClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/LoopbackPort.h"
#include "support/Mosquitto.h"
#include "support/StandardErrorCapture.h"

namespace kvortel {
namespace {

using testing::Mosquitto;
using testing::SpinUntil;
using Message = std::pair<std::string, std::string>;

MqttSettings At(const Mosquitto& broker, const std::string& clientId) {
  MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.clientId = clientId;
  return settings;
}

// A started client that records what it receives and how often it connected.
struct Client {
  explicit Client(MqttSettings settings) : mqtt(std::move(settings)) {
    mqtt.onConnected = [this] { ++connections; };
    mqtt.onMessage = [this](const std::string& topic, const std::string& payload) {
      received.emplace_back(topic, payload);
    };
    mqtt.Start();
  }
  bool Connects() {
    return SpinUntil([this] { return mqtt.IsConnected(); });
  }
  // Subscribes and waits until the broker delivers to the subscription.
  void Follow(const std::string& filter, const std::string& probeTopic) {
    ASSERT_TRUE(mqtt.Subscribe(filter, 1));
    ASSERT_TRUE(mqtt.Publish(probeTopic, "probe"));
    ASSERT_TRUE(SpinUntil([this, &probeTopic] {
      return !received.empty() && received.back() == Message(probeTopic, "probe");
    }));
    received.clear();
  }
  bool Receives(const Message& message, int timeoutMs = 5000) {
    return SpinUntil(
        [&] {
          for (const auto& m : received)
            if (m == message) return true;
          return false;
        },
        timeoutMs);
  }

  MqttClient mqtt;
  int connections = 0;
  std::vector<Message> received;
};

TEST(MqttClientTest, PayloadBytesArriveUnchanged) {
  Mosquitto broker;
  Client observer(At(broker, "observer"));
  Client publisher(At(broker, "publisher"));
  ASSERT_TRUE(observer.Connects());
  ASSERT_TRUE(publisher.Connects());
  observer.Follow("k/#", "k/probe");

  const struct {
    const char* name;
    std::string payload;
    int qos;
  } cases[] = {
      {"UTF-8", "Свет в зале ☀ on", 0},
      {"zero byte and 0xFF", std::string("a\0b\xff", 4), 1},
      {"empty", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = std::string("k/") + c.name;
    ASSERT_TRUE(publisher.mqtt.Publish(topic, c.payload, c.qos));
    EXPECT_TRUE(observer.Receives({topic, c.payload}));
  }
}

TEST(MqttClientTest, LateSubscriberGetsRetainedState) {
  Mosquitto broker;
  {
    Client publisher(At(broker, "publisher"));
    ASSERT_TRUE(publisher.Connects());
    ASSERT_TRUE(publisher.mqtt.Publish("k/lamp/state", "ON", 1, true));
    publisher.mqtt.Stop();
  }
  Client late(At(broker, "late"));
  ASSERT_TRUE(late.Connects());
  ASSERT_TRUE(late.mqtt.Subscribe("k/lamp/state", 1));
  EXPECT_TRUE(late.Receives({"k/lamp/state", "ON"}));
}

// The broker publishes the will when it loses the client, not when the client says goodbye.
TEST(MqttClientTest, WillOnlyOnUncleanLoss) {
  const struct {
    const char* name;
    bool unclean;
  } cases[] = {{"connection dropped", true}, {"clean stop", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mosquitto broker;
    Client observer(At(broker, "observer"));
    ASSERT_TRUE(observer.Connects());
    observer.Follow("k/#", "k/probe");
    MqttSettings settings = At(broker, "bridge");
    settings.willTopic = "k/status";
    settings.willPayload = "offline";
    Client bridge(settings);
    ASSERT_TRUE(bridge.Connects());

    if (c.unclean) {
      bridge.mqtt.DropConnectionForTest();
    } else {
      bridge.mqtt.Stop();
    }
    EXPECT_FALSE(bridge.mqtt.IsConnected());
    EXPECT_EQ(observer.Receives({"k/status", "offline"}, c.unclean ? 5000 : 1000), c.unclean);
  }
}

TEST(MqttClientTest, ReconnectsByItselfAfterBrokerRestart) {
  Mosquitto broker;
  Client client(At(broker, "bridge"));
  int disconnections = 0;
  client.mqtt.onDisconnected = [&] { ++disconnections; };
  ASSERT_TRUE(client.Connects());

  broker.Stop();
  ASSERT_TRUE(SpinUntil([&] { return disconnections == 1; }));
  EXPECT_FALSE(client.mqtt.IsConnected());
  EXPECT_FALSE(client.mqtt.Publish("k/state", "dropped while away"));
  SpinUntil([] { return false; }, 1500);  // a failed attempt or two against the stopped broker
  broker.Start();

  ASSERT_TRUE(SpinUntil([&] { return client.connections == 2; }, 8000));
  EXPECT_TRUE(client.mqtt.IsConnected());
  EXPECT_TRUE(client.mqtt.Publish("k/state", "back"));
}

TEST(MqttClientTest, CredentialsAreCheckedAndThePasswordNeverShown) {
  const struct {
    const char* name;
    std::string password;
    bool accepted;
  } cases[] = {{"right password", "s3cret-Kv", true}, {"wrong password", "wr0ng-Kv", false}};
  Mosquitto broker("bridge", "s3cret-Kv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StandardErrorCapture standardError;
    MqttSettings settings = At(broker, "bridge");
    settings.user = "bridge";
    settings.password = c.password;
    Client client(settings);
    if (c.accepted) {
      EXPECT_TRUE(client.Connects());
    } else {
      ASSERT_TRUE(SpinUntil([&] { return !client.mqtt.LastError().empty(); }));
      EXPECT_FALSE(client.mqtt.IsConnected());
      EXPECT_EQ(client.connections, 0);
    }
    client.mqtt.Stop();
    const std::string output = standardError.Take() + client.mqtt.LastError();
    EXPECT_EQ(output.find(c.password), std::string::npos) << output;
  }
}

// A listener that never accepts: the TCP handshake completes in the kernel, CONNACK never comes.
TEST(MqttClientTest, SilentBrokerNeitherFreezesNorTakesMessages) {
  const std::uint16_t port = testing::FreeLoopbackPort();
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  QElapsedTimer timer;
  timer.start();
  {
    MqttClient client(settings);
    client.Start();
    SpinUntil([] { return false; }, 300);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Publish("k/state", "nobody listens"));
    EXPECT_FALSE(client.Subscribe("k/#"));
    client.Stop();
  }
  EXPECT_LT(timer.elapsed(), 1000);
  ::close(listener);
}

// A broker that stops reading must not make the client queue without end.
TEST(MqttClientTest, PublishDropsBeyondThePendingBound) {
  Mosquitto broker;
  MqttSettings settings = At(broker, "bridge");
  settings.maxPending = 4;
  Client client(settings);
  ASSERT_TRUE(client.Connects());

  broker.Pause();
  const std::string big(4 << 20, 'x');
  bool refused = false;
  for (int i = 0; i < 20 && !refused; ++i) refused = !client.mqtt.Publish("k/big", big);
  EXPECT_TRUE(refused);
  EXPECT_GT(client.mqtt.DroppedCount(), 0u);

  broker.Resume();
  bool published = false;
  EXPECT_TRUE(SpinUntil(
      [&] { return published = published || client.mqtt.Publish("k/small", "after"); }, 10000));
}

}  // namespace
}  // namespace kvortel
