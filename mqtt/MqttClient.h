#pragma once

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace kvortel {

class MqttTlsContext;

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
  // beyond which a message that is not retained is dropped, so a stalled broker cannot make us
  // grow without end. Retained messages wait instead (see Publish).
  int maxPending = 1000;
  // TLS (libmosquitto's own) when caFile is set: the broker's certificate must chain to it and
  // name the host. certFile and keyFile (both or neither) are this client's certificate.
  // tlsInsecure skips the name check: for tests only, never a default.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  bool tlsInsecure = false;
};

// An MQTT client on libmosquitto that runs in the Qt thread: socket notifiers feed it, a timer
// keeps the connection alive, and nothing waits on the network, so a silent broker cannot freeze
// the program. The host name is looked up on Qt's lookup threads, and each address it resolves to
// is tried in turn until one answers ("localhost" is ::1 first on a standard Debian, where a
// broker may listen on 127.0.0.1 only); TLS checks the certificate against the configured name.
//
// After Start it keeps a connection up by itself: a refused or lost one is tried again after
// 1, 2, 4 … up to 30 s; onConnected, onDisconnected and onConnectionFailed tell the owner. The
// wait starts again at 1 s after a good connection ends; a connection the broker closes within
// 10 s of making it is no good one, so two programs with one client id, each throwing the other
// out, slow down instead of fighting at full speed. It speaks MQTT 5, and 3.1.1 from the next
// attempt on to a broker that refuses 5. Each connection is a clean session: subscriptions are
// the owner's to renew in onConnected; retained messages that have not reached the broker are the
// client's (see Publish).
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

  // A message that is not retained is handed to libmosquitto at once, or dropped (false, and
  // counted) while disconnected or when too much is pending. A retained one is never dropped
  // while the client runs: it waits in a set keyed by topic, where a newer payload replaces an
  // older one not yet sent, and goes out, before anything else, as the pending window opens;
  // one handed over but not acknowledged when a connection ends goes back into the set unless a
  // newer one is there. The set goes out first on a new connection, before onConnected. Stop
  // hands what waits to libmosquitto, ignoring the window, before its DISCONNECT, then empties the
  // set. Returns true for a retained message while the client runs (between Start and Stop);
  // false for an invalid topic, QoS or payload, which is counted only when not retained.
  bool Publish(const std::string& topic, const std::string& payload, int qos = 0,
               bool retain = false);
  // Subscribes on the current connection; false while disconnected. With retainAsPublished a
  // message that was published retained arrives with its retain flag even when it is delivered
  // live (MQTT 5), so a command sent retained can be told apart.
  bool Subscribe(const std::string& topicFilter, int qos = 0, bool retainAsPublished = false);

  // Messages that are not retained for which Publish returned false.
  std::uint64_t DroppedCount() const { return dropped_; }
  // Retained messages waiting for the pending window (or for a connection).
  std::size_t WaitingRetainedCount() const;
  // Messages handed to libmosquitto and not yet written (QoS 0) or acknowledged (QoS 1 and 2).
  std::size_t PendingCount() const { return pending_.size(); }
  // Why the last connection attempt failed or the last connection ended; empty when none has.
  const std::string& LastError() const { return lastError_; }

  std::function<void()> onConnected;
  std::function<void()> onDisconnected;
  // The first failure of a series, once: a connection that could not be made or was refused
  // (after Start, or after a good connection) or a connection that ended while running.
  // `reason` is a short English text: "connection refused", "not authorised", "the broker does
  // not answer", "connection lost", "another client with the same id took the connection
  // over" (from a broker that says so with MQTT 5's DISCONNECT; mosquitto 2.0.11 just closes, seen
  // as "connection lost"), a TLS failure ("certificate verify failed", "the broker's certificate
  // is for another host name" …). A good connection ends the series, so its loss is told again;
  // a connection the broker closes within 10 s of making it is no good one. Never contains the
  // password.
  std::function<void(const std::string& reason)> onConnectionFailed;
  std::function<void(const std::string& topic, const std::string& payload, bool retained)>
      onMessage;

  // Shuts the socket down without a DISCONNECT, as a crash or a pulled cable would, so the broker
  // publishes the will.
  void DropConnectionForTest();

 private:
  struct Event {
    enum Kind { kConnected, kDisconnected, kFailed, kMessage } kind;
    std::string topic;
    std::string payload;  // for kFailed, the reason
    bool retained = false;
  };
  // A retained message waiting for the window, or handed over and not yet done.
  struct Retained {
    std::string topic;
    std::string payload;
    int qos = 0;
    std::uint64_t handedOver = 0;  // which hand-over: of two in flight on one topic the later wins
  };

  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  void Connect();
  void LookUp();
  void ConnectToAddress();
  bool TryNextAddress();
  std::string SetUpTls();
  void ScheduleReconnect();
  void ReadReady();
  void WriteReady();
  bool ConnectFailed(int error);
  void Tick();
  void AbortConnection();
  void AfterLibrary();
  void ConnectionEnded();
  std::string AttemptFailure(bool refusedByErrno) const;
  void Fail(const std::string& reason);
  void Dispatch();
  std::size_t Window() const;
  void Keep(const std::string& topic, const std::string& payload, int qos);
  void SendRetained(bool ignoreWindow);
  void TakeBackInFlight();
  int HandOver(const std::string& topic, const std::string& payload, int qos, bool retain,
               int* mid);

  MqttSettings settings_;
  mosquitto* mosq_ = nullptr;
  int protocol_ = 0;
  bool running_ = false;
  bool connected_ = false;
  bool dispatching_ = false;
  bool tlsReady_ = false;
  int socket_ = -1;
  int backoffSeconds_ = 1;
  // A failure was reported and no good connection has ended the series since.
  bool reported_ = false;
  bool fallBack_ = false;
  // What the library said about the attempt or the connection, turned into a reason at its end.
  bool disconnectSeen_ = false;
  bool aborted_ = false;  // by us: no DISCONNECT, and nothing the broker did
  int disconnectRc_ = 0;
  int disconnectErrno_ = 0;
  std::string refusal_;
  std::string tlsError_;
  bool publishing_ = false;
  std::uint64_t dropped_ = 0;
  std::uint64_t handOvers_ = 0;
  std::string lastError_;
  std::unordered_set<int> pending_;
  std::unordered_set<int> doneDuringPublish_;
  std::list<Retained> waiting_;
  std::unordered_map<std::string, std::list<Retained>::iterator> waitingByTopic_;
  std::unordered_map<int, Retained> inFlight_;
  // The addresses the host name resolved to for this series of attempts, and the one tried now.
  std::vector<std::string> addresses_;
  std::size_t addressIndex_ = 0;
  int lookupId_ = -1;
  bool unanswered_ = false;  // the attempt ended before TCP reached the address
  int connectError_ = 0;     // why the kernel could not connect, when it could not
  bool tcpConnected_ = false;
  std::unique_ptr<MqttTlsContext> tlsContext_;
  QElapsedTimer attempt_;
  QElapsedTimer connectedFor_;
  std::deque<Event> events_;
  std::unique_ptr<QSocketNotifier> readNotifier_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
  QTimer tickTimer_;
  QTimer reconnectTimer_;
};

}  // namespace kvortel
