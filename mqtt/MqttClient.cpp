#include "mqtt/MqttClient.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "mqtt/MqttTlsContext.h"

namespace kvortel {

namespace {

constexpr int kMaxBackoffSeconds = 30;
// A broker that accepts the TCP connection but never answers CONNECT is given up on after this.
constexpr int kConnackTimeoutMs = 10000;
// A connection the broker ends sooner than this is no good one: the back-off goes on growing and
// the failure series goes on, so two programs with one client id, throwing each other out, slow
// down instead of fighting at full speed.
constexpr int kSettledMs = 10000;
// MQTT's largest payload; libmosquitto takes the length as an int.
constexpr std::size_t kMaxPayload = 268435455;

const char kTakenOver[] = "another client with the same id took the connection over";

// libmosquitto wants one init and one cleanup per process, not per client.
void InitLibraryOnce() {
  static const struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
  } library;
}

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The broker's refusal in CONNACK, in the words an operator knows.
std::string Refusal(int rc, bool v5) {
  if (!v5) {
    switch (rc) {
      case 1:
        return "unacceptable protocol version";
      case 2:
        return "client id rejected";
      case 3:
        return "the broker is unavailable";
      case 4:
        return "bad user name or password";
      case 5:
        return "not authorised";
      default:
        return LowerFirst(mosquitto_connack_string(rc));
    }
  }
  switch (rc) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
      return "unacceptable protocol version";
    case MQTT_RC_CLIENTID_NOT_VALID:
      return "client id rejected";
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
      return "bad user name or password";
    case MQTT_RC_NOT_AUTHORIZED:
      return "not authorised";
    case MQTT_RC_SERVER_UNAVAILABLE:
      return "the broker is unavailable";
    case MQTT_RC_SERVER_BUSY:
      return "the broker is busy";
    case MQTT_RC_BANNED:
      return "banned by the broker";
    default:
      return LowerFirst(mosquitto_reason_string(rc));
  }
}

std::string ErrnoText(int error) {
  switch (error) {
    case 0:
      return "cannot connect";
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "the broker does not answer";
    case ECONNRESET:
    case EPIPE:
      return "connection lost";
    default:
      return LowerFirst(std::strerror(error));
  }
}

// A connection that never reached the broker's address, where the name's next address may answer.
bool AddressUnanswered(int error) {
  switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case ETIMEDOUT:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
      return true;
    default:
      return false;
  }
}

bool SocketConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// A publish that can never succeed, however long it waits.
bool Hopeless(int rc) {
  return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_OVERSIZE_PACKET ||
         rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_QOS_NOT_SUPPORTED ||
         rc == MOSQ_ERR_NOT_SUPPORTED;
}

// An encrypted key gets no password rather than a prompt on a terminal nobody watches.
int NoKeyPassword(char*, int, int, void*) {
  return 0;
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings)
    : settings_(std::move(settings)), protocol_(MQTT_PROTOCOL_V5) {
  InitLibraryOnce();
  mosq_ =
      mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true, this);
  if (mosq_ == nullptr) throw std::bad_alloc();
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttClient::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
  mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
  mosquitto_log_callback_set(mosq_, &MqttClient::OnLog);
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
  onConnectionFailed = nullptr;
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
  reported_ = false;
  tickTimer_.start();
  Connect();
}

void MqttClient::Stop() {
  running_ = false;
  reconnectTimer_.stop();
  tickTimer_.stop();
  if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
  lookupId_ = -1;
  addresses_.clear();
  // What the owner published last, its "offline" above all, goes out before the DISCONNECT.
  SendRetained(true);
  waiting_.clear();
  waitingByTopic_.clear();
  inFlight_.clear();
  if (socket_ < 0) return;
  // Written at once when the socket takes it; libmosquitto closes the socket after it.
  mosquitto_disconnect(mosq_);
  if (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_)) mosquitto_loop_write(mosq_, 1);
  if (mosquitto_socket(mosq_) >= 0) AbortConnection();
  AfterLibrary();
}

std::size_t MqttClient::WaitingRetainedCount() const {
  return waiting_.size();
}

void MqttClient::Connect() {
  if (!running_ || socket_ >= 0 || lookupId_ >= 0) return;
  if (!settings_.caFile.empty() && !tlsReady_) {
    const std::string problem = SetUpTls();
    if (!problem.empty()) {
      Fail(problem);
      ScheduleReconnect();
      AfterLibrary();
      return;
    }
  }
  if (addresses_.empty()) {
    LookUp();
    return;
  }
  ConnectToAddress();
}

// The name is looked up on Qt's lookup threads, so a slow name server never holds up the loop;
// a new series of attempts looks it up again, so a changed address is found.
void MqttClient::LookUp() {
  lookupId_ = QHostInfo::lookupHost(
      QString::fromStdString(settings_.host), &reconnectTimer_, [this](const QHostInfo& info) {
        lookupId_ = -1;
        if (!running_) return;
        std::vector<std::string> found;
        for (const QHostAddress& address : info.addresses()) {
          const std::string text = address.toString().toStdString();
          if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
        }
        if (found.empty()) {
          Fail("cannot find the host " + settings_.host);
          ScheduleReconnect();
          AfterLibrary();
          return;
        }
        addresses_ = std::move(found);
        addressIndex_ = 0;
        ConnectToAddress();
      });
}

// Tries the name's addresses in turn, as the standard clients do: one that refuses or cannot be
// reached gives way to the next at once; the last one's failure is the attempt's.
void MqttClient::ConnectToAddress() {
  refusal_.clear();
  tlsError_.clear();
  disconnectSeen_ = false;
  aborted_ = false;
  unanswered_ = false;
  connectError_ = 0;
  tcpConnected_ = false;
  disconnectRc_ = 0;
  disconnectErrno_ = 0;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
  attempt_.start();
  errno = 0;
  const int rc = mosquitto_connect_async(mosq_, addresses_[addressIndex_].c_str(), settings_.port,
                                         settings_.keepaliveSeconds);
  const int error = errno;
  if (rc != MOSQ_ERR_SUCCESS) {
    if (mosquitto_socket(mosq_) >= 0) AbortConnection();
    if (rc == MOSQ_ERR_ERRNO && AddressUnanswered(error) && TryNextAddress()) return;
    if (rc == MOSQ_ERR_ERRNO) {
      Fail(ErrnoText(error));
    } else if (rc == MOSQ_ERR_TLS && !tlsError_.empty()) {
      Fail(tlsError_);
    } else {
      Fail(LowerFirst(mosquitto_strerror(rc)));
    }
    addresses_.clear();
    ScheduleReconnect();
    AfterLibrary();
    return;
  }
  AfterLibrary();
  ConnectFailed(error);
}

bool MqttClient::TryNextAddress() {
  if (addressIndex_ + 1 >= addresses_.size()) return false;
  ++addressIndex_;
  // From the event loop, not from inside the library call that saw the failure.
  reconnectTimer_.start(0);
  return true;
}

// Checked here rather than left to OpenSSL, so a missing file is named as such.
std::string MqttClient::SetUpTls() {
  const auto readable = [](const std::string& path) { return ::access(path.c_str(), R_OK) == 0; };
  if (!readable(settings_.caFile)) return "cannot read the CA file " + settings_.caFile;
  if (settings_.certFile.empty() != settings_.keyFile.empty()) {
    return "a client certificate needs both its certificate and its key file";
  }
  if (!settings_.certFile.empty() && !readable(settings_.certFile)) {
    return "cannot read the certificate file " + settings_.certFile;
  }
  if (!settings_.keyFile.empty() && !readable(settings_.keyFile)) {
    return "cannot read the key file " + settings_.keyFile;
  }
  tlsContext_ = std::make_unique<MqttTlsContext>(settings_.host, !settings_.tlsInsecure);
  if (tlsContext_->Context() == nullptr) return "TLS: cannot create a TLS context";
  mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, tlsContext_->Context());
  mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1);
  const auto orNull = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
  const int rc =
      mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, orNull(settings_.certFile),
                        orNull(settings_.keyFile), &NoKeyPassword);
  if (rc != MOSQ_ERR_SUCCESS) return "TLS: " + LowerFirst(mosquitto_strerror(rc));
  // libmosquitto would check the certificate against the numeric address it is given; the
  // context checks it against the configured name instead.
  mosquitto_tls_insecure_set(mosq_, true);
  tlsReady_ = true;
  return {};
}

void MqttClient::ScheduleReconnect() {
  if (!running_ || reconnectTimer_.isActive()) return;
  reconnectTimer_.start(backoffSeconds_ * 1000);
  backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
}

std::size_t MqttClient::Window() const {
  return static_cast<std::size_t>(std::max(settings_.maxPending, 1));
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                         bool retain) {
  const bool valid = payload.size() <= kMaxPayload && qos >= 0 && qos <= 2 &&
                     mosquitto_pub_topic_check(topic.c_str()) == MOSQ_ERR_SUCCESS;
  if (retain) {
    if (!valid || !running_) return false;
    Keep(topic, payload, qos);
    AfterLibrary();
    return true;
  }
  bool handedOver = false;
  if (valid && connected_) {
    // Retained states first: a message that is not retained only gets a window they leave free.
    SendRetained(false);
    int mid = 0;
    handedOver = waiting_.empty() && pending_.size() < Window() &&
                 HandOver(topic, payload, qos, false, &mid) == MOSQ_ERR_SUCCESS;
  }
  if (!handedOver) ++dropped_;
  AfterLibrary();
  return handedOver;
}

bool MqttClient::Subscribe(const std::string& topicFilter, int qos, bool retainAsPublished) {
  if (!connected_) return false;
  const int options =
      retainAsPublished && protocol_ == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0;
  const int rc = mosquitto_subscribe_v5(mosq_, nullptr, topicFilter.c_str(), qos, options, nullptr);
  AfterLibrary();
  return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::DropConnectionForTest() {
  AbortConnection();
  AfterLibrary();
}

// A newer payload for a waiting topic takes the older one's place in the line.
void MqttClient::Keep(const std::string& topic, const std::string& payload, int qos) {
  const auto found = waitingByTopic_.find(topic);
  if (found != waitingByTopic_.end()) {
    found->second->payload = payload;
    found->second->qos = qos;
    return;
  }
  waitingByTopic_[topic] = waiting_.insert(waiting_.end(), Retained{topic, payload, qos, 0});
}

void MqttClient::SendRetained(bool ignoreWindow) {
  while (connected_ && !waiting_.empty() && (ignoreWindow || pending_.size() < Window())) {
    Retained message = std::move(waiting_.front());
    waitingByTopic_.erase(message.topic);
    waiting_.pop_front();
    int mid = 0;
    const int rc = HandOver(message.topic, message.payload, message.qos, true, &mid);
    if (rc == MOSQ_ERR_SUCCESS) {
      if (mid != 0) {
        message.handedOver = ++handOvers_;
        inFlight_[mid] = std::move(message);
      }
    } else if (!Hopeless(rc)) {
      // The connection is failing: it goes out on the next one.
      const std::string topic = message.topic;
      waitingByTopic_[topic] = waiting_.insert(waiting_.begin(), std::move(message));
      break;
    }
  }
}

// Returns libmosquitto's code; `mid` is 0 when the message is done already.
int MqttClient::HandOver(const std::string& topic, const std::string& payload, int qos, bool retain,
                         int* mid) {
  *mid = 0;
  publishing_ = true;
  const int rc = mosquitto_publish(mosq_, mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
  publishing_ = false;
  // A QoS 0 message that went straight out has been reported done before its id was known.
  if (rc != MOSQ_ERR_SUCCESS || doneDuringPublish_.erase(*mid) > 0) {
    *mid = 0;
  } else {
    pending_.insert(*mid);
  }
  doneDuringPublish_.clear();
  return rc;
}

// Of the retained messages that were on their way, the newest of each topic waits again, unless
// a newer one waits already.
void MqttClient::TakeBackInFlight() {
  std::vector<Retained*> newestFirst;
  for (auto& [mid, message] : inFlight_) newestFirst.push_back(&message);
  std::sort(newestFirst.begin(), newestFirst.end(),
            [](const Retained* a, const Retained* b) { return a->handedOver > b->handedOver; });
  auto front = waiting_.begin();
  for (Retained* message : newestFirst) {
    if (waitingByTopic_.count(message->topic) > 0) continue;
    const std::string topic = message->topic;
    front = waiting_.insert(front, std::move(*message));
    waitingByTopic_[topic] = front;
  }
  inFlight_.clear();
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  auto* client = static_cast<MqttClient*>(self);
  const bool v5 = client->protocol_ == MQTT_PROTOCOL_V5;
  if (rc != 0) {
    // Refused: libmosquitto closes the socket, and the next attempt follows the backoff.
    if (v5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) client->fallBack_ = true;
    client->refusal_ = Refusal(rc, v5);
    return;
  }
  client->connected_ = true;
  client->connectedFor_.start();
  client->events_.push_back({Event::kConnected, {}, {}});
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*) {
  auto* client = static_cast<MqttClient*>(self);
  // The first call tells why; libmosquitto calls again once it finds the socket closed.
  if (client->disconnectSeen_) return;
  client->disconnectSeen_ = true;
  client->disconnectErrno_ = errno;
  client->disconnectRc_ = rc;
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<MqttClient*>(self);
  client->inFlight_.erase(mid);
  if (client->pending_.erase(mid) == 0 && client->publishing_) {
    client->doneDuringPublish_.insert(mid);
  }
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  client->events_.push_back(
      {Event::kMessage, message->topic,
       std::string(static_cast<const char*>(message->payload),
                   static_cast<std::size_t>(std::max(message->payloadlen, 0))),
       message->retain});
}

// libmosquitto tells why a TLS handshake failed only in its log: "OpenSSL Error[0]:
// error:0A000086:SSL routines::certificate verify failed"; the handshake, still there while it
// logs, tells whether the certificate names another host.
void MqttClient::OnLog(mosquitto* mosq, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  auto* client = static_cast<MqttClient*>(self);
  const std::string line = text;
  if (MqttTlsContext::NameMismatch(mosquitto_ssl_get(mosq))) {
    client->tlsError_ = "the broker's certificate is for another host name";
  } else if (!client->tlsError_.empty()) {
    return;
  } else if (line.rfind("OpenSSL Error", 0) == 0) {
    client->tlsError_ = line.substr(line.rfind(':') + 1);
    // What OpenSSL says when the broker answers a TLS hello by hanging up.
    if (client->tlsError_ == "unexpected eof while reading") {
      client->tlsError_ = "the broker closed the connection in the TLS handshake (no TLS there?)";
    }
  } else if (line.rfind("Error: ", 0) == 0) {
    std::string error = line.substr(7);
    if (!error.empty() && error.back() == '.') error.pop_back();
    client->tlsError_ = "TLS: " + LowerFirst(error);
  }
}

void MqttClient::ReadReady() {
  if (ConnectFailed(0)) return;
  mosquitto_loop_read(mosq_, 1);
  AfterLibrary();
}

// libmosquitto runs the TLS handshake from its read call only: while the handshake wants to
// write, a writable socket has to drive it from there.
void MqttClient::WriteReady() {
  if (ConnectFailed(0)) return;
  mosquitto_loop_write(mosq_, 1);
  if (tlsReady_ && !connected_ && mosquitto_socket(mosq_) >= 0) mosquitto_loop_read(mosq_, 1);
  AfterLibrary();
}

// A connection the kernel could not make. libmosquitto's TLS handshake takes it for a passing
// failure (and may have read the socket's error already) and would go on trying until the
// answer's deadline. Only looked at until the connection is made: later errors are libmosquitto's
// to read and tell. `error` is what the caller saw when the socket's own is gone.
bool MqttClient::ConnectFailed(int error) {
  const int fd = mosquitto_socket(mosq_);
  if (connected_ || fd < 0 || tcpConnected_) return false;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  if (info.tcpi_state == TCP_SYN_SENT) return false;
  if (info.tcpi_state != TCP_CLOSE) {
    tcpConnected_ = true;
    return false;
  }
  int socketError = 0;
  length = sizeof socketError;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
  const int cause = socketError != 0 ? socketError : error;
  if (!AddressUnanswered(cause)) {
    // Made, then reset at once (or nothing says otherwise): its reader sees the end of the stream.
    tcpConnected_ = true;
    return false;
  }
  connectError_ = cause;
  unanswered_ = true;
  AbortConnection();
  AfterLibrary();
  return true;
}

void MqttClient::Tick() {
  if (socket_ < 0) return;
  mosquitto_loop_misc(mosq_);
  const int fd = mosquitto_socket(mosq_);
  if (!connected_ && fd >= 0 && attempt_.elapsed() > kConnackTimeoutMs) {
    refusal_ = "the broker does not answer";
    unanswered_ = !SocketConnected(fd);
    AbortConnection();
  }
  AfterLibrary();
}

// libmosquitto has no call that closes without a DISCONNECT. Its descriptor is swapped for one
// end of a local pair whose other end writes nothing more, which closes the connection at once:
// whatever libmosquitto does next (even a TLS hello it could not write to a refused connection,
// where a shut down socket would have it try again for ever) ends in end of stream, on which it
// closes the socket itself.
void MqttClient::AbortConnection() {
  const int fd = mosquitto_socket(mosq_);
  if (fd < 0) return;
  aborted_ = true;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0) {
    ::shutdown(pair[1], SHUT_WR);
    ::dup3(pair[0], fd, O_CLOEXEC);
    ::close(pair[0]);
    mosquitto_loop_read(mosq_, 1);
    ::close(pair[1]);
    return;
  }
  ::shutdown(fd, SHUT_RDWR);
  mosquitto_loop_read(mosq_, 1);
}

// Follows what the last library call did to the socket: a new one gets notifiers, a closed one
// ends the connection; then hands over what waits and delivers what arrived.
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
  SendRetained(false);
  if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
  Dispatch();
}

void MqttClient::ConnectionEnded() {
  pending_.clear();
  TakeBackInFlight();
  const bool wasConnected = connected_;
  if (connected_) {
    connected_ = false;
    events_.push_back({Event::kDisconnected, {}, {}});
  }
  if (!running_) return;
  if (fallBack_) {
    // A broker that does not speak MQTT 5 gets 3.1.1 from now on, at once.
    fallBack_ = false;
    protocol_ = MQTT_PROTOCOL_V311;
    reconnectTimer_.start(0);
    return;
  }
  const bool addressUnanswered =
      unanswered_ || (disconnectRc_ == MOSQ_ERR_ERRNO && AddressUnanswered(disconnectErrno_));
  if (!wasConnected && addressUnanswered && TryNextAddress()) return;
  addresses_.clear();
  std::string reason;
  if (wasConnected) {
    // Ended by the broker: with a DISCONNECT, or, as Debian 12's mosquitto 2.0.11 does when
    // another client with our id takes over, without a word (end of stream).
    const bool byBroker = disconnectRc_ >= 0x80 || (disconnectRc_ == MOSQ_ERR_CONN_LOST &&
                                                    disconnectErrno_ == 0 && !aborted_);
    if (!byBroker || connectedFor_.elapsed() >= kSettledMs) {
      backoffSeconds_ = 1;
      reported_ = false;
    }
    if (disconnectRc_ == MQTT_RC_SESSION_TAKEN_OVER) {
      reason = kTakenOver;
    } else if (disconnectRc_ >= 0x80) {
      // A DISCONNECT from the broker carries a reason code; libmosquitto's own codes are below.
      reason =
          "the broker closed the connection: " + LowerFirst(mosquitto_reason_string(disconnectRc_));
    } else {
      reason = "connection lost";
    }
  } else {
    reason = AttemptFailure(disconnectRc_ == MOSQ_ERR_ERRNO);
  }
  Fail(reason);
  ScheduleReconnect();
}

std::string MqttClient::AttemptFailure(bool refusedByErrno) const {
  if (connectError_ != 0) return ErrnoText(connectError_);
  if (!refusal_.empty()) return refusal_;
  if (!tlsError_.empty()) return tlsError_;
  if (refusedByErrno) return ErrnoText(disconnectErrno_);
  if (disconnectRc_ == MOSQ_ERR_TLS) return "TLS handshake failed";
  return "the broker closed the connection";
}

// Only the first failure of a series reaches the owner; LastError keeps the latest.
void MqttClient::Fail(const std::string& reason) {
  lastError_ = reason;
  if (!running_ || reported_) return;
  reported_ = true;
  events_.push_back({Event::kFailed, {}, reason});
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
      case Event::kFailed:
        if (onConnectionFailed) onConnectionFailed(event.payload);
        break;
      case Event::kMessage:
        if (onMessage) onMessage(event.topic, event.payload, event.retained);
        break;
    }
  }
  dispatching_ = false;
}

}  // namespace kvortel
