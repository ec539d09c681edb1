#include "mqtt/MqttClient.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include <algorithm>
#include <new>
#include <utility>

namespace kvortel {

namespace {

constexpr int kMaxBackoffSeconds = 30;
// A broker that accepts the TCP connection but never answers CONNECT is given up on after this.
constexpr int kConnackTimeoutMs = 10000;
// MQTT's largest payload; libmosquitto takes the length as an int.
constexpr std::size_t kMaxPayload = 268435455;

// libmosquitto wants one init and one cleanup per process, not per client.
void InitLibraryOnce() {
  static const struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
  } library;
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings) : settings_(std::move(settings)) {
  InitLibraryOnce();
  mosq_ =
      mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true, this);
  if (mosq_ == nullptr) throw std::bad_alloc();
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
  mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
  if (!settings_.user.empty()) {
    mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                              settings_.password.empty() ? nullptr : settings_.password.c_str());
  }
  if (!settings_.willTopic.empty()) {
    mosquitto_will_set(mosq_, settings_.willTopic.c_str(),
                       static_cast<int>(settings_.willPayload.size()), settings_.willPayload.data(),
                       1, settings_.willRetain);
  }
  tickTimer_.setInterval(1000);
  QObject::connect(&tickTimer_, &QTimer::timeout, [this] { Tick(); });
  reconnectTimer_.setSingleShot(true);
  QObject::connect(&reconnectTimer_, &QTimer::timeout, [this] { Connect(); });
}

MqttClient::~MqttClient() {
  onConnected = nullptr;
  onDisconnected = nullptr;
  onMessage = nullptr;
  Stop();
  readNotifier_.reset();
  writeNotifier_.reset();
  mosquitto_destroy(mosq_);
}

void MqttClient::Start() {
  if (running_) return;
  running_ = true;
  backoffSeconds_ = 1;
  tickTimer_.start();
  Connect();
}

void MqttClient::Stop() {
  running_ = false;
  reconnectTimer_.stop();
  tickTimer_.stop();
  if (socket_ < 0) return;
  // Written at once when the socket takes it; libmosquitto closes the socket after it.
  mosquitto_disconnect(mosq_);
  if (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_)) mosquitto_loop_write(mosq_, 1);
  if (mosquitto_socket(mosq_) >= 0) AbortConnection();
  AfterLibrary();
}

void MqttClient::Connect() {
  if (!running_ || socket_ >= 0) return;
  attempt_.start();
  const int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port,
                                         settings_.keepaliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    lastError_ = rc == MOSQ_ERR_ERRNO ? "cannot connect" : mosquitto_strerror(rc);
    if (mosquitto_socket(mosq_) >= 0) AbortConnection();
    ScheduleReconnect();
  }
  AfterLibrary();
}

void MqttClient::ScheduleReconnect() {
  if (!running_ || reconnectTimer_.isActive()) return;
  reconnectTimer_.start(backoffSeconds_ * 1000);
  backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                         bool retain) {
  if (!connected_ || payload.size() > kMaxPayload) return false;
  if (pending_.size() >= static_cast<std::size_t>(settings_.maxPending)) {
    ++dropped_;
    return false;
  }
  int mid = 0;
  publishing_ = true;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
  publishing_ = false;
  // A QoS 0 message that went straight out has been reported done before its id was known.
  if (rc == MOSQ_ERR_SUCCESS && doneDuringPublish_.erase(mid) == 0) pending_.insert(mid);
  doneDuringPublish_.clear();
  AfterLibrary();
  return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Subscribe(const std::string& topicFilter, int qos) {
  if (!connected_) return false;
  const int rc = mosquitto_subscribe(mosq_, nullptr, topicFilter.c_str(), qos);
  AfterLibrary();
  return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::DropConnectionForTest() {
  AbortConnection();
  AfterLibrary();
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  auto* client = static_cast<MqttClient*>(self);
  if (rc != 0) {
    // Refused: libmosquitto closes the socket, and the next attempt follows the backoff.
    client->lastError_ = mosquitto_connack_string(rc);
    return;
  }
  client->connected_ = true;
  client->backoffSeconds_ = 1;
  client->events_.push_back({Event::kConnected, {}, {}});
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<MqttClient*>(self);
  if (client->pending_.erase(mid) == 0 && client->publishing_) {
    client->doneDuringPublish_.insert(mid);
  }
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  client->events_.push_back(
      {Event::kMessage, message->topic,
       std::string(static_cast<const char*>(message->payload),
                   static_cast<std::size_t>(std::max(message->payloadlen, 0)))});
}

void MqttClient::ReadReady() {
  mosquitto_loop_read(mosq_, 1);
  AfterLibrary();
}

void MqttClient::WriteReady() {
  mosquitto_loop_write(mosq_, 1);
  AfterLibrary();
}

void MqttClient::Tick() {
  if (socket_ < 0) return;
  mosquitto_loop_misc(mosq_);
  if (!connected_ && mosquitto_socket(mosq_) >= 0 && attempt_.elapsed() > kConnackTimeoutMs) {
    lastError_ = "the broker does not answer";
    AbortConnection();
  }
  AfterLibrary();
}

// libmosquitto has no call that closes without a DISCONNECT; a shut down socket reads as end of
// stream, on which it closes the socket itself.
void MqttClient::AbortConnection() {
  const int fd = mosquitto_socket(mosq_);
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  mosquitto_loop_read(mosq_, 1);
}

// Follows what the last library call did to the socket: a new one gets notifiers, a closed one
// ends the connection; then delivers what arrived.
void MqttClient::AfterLibrary() {
  const int fd = mosquitto_socket(mosq_);
  if (fd != socket_) {
    readNotifier_.reset();
    writeNotifier_.reset();
    const bool ended = socket_ >= 0;
    socket_ = fd;
    if (ended) ConnectionEnded();
    if (fd >= 0) {
      readNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, [this] { ReadReady(); });
      writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, [this] { WriteReady(); });
    }
  }
  if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
  Dispatch();
}

void MqttClient::ConnectionEnded() {
  pending_.clear();
  if (connected_) {
    connected_ = false;
    if (running_) lastError_ = "connection lost";
    events_.push_back({Event::kDisconnected, {}, {}});
  }
  ScheduleReconnect();
}

void MqttClient::Dispatch() {
  if (dispatching_) return;
  dispatching_ = true;
  while (!events_.empty()) {
    Event event = std::move(events_.front());
    events_.pop_front();
    switch (event.kind) {
      case Event::kConnected:
        if (onConnected) onConnected();
        break;
      case Event::kDisconnected:
        if (onDisconnected) onDisconnected();
        break;
      case Event::kMessage:
        if (onMessage) onMessage(event.topic, event.payload);
        break;
    }
  }
  dispatching_ = false;
}

}  // namespace kvortel
