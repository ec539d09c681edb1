#include "web/WebLive.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"
#include "web/HttpExchange.h"
#include "web/RunOnThreadOf.h"
#include "web/WebServerThread.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::SpinUntil;

QJsonObject Json(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A value as compact JSON, in brackets.
std::string Text(const QJsonValue& value) {
  return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// A page's live connection as the browser opens it: with the session's cookie, from the page's
// own origin. It keeps the messages that come, unless given something to hand them to instead.
class Page {
 public:
  Page(quint16 port, const QByteArray& cookie,
       std::function<void(const QJsonObject&)> take = nullptr)
      : take_(std::move(take)) {
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
    request.setRawHeader("Origin", "http://127.0.0.1:" + QByteArray::number(port));
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& message) {
      if (take_) return take_(Json(message));
      messages_.push_back(Json(message));
    });
    socket.open(request);
  }

  bool Open() {
    return SpinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
  }
  bool Closed() {
    return SpinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  }

  // The first message of kind `t` not taken yet; an empty object when none comes in time.
  QJsonObject Take(const char* t) {
    QJsonObject found;
    SpinUntil([&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if ((*it)["t"].toString() != QLatin1String(t)) continue;
        found = *it;
        messages_.erase(it);
        return true;
      }
      return false;
    });
    return found;
  }

  // The reply to a request (its id is added).
  QJsonObject Ask(QJsonObject request) {
    request["id"] = ++asked_;
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson()));
    QJsonObject reply;
    SpinUntil([&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if ((*it)["t"] != "reply" || (*it)["id"] != asked_) continue;
        reply = *it;
        messages_.erase(it);
        return true;
      }
      return false;
    });
    return reply;
  }

  QWebSocket socket;

 private:
  std::function<void(const QJsonObject&)> take_;
  std::vector<QJsonObject> messages_;
  int asked_ = 0;
};

// A page as a bare socket: it does the handshake and then reads only when told to, with the
// smallest receive buffer the system gives, and never answers a ping.
class StalledPage {
 public:
  explicit StalledPage(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray request = "GET /live HTTP/1.1\r\nHost: " + at +
                               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\nOrigin: http://" +
                               at + "\r\n\r\n";
    ::send(fd_, request.constData(), static_cast<std::size_t>(request.size()), 0);
  }
  StalledPage(const StalledPage&) = delete;
  StalledPage& operator=(const StalledPage&) = delete;
  ~StalledPage() { ::close(fd_); }

  // Reads the handshake's answer, no more than has come with it.
  bool Upgraded() {
    SpinUntil([&] {
      ReadAvailable();
      return buffer_.contains("\r\n\r\n") || hungUp_;
    });
    const int end = buffer_.indexOf("\r\n\r\n");
    const bool upgraded = end > 0 && buffer_.startsWith("HTTP/1.1 101");
    buffer_.remove(0, end + 4);
    return upgraded;
  }

  // Reads what has come and hands over its whole text messages.
  void Read(const std::function<void(const QJsonObject&)>& take) {
    ReadAvailable();
    for (;;) {
      if (buffer_.size() < 2) return;
      const auto byte = [&](int i) { return static_cast<unsigned char>(buffer_[i]); };
      qint64 length = byte(1) & 0x7F;
      int at = 2;
      if (length == 126) {
        if (buffer_.size() < 4) return;
        length = byte(2) << 8 | byte(3);
        at = 4;
      } else if (length == 127) {
        if (buffer_.size() < 10) return;
        length = 0;
        for (int i = 2; i < 10; ++i) length = length << 8 | byte(i);
        at = 10;
      }
      if (buffer_.size() < at + length) return;
      if ((byte(0) & 0x0F) == 1) take(QJsonDocument::fromJson(buffer_.mid(at, length)).object());
      buffer_.remove(0, at + static_cast<int>(length));
    }
  }

  std::uint64_t BytesRead() const { return bytesRead_; }
  // Whether the server has closed the connection (as far as has been read).
  bool HungUp() const { return hungUp_; }

 private:
  void ReadAvailable() {
    char chunk[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) hungUp_ = true;
      if (got <= 0) return;
      bytesRead_ += static_cast<std::uint64_t>(got);
      buffer_.append(chunk, static_cast<qsizetype>(got));
    }
  }

  int fd_ = -1;
  QByteArray buffer_;
  std::uint64_t bytesRead_ = 0;
  bool hungUp_ = false;
};

// The test works in a folder of its own, where the plan's picture and icons are found by their
// relative names, as in an installation.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A station over a small installation and a pseudo-terminal, its web page on a loopback port.
// Module 1 at (60, 60) has functions 41 (a frame) and 42 (one that fails); object 1 at (60, 200)
// has function 40; a frame "ALARM" to address 5 raises object 2's error. Each test runs with the
// server on the station's thread and on a thread of its own, as the program runs it.
class WebLiveTest : public ::testing::TestWithParam<bool> {
 protected:
  WebLiveTest() {
    std::filesystem::create_directory("Object");
    for (const char* picture : {"plan.bmp", "Object/chip.bmp", "Object/question.bmp"}) {
      QImage image(picture[0] == 'p' ? 200 : 16, picture[0] == 'p' ? 260 : 16,
                   QImage::Format_RGB32);
      image.fill(0xFF406080);
      image.save(QString::fromLatin1(picture), "BMP");
    }
    dir.Write("modules.txt", Cp1251("1\r\n21~Котёл~60~60~\r\n"));
    dir.Write("objects.txt", "2\r\n7~1~Lamp~60~200~\r\n8~1~Fan~120~200~\r\n");
    dir.Write("functions.txt", Cp1251("3\r\n40~0~1~Свет~on_on O1\r\n41~1~1~Poll~do 21:STATUS\r\n"
                                      "42~1~1~Broken~do 1x:X\r\n"));
    dir.Write("scripts.txt", "1\r\nevent 5:ALARM#error_on O2~\r\n0\r\n");
    dir.Write("Ini.ini",
              "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\n"
              "file_Object_=objects.txt\r\nfile_Function_=functions.txt\r\n"
              "file_Script=scripts.txt\r\n");
    station.OpenJournal();
    station.Start({});
    station.OpenLineAtStart(line.SlaveName(), 12);
  }

  void Serve(const WebUsers& users, std::chrono::milliseconds ping = WebLiveClient::kPingInterval) {
    WebSettings settings;
    settings.host = "127.0.0.1";
    settings.loopback = true;
    if (GetParam()) {
      serverThread = std::make_unique<WebServerThread>(
          settings, users,
          [this](const std::string& text) {
            QMetaObject::invokeMethod(
                &logHost, [this, text] { station.log.AppendLine(text); }, Qt::QueuedConnection);
          },
          "");
      WebServer& made = serverThread->Server();
      RunOnThreadOf(&made, [&] { made.SetClock(Clock()); });
      live = std::make_unique<WebLive>(station, made, ping);
      ASSERT_TRUE(serverThread->Start());
      port = made.Port();
      return;
    }
    server = std::make_unique<WebServer>(
        settings, users, [this](const std::string& text) { station.log.AppendLine(text); });
    server->SetClock(Clock());
    ASSERT_TRUE(server->Start());
    port = server->Port();
    live = std::make_unique<WebLive>(station, *server, ping);
  }

  // The sessions' clock: the steady one, moved on by `later`.
  std::function<WebSessions::Clock::time_point()> Clock() {
    return [this] { return WebSessions::Clock::now() + std::chrono::minutes(later.load()); };
  }

  // A page that has had its hello and snapshot.
  std::unique_ptr<Page> Open(const QByteArray& cookie = {}) {
    auto page = std::make_unique<Page>(port, cookie);
    EXPECT_TRUE(page->Open());
    EXPECT_EQ(page->Take("hello")["t"], "hello");
    EXPECT_EQ(page->Take("snapshot")["t"], "snapshot");
    return page;
  }

  // The journal so far, in UTF-8.
  std::string Journal() {
    station.log.Flush();
    return Cp1251ToUtf8(dir.Read("journal.log"));
  }

  testing::TempDir dir;
  WorkingFolder folder{dir.Root()};
  testing::PseudoTerminal line;
  Station station{dir.Path("Ini.ini"), dir.Path("journal.log")};
  std::atomic<int> later{0};  // minutes
  QObject logHost;
  std::unique_ptr<WebServer> server;
  std::unique_ptr<WebServerThread> serverThread;
  std::unique_ptr<WebLive> live;
  quint16 port = 0;
};

TEST_P(WebLiveTest, HelloAndSnapshotShowTheStationAsItIs) {
  station.plan.Objects[1].On = true;
  station.plan.Objects[2].Error = true;
  station.plan.Modules[1].Warning = true;
  Serve(testing::Users());
  station.log.AppendLine(Cp1251("Котёл: проверка"));
  const struct {
    QByteArray form;
    const char* hello;
  } visitors[] = {
      {"name=anna&password=correct+horse", R"({"role":"operator","t":"hello","user":"anna"})"},
      {"name=bob&password=battery+staple", R"({"role":"viewer","t":"hello","user":"bob"})"},
  };
  for (const auto& visitor : visitors) {
    Page page(port, testing::SignIn(port, visitor.form));
    ASSERT_TRUE(page.Open());
    EXPECT_EQ(QJsonDocument(page.Take("hello")).toJson(QJsonDocument::Compact).toStdString(),
              visitor.hello);
    const QJsonObject snapshot = page.Take("snapshot");
    EXPECT_EQ(snapshot["version"], live->Assets().Version());
    EXPECT_EQ(live->Assets().Version(), 1);
    EXPECT_EQ(snapshot["phase"], 0);
    EXPECT_EQ(Text(snapshot["line"]), QStringLiteral(R"([{"name":"%1","state":"open"}])")
                                          .arg(QString::fromStdString(line.SlaveName()))
                                          .toStdString());
    EXPECT_EQ(snapshot["caption"], "");
    EXPECT_EQ(Text(snapshot["modules"]), "[[[1,0,0,1]]]");
    EXPECT_EQ(Text(snapshot["objects"]), "[[[1,1,0,0],[2,0,1,0]]]");
    EXPECT_TRUE(snapshot["log"].toArray().contains("Котёл: проверка")) << Text(snapshot["log"]);
    EXPECT_EQ(Text(snapshot["fps"]), R"([{"in":0,"out":0}])");
  }
}

// What the station does reaches every page: a frame's script, a burst of changes to one record
// as its newest state once, the seconds with their blink phase and frame counts, the line, and a
// reload with the plan's new version and a snapshot.
TEST_P(WebLiveTest, WhatTheStationDoesReachesEveryPage) {
  Serve(WebUsers());
  std::unique_ptr<Page> pages[] = {Open(), Open()};

  line.Write(BuildFrame(35, 5, "ALARM"));
  for (auto& page : pages) {
    EXPECT_EQ(Text(page->Take("states")["objects"]), "[[[2,0,1,0]]]");
    EXPECT_EQ(Text(page->Take("log")),
              R"([{"dropped":0,"lines":["# 5 149 5 ALARM","Error ON Объект 2"],"t":"log"}])");
  }

  for (int i = 0; i < 101; ++i) {
    station.plan.Objects[1].On = !station.plan.Objects[1].On;
    station.ObjectChanged(1);
  }
  for (auto& page : pages) {
    const QJsonObject states = page->Take("states");
    EXPECT_EQ(Text(states["objects"]), "[[[1,1,0,0]]]");
    EXPECT_EQ(Text(states["modules"]), "[[]]");
  }

  station.Tick();
  for (auto& page : pages)
    EXPECT_EQ(Text(page->Take("tick")), R"([{"fps":{"in":1,"out":0},"phase":1,"t":"tick"}])");
  station.Tick();
  for (auto& page : pages)
    EXPECT_EQ(Text(page->Take("tick")), R"([{"fps":{"in":0,"out":0},"phase":0,"t":"tick"}])");

  station.line.Close();
  for (auto& page : pages) {
    EXPECT_EQ(page->Take("line")["state"], "closed");
  }

  station.plan.Objects[2].Error = false;
  station.Reload();
  for (auto& page : pages) {
    EXPECT_EQ(Text(page->Take("reload")), R"([{"t":"reload","version":2}])");
    const QJsonObject snapshot = page->Take("snapshot");
    EXPECT_EQ(snapshot["version"], 2);
    EXPECT_EQ(Text(snapshot["objects"]), "[[[1,0,0,0],[2,0,0,0]]]");
  }
}

// A whole installation's tables, to their last row: M32 and O256 reach the pages in the snapshot
// and in their changes like the first ones.
TEST_P(WebLiveTest, TheLastRecordsOfAFullPlanReachThePages) {
  Serve(WebUsers());
  std::string modules = std::to_string(ModuleTable::Capacity) + "\r\n";
  for (std::size_t i = 1; i <= ModuleTable::Capacity; ++i) {
    modules +=
        std::to_string(i) + "~M" + std::to_string(i) + "~" + std::to_string(5 * i) + "~5~\r\n";
  }
  std::string objects = std::to_string(ObjectTable::Capacity) + "\r\n";
  for (std::size_t i = 1; i <= ObjectTable::Capacity; ++i) {
    objects += std::to_string(i) + "~1~O" + std::to_string(i) + "~" + std::to_string(i % 200) +
               "~" + std::to_string(20 + i / 2) + "~\r\n";
  }
  dir.Write("modules.txt", modules);
  dir.Write("objects.txt", objects);
  const std::unique_ptr<Page> page = Open();
  station.Reload();
  ASSERT_EQ(page->Take("reload")["t"], "reload");
  const QJsonObject snapshot = page->Take("snapshot");
  const QJsonArray all[] = {snapshot["modules"].toArray(), snapshot["objects"].toArray()};
  ASSERT_EQ(all[0].size(), static_cast<qsizetype>(ModuleTable::Capacity));
  ASSERT_EQ(all[1].size(), static_cast<qsizetype>(ObjectTable::Capacity));
  EXPECT_EQ(Text(all[0].last()), "[[32,0,0,0]]");
  EXPECT_EQ(Text(all[1].last()), "[[256,0,0,0]]");

  station.plan.Modules[ModuleTable::Capacity].Warning = true;
  station.Markers().DrawModuleMarkers(ModuleTable::Capacity);
  station.plan.Objects[ObjectTable::Capacity].Error = true;
  station.ObjectChanged(ObjectTable::Capacity);
  // One pass of the station's: one message.
  const QJsonObject states = page->Take("states");
  EXPECT_EQ(Text(states["modules"]), "[[[32,0,0,1]]]");
  EXPECT_EQ(Text(states["objects"]), "[[[256,0,1,0]]]");
}

// A reply without its kind and id, as compact JSON.
std::string Fields(QJsonObject reply) {
  reply.remove("t");
  reply.remove("id");
  return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

QString Hex(const std::string& bytes) {
  return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
}

// The page's requests run as the desktop's controls run them: the menu of a plan point as the
// left press builds it, its entries and the console's frame for operators only, each journaled
// with the user's name; a failing function answers its error and the station goes on.
TEST_P(WebLiveTest, RequestsRunForOperatorsAndAreJournaled) {
  Serve(testing::Users());
  const std::unique_ptr<Page> anna =
      Open(testing::SignIn(port, "name=anna&password=correct+horse"));
  const std::unique_ptr<Page> bob = Open(testing::SignIn(port, "name=bob&password=battery+staple"));
  const QString refused = R"({"error":"Только просмотр"})";
  const struct {
    const char* what;
    Page* page;
    QJsonObject request;
    QString reply;        // its fields
    std::string line;     // what goes out on the line
    std::string journal;  // a line the journal gains
  } cases[] = {
      {"a module's menu",
       bob.get(),
       {{"op", "menu"}, {"x", 60}, {"y", 60}},
       R"({"entries":[{"caption":"Click","tag":0},{"separator":true},)"
       R"({"caption":"Poll","tag":2},{"caption":"Broken","tag":3}]})",
       {},
       {}},
      {"an object's menu",
       bob.get(),
       {{"op", "menu"}, {"x", 62}, {"y", 198}},
       R"({"entries":[{"caption":"Click","tag":0},{"separator":true},)"
       R"({"caption":"Свет","tag":2}]})",
       {},
       {}},
      {"empty ground's menu",
       bob.get(),
       {{"op", "menu"}, {"x", 150}, {"y", 120}},
       R"({"entries":[]})",
       {},
       {}},
      {"a viewer's checksum",
       bob.get(),
       {{"op", "checksum"}, {"address", 12}, {"text", "ON"}},
       QStringLiteral(R"({"checksum":%1})").arg(FrameChecksum(35, 12, "ON")),
       {},
       {}},
      {"a viewer's frame",
       bob.get(),
       {{"op", "send"}, {"address", 12}, {"text", "ON"}},
       refused,
       {},
       {}},
      {"a viewer's function",
       bob.get(),
       {{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 2}},
       refused,
       {},
       {}},
      {"an operator's frame",
       anna.get(),
       {{"op", "send"}, {"address", 12}, {"text", "ON"}},
       QStringLiteral(R"({"frame":"%1"})").arg(Hex(BuildFrame(35, 12, "ON"))),
       BuildFrame(35, 12, "ON"),
       "Web anna: frame 12 ON"},
      {"an operator's frame with its own start",
       anna.get(),
       {{"op", "send"}, {"address", 12}, {"text", "Свет"}, {"start", 36}},
       QStringLiteral(R"({"frame":"%1"})").arg(Hex(BuildFrame(36, 12, Cp1251("Свет")))),
       BuildFrame(36, 12, Cp1251("Свет")),
       "Web anna: frame 12 Свет, start 36"},
      {"an operator's function",
       anna.get(),
       {{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 2}},
       "{}",
       BuildFrame(35, 21, "STATUS"),
       "Web anna: function 41"},
      {"a function that fails",
       anna.get(),
       {{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 3}},
       R"({"error":"'1x' is not a valid integer value"})",
       {},
       "Web anna: function 42"},
      {"the separator's place",
       anna.get(),
       {{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 1}},
       R"({"error":"Нет такого пункта меню"})",
       {},
       {}},
      {"an entry the menu has not",
       anna.get(),
       {{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 4}},
       R"({"error":"Нет такого пункта меню"})",
       {},
       {}},
      {"Click",
       anna.get(),
       {{"op", "run"}, {"x", 60}, {"y", 200}, {"tag", 0}},
       "{}",
       {},
       "Web anna: click 60,200"},
  };
  std::string sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Fields(c.page->Ask(c.request)), c.reply.toStdString());
    sent += c.line;
    if (!c.journal.empty()) {
      EXPECT_NE(Journal().find(c.journal), std::string::npos);
    }
  }
  // What went out, and nothing else: a last frame closes the sequence.
  anna->Ask({{"op", "send"}, {"address", 1}, {"text", "END"}});
  sent += BuildFrame(35, 1, "END");
  EXPECT_EQ(Hex(line.Read(sent.size(), 5s)).toStdString(), Hex(sent).toStdString());
  EXPECT_EQ(Journal().find("Web bob"), std::string::npos);
  EXPECT_EQ(Journal().find("Web anna: click 60,60"), std::string::npos) << "the separator ran";

  // With the line closed, a frame or a one-frame function is answered as not sent, never as sent.
  ASSERT_TRUE(station.line.Close());
  const std::string notSent = R"({"error":"Линия закрыта: не отправлено кадров: 1"})";
  EXPECT_EQ(Fields(anna->Ask({{"op", "send"}, {"address", 12}, {"text", "ON"}})), notSent);
  EXPECT_EQ(Fields(anna->Ask({{"op", "run"}, {"x", 60}, {"y", 60}, {"tag", 2}})), notSent);

  // Click names the record in every front end's caption and switches the object.
  for (Page* page : {anna.get(), bob.get()}) {
    EXPECT_EQ(page->Take("caption")["text"], "O1");
    EXPECT_EQ(Text(page->Take("states")["objects"]), "[[[1,1,0,0]]]");
  }
}

// A session that lapsed (12 idle hours) while its page stayed connected runs nothing more: its
// next request is refused and the connection closed, before the sweep that ends idle sessions.
TEST_P(WebLiveTest, ALapsedSessionsPageRunsNothing) {
  Serve(testing::Users());
  const std::unique_ptr<Page> anna =
      Open(testing::SignIn(port, "name=anna&password=correct+horse"));
  EXPECT_EQ(Fields(anna->Ask({{"op", "checksum"}, {"address", 12}, {"text", "ON"}})),
            QStringLiteral(R"({"checksum":%1})").arg(FrameChecksum(35, 12, "ON")).toStdString());
  later = 12 * 60 + 1;
  EXPECT_EQ(Fields(anna->Ask({{"op", "send"}, {"address", 12}, {"text", "ON"}})),
            R"({"error":"Сеанс окончен: войдите снова"})");
  EXPECT_TRUE(anna->Closed());
  EXPECT_EQ(Journal().find("Web anna: frame"), std::string::npos);
}

// Whatever comes that is no request is answered with an error and the connection goes on; what
// cannot be a request at all (larger than a message may be, binary) ends it.
TEST_P(WebLiveTest, WhatIsNoRequestIsAnsweredOrHungUpOn) {
  Serve(WebUsers());
  const std::unique_ptr<Page> page = Open();
  const QString padding(5000, 'x');
  const struct {
    QString message;
    QString reply;
  } answered[] = {
      {"not json", R"({"error":"Сообщение не объект JSON"})"},
      {"[1, 2]", R"({"error":"Сообщение не объект JSON"})"},
      {R"({"op":"menu","id":7,"x":"60","y":60})",
       R"({"error":"Поле x: нужно целое число от 0 до 65535"})"},
      {R"({"op":"format","id":"q"})", R"({"error":"Неизвестная команда: format"})"},
      {R"({"op":"menu","id":8,"x":60,"y":60,"pad":")" + padding + R"("})",
       R"({"error":"Сообщение длиннее 4 КиБ"})"},
  };
  for (const auto& c : answered) {
    SCOPED_TRACE(c.message.left(60).toStdString());
    page->socket.sendTextMessage(c.message);
    EXPECT_EQ(Fields(page->Take("reply")), c.reply.toStdString());
    EXPECT_EQ(page->socket.state(), QAbstractSocket::ConnectedState);
  }
  EXPECT_EQ(Fields(page->Ask({{"op", "checksum"}, {"address", 1}, {"text", "A"}})),
            QStringLiteral(R"({"checksum":%1})").arg(FrameChecksum(35, 1, "A")).toStdString());

  const std::function<void(QWebSocket&)> ending[] = {
      [](QWebSocket& socket) { socket.sendTextMessage(QString(20 * 1024, 'x')); },
      [](QWebSocket& socket) { socket.sendBinaryMessage(QByteArray("{}")); },
  };
  for (const auto& send : ending) {
    const std::unique_ptr<Page> other = Open();
    send(other->socket);
    EXPECT_TRUE(other->Closed());
  }
  EXPECT_EQ(page->socket.state(), QAbstractSocket::ConnectedState);
}

// A page that stops reading while the station floods costs the server no more than a bounded
// amount: when it reads again it gets each record's newest state and the newest log lines, the
// rest counted as dropped, and far less than the flood. A page that reads meanwhile gets
// everything.
TEST_P(WebLiveTest, APageThatDoesNotReadIsNotQueuedFor) {
  Serve(WebUsers());
  std::uint64_t linesRead = 0;
  std::uint64_t droppedForReader = 0;
  QString lastLine;
  bool readerGreeted = false;
  Page reader(port, {}, [&](const QJsonObject& message) {
    if (message["t"] == "snapshot") readerGreeted = true;
    if (message["t"] != "log") return;
    for (const QJsonValue& text : message["lines"].toArray()) {
      if (!text.toString().startsWith("flood ")) continue;
      EXPECT_EQ(text.toString().section(' ', 1, 1).toULongLong(), linesRead);
      ++linesRead;
      lastLine = text.toString();
    }
    droppedForReader += static_cast<std::uint64_t>(message["dropped"].toInteger());
  });
  ASSERT_TRUE(reader.Open());
  StalledPage stalled(port);
  ASSERT_TRUE(stalled.Upgraded());
  bool stalledGreeted = false;
  ASSERT_TRUE(SpinUntil([&] {
    stalled.Read([&](const QJsonObject& message) {
      if (message["t"] == "snapshot") stalledGreeted = true;
    });
    return readerGreeted && stalledGreeted;
  }));

  // 16 MiB of log lines in bursts of a hundred, the two objects switching all the while.
  const std::string filler(200, 'f');
  constexpr std::uint64_t kLines = 80000;
  std::uint64_t flood = 0;
  std::uint64_t floodBytes = 0;
  while (flood < kLines) {
    for (int i = 0; i < 100; ++i, ++flood) {
      std::string text = "flood ";
      text += std::to_string(flood);
      text += ' ';
      text += filler;
      station.log.AppendLine(text);
      floodBytes += text.size();
    }
    for (std::uint16_t position : {1, 2}) {
      station.plan.Objects[position].On = !station.plan.Objects[position].On;
      station.ObjectChanged(position);
    }
    ASSERT_TRUE(SpinUntil([&] { return linesRead == flood; })) << flood;
  }
  station.plan.Objects[2].Warning = true;
  station.ObjectChanged(2);
  EXPECT_EQ(droppedForReader, 0u);
  EXPECT_EQ(lastLine.toStdString(), "flood 79999 " + filler);

  // The stalled page reads at last.
  std::uint64_t got = 0;
  std::uint64_t dropped = 0;
  std::string newest;
  std::map<int, std::string> objects;
  const auto take = [&](const QJsonObject& message) {
    if (message["t"] == "log") {
      for (const QJsonValue& text : message["lines"].toArray()) {
        if (text.toString().startsWith("flood ")) ++got;
        newest = text.toString().toStdString();
      }
      dropped += static_cast<std::uint64_t>(message["dropped"].toInteger());
    }
    if (message["t"] == "states" || message["t"] == "snapshot") {
      for (const QJsonValue& state : message["objects"].toArray()) {
        objects[state.toArray()[0].toInt()] = Text(state);
      }
    }
  };
  ASSERT_TRUE(SpinUntil(
      [&] {
        stalled.Read(take);
        return got + dropped == kLines && objects[2] == "[[2,0,0,1]]";
      },
      30000))
      << got << " + " << dropped;
  EXPECT_FALSE(stalled.HungUp());
  EXPECT_EQ(newest, "flood 79999 " + filler);
  EXPECT_EQ(objects[1], "[[1,0,0,0]]");
  EXPECT_GT(dropped, 0u);
  // Had it been queued for, it would have read the whole flood; it read what the two systems'
  // socket buffers held (a few MiB at most on loopback) and one catching up.
  EXPECT_LT(stalled.BytesRead(), floodBytes / 3);
}

// A page that answers no ping is let go; one that does stays, however long it is quiet.
TEST_P(WebLiveTest, APageThatAnswersNoPingIsLetGo) {
  Serve(WebUsers(), 100ms);
  const std::unique_ptr<Page> answering = Open();
  StalledPage silent(port);
  ASSERT_TRUE(silent.Upgraded());
  ASSERT_TRUE(SpinUntil([&] { return live->ClientCount() == 2; }));
  EXPECT_TRUE(SpinUntil([&] {
    silent.Read([](const QJsonObject&) {});
    return silent.HungUp();
  }));
  EXPECT_TRUE(SpinUntil([&] { return live->ClientCount() == 1; }));
  SpinUntil([] { return false; }, 500);  // five pings more
  EXPECT_EQ(answering->socket.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(live->ClientCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Server, WebLiveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnItsOwnThread" : "OnTheStationsThread";
                         });

}  // namespace
}  // namespace kvortel
