/*
 * Checks the answers a web server gives to questions about a history file in SQLite, mostly over
 * real HTTP on loopback. A test fills the fixture's file, calls Serve to start a server on it and
 * sign a user in, then asks with Get and compares status and body. Some tests lock, damage or
 * replace the file while the server runs, to see what the next question makes of it. The last one
 * asks a WebHistory directly, since it needs a clock of its own. Times are milliseconds since 1970
 * in UTC.
 */
#include "web/WebHistory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "history/HistoryReaderFixture.h"
#include "history/Sqlite.h"
#include "support/EventLoopWait.h"
#include "web/HttpExchange.h"
#include "web/WebServer.h"

namespace kvortel {
namespace {

using testing::Exchange;
using testing::Request;
using testing::Response;

constexpr std::int64_t kMarch = 1740787200000;  // 2025-03-01 00:00 UTC
constexpr std::int64_t kHour = 3600000;

// Text that is not a JSON object gives an empty object, so a bad body shows up as a failed
// comparison on a missing key, not as a crash.
QJsonObject Json(const std::string& body) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

class WebHistoryTest : public HistoryFileFixture {
 protected:
  // The order matters: the port is read after Start, and signing in needs that port to be
  // listening. A second call replaces the server, so port and cookie are taken anew. A failed
  // ASSERT here leaves only this method; the test itself runs on.
  void Serve(const std::string& historyFile) {
    WebSettings settings;
    settings.host = "127.0.0.1";
    settings.loopback = true;
    server_ = std::make_unique<WebServer>(settings, testing::Users(), [](const std::string&) {});
    ASSERT_TRUE(server_->Start());
    server_->SetHistoryFile(historyFile);
    port_ = server_->Port();
    // The value is a whole header line, line end included, because Get hands it to Request as it
    // is.
    cookie_ = "Cookie: " + testing::SignIn(port_, "name=bob&password=battery+staple") + "\r\n";
  }
  Response Get(const QByteArray& path, bool signedIn = true) {
    return Exchange(port_, Request(port_, "GET", path, {}, signedIn ? cookie_ : QByteArray()));
  }
  // A lamp on for an hour on March 1st, with an error in it; traffic in its first minutes.
  void FillLamp() {
    const auto lamp = Naming('O', 3, 5, "Лампа");
    Change(kMarch, lamp, history_schema::kOn);
    Change(kMarch + kHour, lamp, 0);
    // The error lasts from minute 10 to minute 20 of the hour, inside the time the lamp is on.
    Problem(lamp, history_schema::kError, kMarch + 600000, kMarch + 1200000);
    std::string sql = "INSERT INTO minutes (minute_ms, frames_in, frames_out, script_errors) ";
    sql += "VALUES (";
    // Two neighbouring minutes, so that a two-minute bucket has something to add up: 10 + 5 frames
    // in, 2 + 0 out, 1 + 0 script errors.
    sql +=
        std::to_string(kMarch) + ", 10, 2, 1), (" + std::to_string(kMarch + 60000) + ", 5, 0, 0)";
    Sql(sql);
  }
  QByteArray Range(std::int64_t since, std::int64_t until, int width) {
    return "since=" + QByteArray::number(since) + "&until=" + QByteArray::number(until) +
           "&width=" + QByteArray::number(width);
  }

  std::unique_ptr<WebServer> server_;
  quint16 port_ = 0;
  QByteArray cookie_;
};

TEST_F(WebHistoryTest, ViewersGetTheJsonOfEachQuestion) {
  FillLamp();
  Serve(file_);
  // Exactly 24 hours, from 23:00 the evening before, so the lamp's hour lies wholly inside.
  // 86400000 ms over 800 pixels is 108000 ms a pixel, just under the 120000 ms bucket expected
  // below.
  const QByteArray day = Range(kMarch - kHour, kMarch + 23 * kHour, 800);

  const Response records = Get("/history/records");
  ASSERT_EQ(records.status, 200) << records.body;
  EXPECT_EQ(records.Header("content-type"), "application/json");
  EXPECT_EQ(records.Header("cache-control"), "no-store");
  // The body is compared as text, so the order of the keys and the lack of spaces are part of what
  // is checked.
  EXPECT_EQ(records.body, R"({"records":[{"code":5,"name":"Лампа","record":"O3"}]})");

  const Response timeline = Get("/history/timeline?record=O3&" + day);
  ASSERT_EQ(timeline.status, 200) << timeline.body;
  const QJsonObject line = Json(timeline.body);
  EXPECT_EQ(line["record"].toString(), "O3");
  EXPECT_EQ(line["width"].toInt(), 800);
  // A span is start, end and state: the lamp goes on at kMarch and off 3600000 ms later.
  EXPECT_EQ(QJsonDocument(line["spans"].toArray()).toJson(QJsonDocument::Compact),
            "[[1740787200000,1740790800000,1]]");

  const Response problems = Get("/history/problems?" + day);
  ASSERT_EQ(problems.status, 200) << problems.body;
  // The error's span is kMarch + 600000 to kMarch + 1200000, with 2 as its state where being on
  // gave 1.
  EXPECT_EQ(
      QJsonDocument(Json(problems.body)["rows"].toArray()).toJson(QJsonDocument::Compact),
      R"([{"code":5,"name":"Лампа","record":"O3","spans":[[1740787800000,1740788400000,2]]}])");

  const Response frames = Get("/history/frames?" + day);
  ASSERT_EQ(frames.status, 200) << frames.body;
  const QJsonObject traffic = Json(frames.body);
  EXPECT_EQ(traffic["bucket"].toInteger(), 120000);  // a day over 800 pixels: 2 minutes
  EXPECT_EQ(QJsonDocument(traffic["buckets"].toArray()).toJson(QJsonDocument::Compact),
            "[[1740787200000,15,2,1]]");
}

TEST_F(WebHistoryTest, OnlyASessionsPageMayAsk) {
  FillLamp();
  Serve(file_);
  // The timeline question is complete and well formed, so a 401 can come from the missing session
  // and not from a bad query.
  for (const char* path :
       {"/history/records", "/history/timeline?record=O3&since=0&until=1&width=1"}) {
    const Response refused = Get(path, false);
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(refused.body.find("Лампа"), std::string::npos) << path;
  }
  // The cookie is sent here, so it is the method that is refused, not the visitor.
  EXPECT_EQ(Exchange(port_, Request(port_, "POST", "/history/records", "x=1", cookie_)).status,
            405);
}

TEST_F(WebHistoryTest, BadQuestionsAreRefused) {
  FillLamp();
  Serve(file_);
  // The refused rows mostly spoil one thing in a question that would otherwise pass. Limits are
  // tried on both sides: width 4096 passes and 4097 does not, and a range of 400 * 86400000 =
  // 34560000000 ms passes while one millisecond more does not. An empty range, since equal to
  // until, is refused like a reversed one.
  const struct {
    const char* query;
    int status;
  } cases[] = {
      {"/history/timeline?record=O3&since=0&until=1000&width=100", 200},
      {"/history/timeline?since=0&until=1000&width=100", 400},
      {"/history/timeline?record=X3&since=0&until=1000&width=100", 400},
      {"/history/timeline?record=O3&since=0&until=1000", 400},
      {"/history/problems?since=1000&until=1000&width=100", 400},
      {"/history/problems?since=2000&until=1000&width=100", 400},
      {"/history/problems?since=-5&until=1000&width=100", 400},
      {"/history/problems?since=a&until=1000&width=100", 400},
      {"/history/frames?since=0&until=1000&width=0", 400},
      {"/history/frames?since=0&until=1000&width=4097", 400},
      {"/history/frames?since=0&until=1000&width=4096", 200},
      {"/history/frames?since=0&until=34560000000&width=100", 200},  // 400 days
      {"/history/frames?since=0&until=34560000001&width=100", 400},
      {"/history/everything", 404},
  };
  for (const auto& c : cases) {
    const Response answer = Get(c.query);
    EXPECT_EQ(answer.status, c.status) << c.query << ": " << answer.body;
    EXPECT_EQ(answer.Header("content-type"), "application/json") << c.query;
    if (c.status != 200) {
      EXPECT_TRUE(Json(answer.body).contains("error")) << answer.body;
    }
  }
}

// The station may create the file after the page started: it is looked for at each question.
TEST_F(WebHistoryTest, AFileThatAppearsLaterIsFound) {
  const std::string later = folder_ + "/later.sqlite";
  Serve(later);
  const Response missing = Get("/history/records");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(Json(missing.body).contains("error")) << missing.body;
  // The fixture's file has its tables but no rows yet, so the answer turns from 404 into an empty
  // list.
  std::filesystem::copy_file(file_, later);
  const Response found = Get("/history/records");
  EXPECT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.body, R"({"records":[]})");

  Serve("");  // the history is off
  EXPECT_EQ(Get("/history/records").status, 404);
}

// History questions are read on a thread of their own: a question that waits (here a second, for a
// file another program holds locked) never holds up the event loop, the line's; its reading
// error is answered when it comes.
TEST_F(WebHistoryTest, AQuestionThatWaitsNeverHoldsUpTheEventLoop) {
  FillLamp();
  Serve(file_);
  SqliteDatabase holder(file_, SqliteDatabase::Mode::kReadWriteCreate);
  // In this mode SQLite keeps its file locks after a transaction ends, so the rollback below is
  // not enough to let readers in.
  holder.Exec("PRAGMA locking_mode=EXCLUSIVE");
  holder.Exec("BEGIN EXCLUSIVE");
  holder.Exec(
      "INSERT INTO minutes (minute_ms, frames_in, frames_out, script_errors) "
      "VALUES (1, 0, 0, 0)");
  testing::LoopWatch watch;
  QElapsedTimer asked;
  asked.start();
  const Response held = Get("/history/records");
  // Without this check the next ones would prove little: a question that never met the lock would
  // not hold up the loop either. 900 leaves some slack below the full second.
  EXPECT_GE(asked.elapsed(), 900) << "the question did not wait for the lock";
  EXPECT_NE(held.status, 200) << held.body;
  EXPECT_LT(watch.LongestMs(), 300);
  holder.Exec("ROLLBACK");
  // Changing the mode releases nothing by itself; SQLite drops the lock at the next access to the
  // file, hence the SELECT.
  holder.Exec("PRAGMA locking_mode=NORMAL");
  holder.Exec("SELECT 1 FROM minutes LIMIT 1");  // gives the exclusive lock up
  // The reader is opened again by the next question.
  EXPECT_EQ(Get("/history/records").status, 200);
}

// A file damaged under the open reader is told; once a sound one takes its place, the next
// question reads that one (the reader is opened again, not kept on the damaged file).
TEST_F(WebHistoryTest, AReplacedDamagedFileIsReadAgain) {
  FillLamp();
  const std::string served = folder_ + "/served.sqlite";
  const std::string sound = folder_ + "/sound.sqlite";
  std::filesystem::copy_file(file_, sound);
  std::filesystem::copy_file(file_, served);
  Serve(served);
  // This question makes the server open the file, so the damage below happens under an open
  // reader.
  ASSERT_EQ(Get("/history/records").status, 200);
  {
    // Opening for both in and out keeps the contents and overwrites in place, so the open reader
    // sees the damage. The block closes the stream, which writes everything out before the next
    // question.
    std::fstream bytes(served, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(24);  // the header's change counter, so that the reader's cache is dropped
    bytes << std::string(4, '\x7f');
    bytes.seekp(4096);  // and every page after the first
    bytes << std::string(64 * 1024, '\x5a');
  }
  EXPECT_NE(Get("/history/records").status, 200);
  // The rename puts another file under the same path. A reader still holding the old one would go
  // on seeing the damaged pages.
  std::filesystem::rename(sound, served);
  EXPECT_EQ(Get("/history/records").status, 200);
}

// What still lasts is known up to now, never beyond it.
TEST_F(WebHistoryTest, SpansEndNow) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Change(kMarch, lamp, history_schema::kOn);
  // The end of -1 leaves the warning open, as the lamp is left on by having no second change.
  Problem(lamp, history_schema::kWarning, kMarch, -1);
  // The clock stands at one hour past kMarch while the range asked for runs to three, so both
  // spans must be cut at kMarch + kHour = 1740790800000.
  WebHistory history(file_, [] { return kMarch + kHour; });
  const QByteArray range = Range(kMarch - kHour, kMarch + 3 * kHour, 100);
  const WebHistory::Answer timeline =
      history.Get("timeline", QUrlQuery(QString::fromLatin1("record=O3&" + range)));
  ASSERT_EQ(timeline.status, 200);
  EXPECT_EQ(QJsonDocument(QJsonDocument::fromJson(timeline.json)["spans"].toArray())
                .toJson(QJsonDocument::Compact),
            "[[1740787200000,1740790800000,1]]");
  const WebHistory::Answer problems =
      history.Get("problems", QUrlQuery(QString::fromLatin1(range)));
  // Searched for in the raw text, so this also relies on the answer being written without spaces.
  EXPECT_NE(problems.json.indexOf("[[1740787200000,1740790800000,4]]"), -1)
      << problems.json.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(timeline.json)["now"].toInteger(), kMarch + kHour);
}

}  // namespace
}  // namespace kvortel
