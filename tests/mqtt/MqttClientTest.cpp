#include "mqtt/MqttClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/LoopbackPort.h"
#include "support/Mosquitto.h"
#include "support/NetworkFaults.h"
#include "support/StandardErrorCapture.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::Mosquitto;
using testing::MosquittoOptions;
using testing::SpinUntil;
using testing::TestCertificates;
using Message = std::pair<std::string, std::string>;

const char kTakenOver[] = "another client with the same id took the connection over";

MqttSettings At(const Mosquitto& broker, const std::string& clientId) {
  MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.clientId = clientId;
  return settings;
}

// Lets the event loop run for a while, for what must not happen.
void Idle(int ms) {
  SpinUntil([] { return false; }, ms);
}

// A started client that records what it receives, its connections and its failure reports.
struct Client {
  explicit Client(MqttSettings settings) : mqtt(std::move(settings)) {
    mqtt.onConnected = [this] { ++connections; };
    mqtt.onDisconnected = [this] { ++disconnections; };
    mqtt.onConnectionFailed = [this](const std::string& reason) { failures.push_back(reason); };
    mqtt.onMessage = [this](const std::string& topic, const std::string& payload, bool retained) {
      received.emplace_back(topic, payload);
      retainedFlags[topic] = retained;
      last[topic] = payload;
    };
    mqtt.Start();
  }
  bool Connects() {
    return SpinUntil([this] { return mqtt.IsConnected(); });
  }
  // Subscribes and waits until the broker delivers to the subscription.
  void Follow(const std::string& filter, const std::string& probeTopic,
              bool retainAsPublished = false) {
    ASSERT_TRUE(mqtt.Subscribe(filter, 1, retainAsPublished));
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
  int disconnections = 0;
  std::vector<std::string> failures;
  std::vector<Message> received;
  std::map<std::string, bool> retainedFlags;  // of the last message on each topic
  std::map<std::string, std::string> last;
};

// A client that subscribes after the fact, so it sees what the broker keeps retained; with the
// flag as published, in case the message reaches the broker after the subscription.
std::unique_ptr<Client> LateSubscriber(const Mosquitto& broker, const std::string& filter) {
  auto late = std::make_unique<Client>(At(broker, "late"));
  EXPECT_TRUE(late->Connects());
  EXPECT_TRUE(late->mqtt.Subscribe(filter, 0, true));
  return late;
}

// Bigger than what the kernel buffers of a loopback connection hold, so a message to a paused
// broker stays pending in the client.
const std::string& Big() {
  static const std::string big(16 << 20, 'x');
  return big;
}

void PauseBroker(Mosquitto& broker) {
  broker.Pause();
  Idle(200);  // until the signal has stopped it
}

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
  auto late = LateSubscriber(broker, "k/lamp/state");
  EXPECT_TRUE(late->Receives({"k/lamp/state", "ON"}));
  EXPECT_TRUE(late->retainedFlags["k/lamp/state"]);
}

// The broker publishes the will, retained, when it loses the client, not when the client says
// goodbye.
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
    auto late = LateSubscriber(broker, "k/status");
    EXPECT_EQ(late->Receives({"k/status", "offline"}, c.unclean ? 5000 : 500), c.unclean);
    EXPECT_EQ(late->retainedFlags["k/status"], c.unclean);
  }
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
    std::string output = standardError.Take() + client.mqtt.LastError();
    for (const std::string& reason : client.failures) output += reason;
    EXPECT_EQ(output.find(c.password), std::string::npos) << output;
  }
}

// Each way a connection cannot be made is told once, with the broker's or TLS's reason, however
// often the client tries again.
TEST(MqttClientTest, AFailedConnectionIsReportedOnceWithItsReason) {
  const TestCertificates& certificates = TestCertificates::Get();
  using Tls = MosquittoOptions::Tls;
  testing::TempDir dir;
  const std::string notACertificate = dir.Write("ca.crt", "not a certificate\n");
  const struct {
    const char* name;
    MosquittoOptions broker;
    std::function<void(MqttSettings&)> configure;
    std::string reason;  // empty: it connects
  } cases[] = {
      {"nothing listens", MosquittoOptions(),
       [](MqttSettings& s) { s.port = testing::FreeLoopbackPort(); }, "connection refused"},
      {"wrong password", Mosquitto::Credentials("bridge", "s3cret-Kv"),
       [](MqttSettings& s) {
         s.user = "bridge";
         s.password = "wr0ng-Kv";
       },
       "not authorised"},
      {"TLS, trusted certificate for the host", Mosquitto::WithTls(Tls::kLocalhost),
       [&](MqttSettings& s) { s.caFile = certificates.ca; }, ""},
      {"TLS, certificate for another host", Mosquitto::WithTls(Tls::kElsewhere),
       [&](MqttSettings& s) { s.caFile = certificates.ca; },
       "the broker's certificate is for another host name"},
      {"TLS, another host allowed for a test", Mosquitto::WithTls(Tls::kElsewhere),
       [&](MqttSettings& s) {
         s.caFile = certificates.ca;
         s.tlsInsecure = true;
       },
       ""},
      {"TLS, certificate from an unknown CA", Mosquitto::WithTls(Tls::kLocalhost),
       [&](MqttSettings& s) { s.caFile = certificates.otherCa; }, "certificate verify failed"},
      {"TLS to a broker without TLS", MosquittoOptions(),
       [&](MqttSettings& s) { s.caFile = certificates.ca; },
       "the broker closed the connection in the TLS handshake (no TLS there?)"},
      {"TLS, CA file missing", Mosquitto::WithTls(Tls::kLocalhost),
       [](MqttSettings& s) { s.caFile = "/nonexistent/ca.crt"; },
       "cannot read the CA file /nonexistent/ca.crt"},
      {"TLS, CA file not a certificate", Mosquitto::WithTls(Tls::kLocalhost),
       [&](MqttSettings& s) { s.caFile = notACertificate; },
       "TLS: unable to load CA certificates, check cafile \"" + notACertificate + "\""},
      {"TLS, client certificate shown", Mosquitto::WithTls(Tls::kLocalhost, true),
       [&](MqttSettings& s) {
         s.caFile = certificates.ca;
         s.certFile = certificates.client;
         s.keyFile = certificates.clientKey;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mosquitto broker(c.broker);
    MqttSettings settings = At(broker, "bridge");
    c.configure(settings);
    Client client(settings);
    if (c.reason.empty()) {
      EXPECT_TRUE(client.Connects());
      EXPECT_TRUE(client.failures.empty());
      continue;
    }
    ASSERT_TRUE(SpinUntil([&] { return !client.failures.empty(); }));
    EXPECT_EQ(client.failures.front(), c.reason);
    Idle(1300);  // the next attempt fails the same way
    EXPECT_EQ(client.failures.size(), 1u);
    EXPECT_EQ(client.mqtt.LastError(), c.reason);
    EXPECT_EQ(client.connections, 0);
  }
}

// A broker listening on 127.0.0.1 only, reached by a name that resolves to ::1 first (as
// "localhost" does on a standard Debian): the client goes on to the address that answers, and
// TLS checks the certificate against the name, not against the address it reached.
TEST(MqttClientTest, ANameIsReachedAtTheFirstAddressThatAnswers) {
  const TestCertificates& certificates = TestCertificates::Get();
  using Tls = MosquittoOptions::Tls;
  const std::string name = std::string("broker") + testing::kIpv6FirstDomain;
  const struct {
    const char* name;
    MosquittoOptions broker;
    bool tls;
    std::string reason;  // empty: it connects
  } cases[] = {
      {"plain", MosquittoOptions(), false, ""},
      {"TLS, certificate for the name", Mosquitto::WithTls(Tls::kLocalhost), true, ""},
      {"TLS, certificate for the address only", Mosquitto::WithTls(Tls::kAddressOnly), true,
       "the broker's certificate is for another host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mosquitto broker(c.broker);
    MqttSettings settings = At(broker, "bridge");
    settings.host = name;
    if (c.tls) settings.caFile = certificates.ca;
    Client client(settings);
    if (c.reason.empty()) {
      EXPECT_TRUE(client.Connects());
      EXPECT_TRUE(client.failures.empty()) << client.failures.front();
    } else {
      ASSERT_TRUE(SpinUntil([&] { return !client.failures.empty(); }));
      EXPECT_EQ(client.failures.front(), c.reason);
    }
  }
  // Every address refusing: the last one's reason, once, and at once with TLS too.
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS, nothing listens" : "nothing listens");
    MqttSettings nowhere;
    nowhere.host = name;
    nowhere.port = testing::FreeLoopbackPort();
    if (tls) nowhere.caFile = certificates.ca;
    Client client(nowhere);
    ASSERT_TRUE(SpinUntil([&] { return !client.failures.empty(); }, 2000));
    Idle(1300);
    EXPECT_EQ(client.failures, std::vector<std::string>{"connection refused"});
  }
}

// A loss is told once while the broker is away; the connection that follows ends that series,
// and the wait before reconnecting starts again at a second.
TEST(MqttClientTest, ABrokerComingBackEndsTheSeriesOfFailures) {
  Mosquitto broker;
  Client client(At(broker, "bridge"));
  ASSERT_TRUE(client.Connects());

  broker.Stop();
  ASSERT_TRUE(SpinUntil([&] { return client.disconnections == 1; }));
  EXPECT_FALSE(client.mqtt.Publish("k/state", "dropped while away"));
  EXPECT_EQ(client.mqtt.DroppedCount(), 1u);
  Idle(1500);  // one refused attempt, and the wait has grown to 4 s
  EXPECT_EQ(client.failures, std::vector<std::string>{"connection lost"});
  broker.Start();
  ASSERT_TRUE(SpinUntil([&] { return client.connections == 2; }, 8000));
  EXPECT_TRUE(client.mqtt.Publish("k/state", "back"));

  client.mqtt.DropConnectionForTest();
  ASSERT_TRUE(SpinUntil([&] { return client.connections == 3; }, 2500));
  EXPECT_EQ(client.failures, (std::vector<std::string>{"connection lost", "connection lost"}));
}

// Two programs with one client id: each connection throws the other out. The loser is told once,
// and waits longer each time, so the two do not fight at full speed. A broker that says why
// (DISCONNECT 0x8E) names the take-over; mosquitto 2.0.11 just closes the connection.
TEST(MqttClientTest, ATakeOverIsToldOnceAndTheWaitGrows) {
  Mosquitto broker;
  Client first(At(broker, "same-id"));
  ASSERT_TRUE(first.Connects());
  std::vector<qint64> lost;
  std::vector<qint64> waits;
  QElapsedTimer clock;
  clock.start();
  first.mqtt.onDisconnected = [&] { lost.push_back(clock.elapsed()); };
  first.mqtt.onConnected = [&] {
    if (!lost.empty()) waits.push_back(clock.elapsed() - lost.back());
  };

  Client second(At(broker, "same-id"));
  ASSERT_TRUE(SpinUntil([&] { return waits.size() >= 2; }, 10000));
  ASSERT_EQ(first.failures.size(), 1u);
  EXPECT_TRUE(first.failures[0] == kTakenOver || first.failures[0] == "connection lost")
      << first.failures[0];
  EXPECT_GT(waits[1], waits[0] * 3 / 2);
}

// With the option, a message published retained keeps its flag when delivered live, so a command
// sent retained can be told apart from one sent plainly.
TEST(MqttClientTest, RetainAsPublishedKeepsTheFlagOnLiveMessages) {
  const struct {
    const char* name;
    bool retainAsPublished;
  } cases[] = {{"with the option", true}, {"without", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mosquitto broker;
    Client subscriber(At(broker, "subscriber"));
    Client publisher(At(broker, "publisher"));
    ASSERT_TRUE(subscriber.Connects());
    ASSERT_TRUE(publisher.Connects());
    subscriber.Follow("k/#", "k/probe", c.retainAsPublished);
    ASSERT_TRUE(publisher.mqtt.Publish("k/command", "on", 1, true));
    ASSERT_TRUE(subscriber.Receives({"k/command", "on"}));
    EXPECT_EQ(subscriber.retainedFlags["k/command"], c.retainAsPublished);
  }
}

// A full installation's discovery and states in one pass, each topic twice, through a window far
// smaller: every topic reaches the broker with its last payload.
TEST(MqttClientTest, ThousandsOfRetainedStatesAllReachTheBroker) {
  constexpr int kTopics = 1200;
  Mosquitto broker;
  MqttSettings settings = At(broker, "bridge");
  settings.maxPending = 100;
  Client client(settings);
  ASSERT_TRUE(client.Connects());
  for (const char* payload : {"v1", "v2"}) {
    for (int i = 0; i < kTopics; ++i) {
      ASSERT_TRUE(client.mqtt.Publish("k/r/" + std::to_string(i), payload, 1, true));
    }
  }
  EXPECT_GT(client.mqtt.WaitingRetainedCount(), 0u);
  ASSERT_TRUE(SpinUntil([&] { return client.mqtt.WaitingRetainedCount() == 0; }, 20000));

  auto late = LateSubscriber(broker, "k/r/#");
  const auto allLast = [&] {
    if (late->last.size() != kTopics) return false;
    for (const auto& [topic, payload] : late->last)
      if (payload != "v2") return false;
    return true;
  };
  EXPECT_TRUE(SpinUntil(allLast, 20000)) << late->last.size() << " topics";
  EXPECT_EQ(client.mqtt.DroppedCount(), 0u);
}

// QoS 0 messages are often written, and reported done, before libmosquitto returns their id.
TEST(MqttClientTest, QoS0MessagesDoNotFillTheWindow) {
  Mosquitto broker;
  Client client(At(broker, "bridge"));
  ASSERT_TRUE(client.Connects());
  int accepted = 0;
  for (int i = 0; i < 1500; ++i) accepted += client.mqtt.Publish("k/frame", std::to_string(i));
  EXPECT_EQ(accepted, 1500);
}

// A broker that stops reading: exactly maxPending messages that are not retained are taken, the
// rest dropped and counted, while a retained state waits and, when the broker reads again, goes
// out with its newest payload.
TEST(MqttClientTest, AStalledBrokerGetsTheNewestRetainedStateWhenItReadsAgain) {
  Mosquitto broker;
  MqttSettings settings = At(broker, "bridge");
  settings.maxPending = 4;
  Client client(settings);
  ASSERT_TRUE(client.Connects());

  PauseBroker(broker);
  int accepted = 0;
  for (int i = 0; i < 7; ++i) accepted += client.mqtt.Publish("k/big", Big());
  EXPECT_EQ(accepted, 4);
  EXPECT_EQ(client.mqtt.DroppedCount(), 3u);
  EXPECT_TRUE(client.mqtt.Publish("k/state", "v1", 1, true));
  EXPECT_TRUE(client.mqtt.Publish("k/state", "v2", 1, true));
  EXPECT_EQ(client.mqtt.WaitingRetainedCount(), 1u);

  broker.Resume();
  ASSERT_TRUE(SpinUntil([&] { return client.mqtt.WaitingRetainedCount() == 0; }, 15000));
  auto late = LateSubscriber(broker, "k/state");
  EXPECT_TRUE(late->Receives({"k/state", "v2"}));
  EXPECT_EQ(late->received, std::vector<Message>{Message("k/state", "v2")});
  EXPECT_TRUE(late->retainedFlags["k/state"]);
}

// What was pending on a connection that ended will never be written on it: the next connection
// starts with the window open.
TEST(MqttClientTest, ANewConnectionStartsWithAnOpenWindow) {
  Mosquitto broker;
  MqttSettings settings = At(broker, "bridge");
  settings.maxPending = 4;
  Client client(settings);
  ASSERT_TRUE(client.Connects());
  PauseBroker(broker);
  while (client.mqtt.Publish("k/big", Big())) {
  }
  client.mqtt.DropConnectionForTest();
  broker.Resume();
  ASSERT_TRUE(SpinUntil([&] { return client.connections == 2; }, 8000));
  EXPECT_TRUE(client.mqtt.Publish("k/small", "after"));
}

// A retained state published while the broker is away, or on its way when the broker went, is
// on the broker after the client reconnects (the broker comes back empty).
TEST(MqttClientTest, RetainedStatesOutliveALostConnection) {
  const struct {
    const char* name;
    bool onItsWay;
  } cases[] = {{"published while away", false}, {"on its way when the broker went", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mosquitto broker;
    MqttSettings settings = At(broker, "bridge");
    settings.maxPending = 4;
    Client client(settings);
    ASSERT_TRUE(client.Connects());
    if (c.onItsWay) {
      PauseBroker(broker);
      ASSERT_TRUE(client.mqtt.Publish("k/big", Big()));
      // QoS 0: libmosquitto forgets it with the connection, only the client's set keeps it.
      ASSERT_TRUE(client.mqtt.Publish("k/state", "kept", 0, true));
      EXPECT_EQ(client.mqtt.WaitingRetainedCount(), 0u);
      broker.Stop();
      ASSERT_TRUE(SpinUntil([&] { return client.disconnections == 1; }));
    } else {
      broker.Stop();
      ASSERT_TRUE(SpinUntil([&] { return client.disconnections == 1; }));
      EXPECT_TRUE(client.mqtt.Publish("k/state", "kept", 1, true));
    }
    EXPECT_EQ(client.mqtt.WaitingRetainedCount(), 1u);
    broker.Start();
    ASSERT_TRUE(SpinUntil([&] { return client.connections == 2; }, 8000));
    auto late = LateSubscriber(broker, "k/state");
    EXPECT_TRUE(late->Receives({"k/state", "kept"}));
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

}  // namespace
}  // namespace kvortel
