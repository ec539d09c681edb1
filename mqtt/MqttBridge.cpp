/*
 * Mirrors the station to an MQTT broker and turns broker messages into station calls. Outward, the
 * observer overrides build JSON or text and hand it to the client; frames, log lines and command
 * errors go out unretained, while states, status and discovery are retained. Inward, the client's
 * callbacks lead to OnConnected, which subscribes and publishes everything again, and to
 * OnMessage, which runs one command and reports its failure. Station texts are CP1251 and MQTT
 * texts UTF-8, so text is converted where the two meet. The maps of what was published let a later
 * pass remove records and functions that are gone.
 */
#include "mqtt/MqttBridge.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/Cp1251.h"
#include "core/Error.h"

namespace kvortel {
namespace {

constexpr int kStateQos = 1;  // retained states, status and discovery must arrive
constexpr std::uint8_t kFrameStart = 35;
// The longest sensible command is a few hundred bytes; a huge action list would hold the line.
constexpr std::size_t kMaxCommandPayload = 64 * 1024;

// The will repeats the topic, payload and retain flag the destructor uses for "offline", so
// subscribers read the same status whether the program ends in order or the connection just dies.
MqttSettings ClientSettings(const MqttConfig& config) {
  MqttSettings settings;
  settings.host = config.host;
  settings.port = config.port;
  settings.clientId = config.clientId;
  settings.user = config.user;
  settings.password = config.password;
  settings.willTopic = config.topic + "/status";
  settings.willPayload = "offline";
  settings.willRetain = true;
  settings.caFile = config.caFile;
  settings.certFile = config.certFile;
  settings.keyFile = config.keyFile;
  settings.tlsInsecure = config.tlsInsecure;
  return settings;
}

// Gives the topic without the configured prefix: module 3 becomes "module/3/state". Publishing and
// removal both build it here, since a removal only works on exactly the topic that was retained.
std::string RecordTopic(RecordKind kind, int position) {
  return std::string(kind == RecordKind::kModule ? "module/" : "object/") +
         std::to_string(position) + "/state";
}

}  // namespace

// The client's settings come from the member config_, because the parameter has been moved from by
// then. This relies on config_ being declared before client_.
MqttBridge::MqttBridge(Station& station, MqttConfig config)
    : station_(station), config_(std::move(config)), client_(ClientSettings(config_)) {
  client_.onConnected = [this] { OnConnected(); };
  client_.onConnectionFailed = [this](const std::string& reason) {
    // Remembered so that the next successful connection is reported as the end of the trouble.
    failing_ = true;
    Report("no connection to the broker " + Broker() + ": " + reason);
  };
  client_.onMessage = [this](const std::string& topic, const std::string& payload, bool retained) {
    OnMessage(topic, payload, retained);
  };
  station_.AddObserver(*this);
}

MqttBridge::~MqttBridge() {
  station_.RemoveObserver(*this);
  // A clean disconnect makes the broker drop the will: say "offline" ourselves first.
  if (client_.IsConnected()) client_.Publish(Topic("status"), "offline", kStateQos, true);
  // Stop sends retained messages still waiting, "offline" among them, before the DISCONNECT. It
  // may still deliver queued events to the callbacks, so it runs here, while the maps declared
  // after client_ still exist.
  client_.Stop();
}

std::string MqttBridge::Topic(std::string_view after) const {
  return config_.topic + "/" + std::string(after);
}

void MqttBridge::Publish(const std::string& topicAfterPrefix, const std::string& payload,
                         bool retain) {
  // The result is ignored: an unretained message that finds no connection or no room in the
  // client's window is simply lost.
  client_.Publish(Topic(topicAfterPrefix), payload, retain ? kStateQos : 0, retain);
}

void MqttBridge::FrameReceived(const TCMD& frame) {
  // Size limits how much of Text is published, and the hash is passed on as received, not computed
  // again as in FrameSent.
  Publish("frame/in", FrameJson(static_cast<std::uint8_t>(frame.Address), frame.Hash,
                                std::string_view(frame.Text).substr(0, frame.Size)));
}

void MqttBridge::FrameSent(std::uint8_t address, std::string_view text) {
  // The checksum is the low byte of start byte, address and text bytes added up. Address 200 with
  // text "AB" gives 35 + 200 + 65 + 66 = 366, published as 110.
  unsigned sum = kFrameStart + address;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  Publish("frame/out", FrameJson(address, static_cast<std::uint8_t>(sum), text));
}

void MqttBridge::LogLine(const std::string& line) {
  if (config_.log) Publish("log", Cp1251ToUtf8(line));
}

void MqttBridge::ModuleChanged(std::uint16_t position) {
  PublishState(RecordKind::kModule, position, false);
}

void MqttBridge::ObjectChanged(std::uint16_t position) {
  PublishState(RecordKind::kObject, position, false);
}

// Also while the broker is away: the client keeps retained messages until it is back, so the
// removals of what this reload took away reach it too.
void MqttBridge::Reloaded() {
  PublishAllStates();
  if (config_.discovery) PublishDiscovery();
}

std::string MqttBridge::Broker() const {
  // A colon in the host means a numeric IPv6 address, which needs brackets to keep the port apart:
  // "::1" with port 1883 reads "[::1]:1883".
  const bool v6 = config_.host.find(':') != std::string::npos;
  return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(config_.port);
}

// Once per series of failures, and once when it ends: on standard error, in the log pane and the
// journal; never in a box, and never with the password.
void MqttBridge::Report(const std::string& utf8) {
  std::fprintf(stderr, "kvortel: MQTT: %s\n", utf8.c_str());
  station_.log.AppendLine(Utf8ToCp1251Lossy("MQTT: " + utf8));
}

void MqttBridge::OnConnected() {
  // A first connection without an earlier failure stays silent.
  if (std::exchange(failing_, false)) Report("connected to the broker " + Broker());
  // Replaces the retained "offline" that the will or an earlier shutdown left on the broker.
  Publish("status", "online", true);
  // Retain as published: a command someone left retained arrives marked as such.
  for (const char* command : {"frame/send", "function/+/run", "actions"}) {
    // The client connects with a clean session, so the broker forgets subscriptions and they are
    // made again on each connection.
    client_.Subscribe(Topic(command), 1, true);
  }
  states_.clear();
  PublishAllStates();
  if (config_.discovery) PublishDiscovery();
}

void MqttBridge::PublishState(RecordKind kind, int position, bool always) {
  const Plan& plan = station_.plan;
  const bool module = kind == RecordKind::kModule;
  // Positions count from 1 and index the plan's arrays directly, without subtracting one.
  if (position < 1 || position > (module ? plan.ModuleCount : plan.ObjectCount)) return;
  const auto index = static_cast<std::size_t>(position);
  const std::string payload =
      module ? RecordStateJson(plan.Modules[index].Code, plan.Modules[index].Name,
                               plan.Modules[index].On, plan.Modules[index].Error,
                               plan.Modules[index].Warning)
             : RecordStateJson(plan.Objects[index].Code, plan.Objects[index].Name,
                               plan.Objects[index].On, plan.Objects[index].Error,
                               plan.Objects[index].Warning);
  std::string& last = states_[{kind, position}];
  if (!always && last == payload) return;
  // The payload is remembered only once the client accepts it, which it also does while the broker
  // is away. After a refusal the old value stays, so the next change notice tries again.
  if (client_.Publish(Topic(RecordTopic(kind, position)), payload, kStateQos, true)) {
    last = payload;
  }
}

void MqttBridge::PublishAllStates() {
  const Plan& plan = station_.plan;
  for (int i = 1; i <= plan.ModuleCount; ++i) PublishState(RecordKind::kModule, i, true);
  for (int i = 1; i <= plan.ObjectCount; ++i) PublishState(RecordKind::kObject, i, true);
  // Records gone since: their retained states go too.
  for (auto it = states_.begin(); it != states_.end();) {
    const auto [kind, position] = it->first;
    if (position <= (kind == RecordKind::kModule ? plan.ModuleCount : plan.ObjectCount)) {
      ++it;
      continue;
    }
    // An empty retained payload makes the broker delete the retained message. If a reload shrinks
    // the plan from 5 modules to 3, modules 4 and 5 are cleared here.
    client_.Publish(Topic(RecordTopic(kind, position)), "", kStateQos, true);
    it = states_.erase(it);
  }
}

void MqttBridge::PublishDiscovery() {
  const Plan& plan = station_.plan;
  const std::string& prefix = config_.topic;
  const std::string& discovery = config_.discoveryPrefix;
  const auto send = [this](const DiscoveryMessage& message) {
    // Discovery topics are already complete, so they bypass Publish, which would put the station's
    // prefix in front.
    client_.Publish(message.topic, message.payload, kStateQos, true);
  };
  std::set<std::pair<RecordKind, int>> records;
  for (int i = 1; i <= plan.ModuleCount; ++i) {
    for (const auto& m : RecordDiscovery(prefix, discovery, RecordKind::kModule, i,
                                         plan.Modules[static_cast<std::size_t>(i)].Name)) {
      send(m);
    }
    records.insert({RecordKind::kModule, i});
  }
  for (int i = 1; i <= plan.ObjectCount; ++i) {
    for (const auto& m : RecordDiscovery(prefix, discovery, RecordKind::kObject, i,
                                         plan.Objects[static_cast<std::size_t>(i)].Name)) {
      send(m);
    }
    records.insert({RecordKind::kObject, i});
  }
  // One button per code: a code is run by the first function that has it.
  std::set<std::uint16_t> codes;
  for (int i = 1; i <= plan.FunctionCount; ++i) {
    const TFunction_& function = plan.Functions[static_cast<std::size_t>(i)];
    // With codes 5, 7, 5 only two buttons are sent, and code 5 carries the name of its first
    // function.
    if (codes.insert(function.Code).second) {
      send(FunctionDiscovery(prefix, discovery, function.Code, function.Name));
    }
  }
  for (const auto& [kind, position] : announced_) {
    if (records.count({kind, position}) == 0) {
      for (const auto& m : RecordDiscoveryRemoval(prefix, discovery, kind, position)) send(m);
    }
  }
  for (const std::uint16_t code : announcedFunctions_) {
    if (codes.count(code) == 0) send(FunctionDiscoveryRemoval(prefix, discovery, code));
  }
  // Replaced only after both comparisons, which need the previous announcement to find what has
  // gone.
  announced_ = std::move(records);
  announcedFunctions_ = std::move(codes);
}

void MqttBridge::OnMessage(const std::string& topic, const std::string& payload, bool retained) {
  const std::string text = RunCommand(topic, payload, retained);
  // Empty covers both success and a topic that is no command, so neither gets an answer.
  if (text.empty()) return;
  Publish("error", text);
  station_.journal.Write(Utf8ToCp1251Lossy("MQTT " + topic + ": " + text));
}

// Works in two steps: the payload is parsed into a work closure, then the closure runs. A
// malformed payload is thus refused before the station is touched, and each step has its own catch
// because the error texts differ in encoding.
std::string MqttBridge::RunCommand(const std::string& topic, const std::string& payload,
                                   bool retained) {
  const std::string prefix = config_.topic + "/";
  if (topic.rfind(prefix, 0) != 0) return {};
  const std::string_view command = std::string_view(topic).substr(prefix.size());
  // A retained command would run again at every start of ours; its removal (an empty retained
  // message) is no command at all.
  if (retained)
    return payload.empty() ? "" : "retained commands are not run; publish without retain";
  // Checked before parsing; exactly 65536 bytes still pass.
  if (payload.size() > kMaxCommandPayload) {
    return "the payload is larger than " + std::to_string(kMaxCommandPayload / 1024) + " KiB";
  }
  constexpr std::string_view kFunction = "function/";
  constexpr std::string_view kRun = "/run";
  std::function<void()> work;
  try {  // what the payload asks for; these errors are UTF-8 texts
    if (command == "frame/send") {
      work = [this, frame = ParseFrameCommand(payload)] {
        station_.SendFrame(frame.address, frame.text);
      };
    } else if (command == "actions") {
      work = [this, actions = ParseActionList(payload)] { station_.RunActionList(actions); };
    } else if (command.size() > kFunction.size() + kRun.size() &&
               command.substr(0, kFunction.size()) == kFunction &&
               command.substr(command.size() - kRun.size()) == kRun) {
      // For "function/12/run", 15 characters less 9 and 4 leave "12". The length test above keeps
      // out "function//run", whose code is empty, and "function/run", where prefix and suffix
      // would share a slash.
      const std::string_view codeText =
          command.substr(kFunction.size(), command.size() - kFunction.size() - kRun.size());
      const auto code = ParseFunctionCode(codeText);
      if (!code) return "not a function code: " + std::string(codeText);
      work = [this, code = *code] { station_.RunFunction(code); };
    } else {
      return {};
    }
  } catch (const std::exception& error) {
    return error.what();
  }
  // Unsent frames are found by comparing the station's counter around the call: 10 before and 12
  // after gives "2 frames were not sent". If the work throws, its own message is returned instead.
  const std::uint64_t notSentBefore = station_.FramesNotSent();
  try {  // the station's errors are the operator's CP1251 texts
    work();
  } catch (const std::exception& error) {
    return Cp1251ToUtf8(error.what());
  }
  if (const std::uint64_t notSent = station_.FramesNotSent() - notSentBefore; notSent > 0) {
    return "the line is closed: " + std::to_string(notSent) +
           (notSent == 1 ? " frame was" : " frames were") + " not sent";
  }
  return {};
}

}  // namespace kvortel
