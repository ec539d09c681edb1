#pragma once

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

struct mosquitto;
struct mosquitto_message;

namespace kvortel {

struct MqttSettings {
  std::string host = "localhost";
  int port = 1883;
  std::string clientId;  // empty: libmosquitto makes up a random one
  std::string user;      // empty: no credentials are sent
  std::string password;  // goes to the broker only: never logged, printed or put in an error
  int keepaliveSeconds = 30;
  // What the broker publishes for us when it loses us without a DISCONNECT; no will when the
  // topic is empty. The bridge sets its status topic, "offline", retained.
  std::string willTopic;
  std::string willPayload;
  bool willRetain = true;
  // Messages handed to libmosquitto and not yet written (QoS 0) or acknowledged (QoS 1 and 2)
  // beyond which Publish drops, so a stalled broker cannot make us grow without end.
  int maxPending = 1000;
};

// An MQTT client on libmosquitto that runs in the Qt thread: socket notifiers feed it, a timer
// keeps the connection alive, and nothing waits on the network, so a silent broker cannot freeze
// the program. Only the host name lookup is synchronous, inside libmosquitto: an IP address or a
// name in /etc/hosts costs nothing, a name the resolver has to ask a DNS server for may block
// the event loop for as long as the resolver takes.
//
// After Start it keeps a connection up by itself: a refused or lost one is tried again after
// 1, 2, 4 … up to 30 s, silently; onConnected and onDisconnected tell the owner. Each connection
// is a clean session, so subscriptions and retained states are the owner's to renew in
// onConnected.
//
// Callbacks run from the event loop, never from inside libmosquitto; they may call Publish,
// Subscribe and Stop, but must not destroy the client (use deleteLater on an owner).
class MqttClient {
 public:
  explicit MqttClient(MqttSettings settings);
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;
  ~MqttClient();

  // Starts connecting and returns at once.
  void Start();
  // Sends DISCONNECT and closes. A clean DISCONNECT makes the broker discard the will, so an
  // owner that announces its status publishes "offline" itself before calling this.
  void Stop();

  bool IsConnected() const { return connected_; }

  // Queues a message; false when it was dropped: while disconnected (nothing is kept for later,
  // the owner re-publishes its retained states in onConnected) or when too much is pending.
  bool Publish(const std::string& topic, const std::string& payload, int qos = 0,
               bool retain = false);
  // Subscribes on the current connection; false while disconnected.
  bool Subscribe(const std::string& topicFilter, int qos = 0);

  // Messages Publish dropped because too much was pending.
  std::uint64_t DroppedCount() const { return dropped_; }
  // Why the last connection attempt failed or the last connection ended; empty when none has.
  const std::string& LastError() const { return lastError_; }

  std::function<void()> onConnected;
  std::function<void()> onDisconnected;
  std::function<void(const std::string& topic, const std::string& payload)> onMessage;

  // Shuts the socket down without a DISCONNECT, as a crash or a pulled cable would, so the broker
  // publishes the will.
  void DropConnectionForTest();

 private:
  struct Event {
    enum Kind { kConnected, kDisconnected, kMessage } kind;
    std::string topic;
    std::string payload;
  };

  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  void Connect();
  void ScheduleReconnect();
  void ReadReady();
  void WriteReady();
  void Tick();
  void AbortConnection();
  void AfterLibrary();
  void ConnectionEnded();
  void Dispatch();

  MqttSettings settings_;
  mosquitto* mosq_ = nullptr;
  bool running_ = false;
  bool connected_ = false;
  bool dispatching_ = false;
  int socket_ = -1;
  int backoffSeconds_ = 1;
  bool publishing_ = false;
  std::uint64_t dropped_ = 0;
  std::string lastError_;
  std::unordered_set<int> pending_;
  std::unordered_set<int> doneDuringPublish_;
  QElapsedTimer attempt_;
  std::deque<Event> events_;
  std::unique_ptr<QSocketNotifier> readNotifier_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
  QTimer tickTimer_;
  QTimer reconnectTimer_;
};

}  // namespace kvortel
