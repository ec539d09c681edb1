#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryRecorder.h"
#include "history/HistoryRows.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::SpinUntil;

// A small tmpfs of its own, unmounted at the end; only root may mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directory(folder_);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

  // Writes a file until the disk says it is full.
  void Fill(const std::string& name) const {
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The disk fills under the history: one report, the line answers on, and when space is freed
// one report that it writes again, with the number of entries lost meanwhile.
TEST(HistoryDiskFullTest, AFullDiskIsToldOnceAndTheLossWhenItWritesAgain) {
  testing::TempDir dir;
  SmallDisk disk(dir.Path("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  dir.Write("modules.txt", "0\r\n");
  dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");
  dir.Write("functions.txt", "0\r\n");
  dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:PONG~\r\n0\r\n");
  dir.Write("Ini.ini", std::string("[Options]\r\nfile_Module=") + dir.Path("modules.txt") +
                           "\r\nfile_Object_=" + dir.Path("objects.txt") +
                           "\r\nfile_Function_=" + dir.Path("functions.txt") +
                           "\r\nfile_Script=" + dir.Path("scripts.txt") + "\r\n");
  Station station(dir.Path("Ini.ini"), "");
  station.SetErrorHandler([](const std::string&) {});
  station.Start({});
  testing::PseudoTerminal line;
  station.OpenLineAtStart(line.SlaveName(), 12);
  std::vector<std::string> reports;
  const std::string file = dir.Path("disk/history.sqlite");
  std::atomic<std::int64_t> now{1'700'000'000'000};
  HistoryRecorder recorder(
      station, {file, 90}, [&](const std::string& text) { reports.push_back(text); },
      [&] { return now.load(); });
  recorder.Start();
  recorder.Writer().Flush();

  // Entries handed over while the disk is full, one batch at a time; a batch of a PING and its
  // PONG is one minute's entry.
  std::int64_t changesSent = 0;
  std::int64_t pingsSent = 0;
  // On, and renamed each time, so that no change repeats one stored before: every one is written
  // unless it is lost.
  const auto renameLamp = [&] {
    station.plan.Objects[1].On = true;
    station.plan.Objects[1].Name = std::string("Lamp ") + std::to_string(changesSent);
    station.ObjectChanged(1);
    ++changesSent;
    recorder.Flush();
    recorder.Writer().Flush();
  };
  const auto ping = [&] {
    line.Write(BuildFrame(35, 5, "PING"));
    const std::string pong = BuildFrame(35, 5, "PONG");
    std::string read;
    EXPECT_TRUE(SpinUntil([&] {
      read += line.Read(1, 1ms);
      return read.size() >= pong.size();
    }));
    EXPECT_EQ(read, pong);
    ++pingsSent;
    recorder.Flush();
    recorder.Writer().Flush();
  };

  disk.Fill("filler");
  for (int i = 0; i < 2000 && reports.empty(); ++i) {
    renameLamp();
    QCoreApplication::processEvents();  // the report, posted before the writer was idle
  }
  ASSERT_EQ(reports.size(), 1U) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[0].find(std::string("History '") + file + "': "), 0U) << reports[0];
  EXPECT_NE(reports[0].find("database or disk is full"), std::string::npos) << reports[0];
  for (int i = 0; i < 3; ++i) {
    ping();
    renameLamp();
  }
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(reports.size(), 1U) << ::testing::PrintToString(reports);

  std::filesystem::remove(dir.Path("disk/filler"));
  for (int i = 0; i < HistoryWriter::kWrittenToRecover; ++i) renameLamp();
  ASSERT_TRUE(SpinUntil([&] { return reports.size() == 2; })) << ::testing::PrintToString(reports);
  const std::int64_t changesKept = testing::Count(file, "changes");
  const std::int64_t pingsKept =
      std::stoll(testing::Rows(file, "SELECT ifnull(sum(frames_in), 0) FROM minutes")[0]);
  const std::int64_t lost = (changesSent - changesKept) + (pingsSent - pingsKept);
  EXPECT_EQ(reports[1], std::string("History '") + file +
                            "': written again; entries lost meanwhile: " + std::to_string(lost));
  // At least the renames made while it was full; a minute's small batch may get through.
  EXPECT_GE(lost, 4);
  EXPECT_EQ(testing::Rows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace kvortel
