/*
 * Feeds byte strings to a FrameReceiver through a fake port and checks the log line, the frame
 * handed to the callback and the position left behind. Bytes given to the port raise its callback,
 * which passes the waiting count to ReceiveChars; a completed frame is logged and then handed
 * over. The receiver keeps its position between calls, so a frame may be spread over several
 * reads.
 */
#include "link/FrameReceiver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/FakePortLayer.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using testing::FakePortLayer;
using testing::RecordingLog;

// Takes ints because a braced list of char would reject values such as 0xFF where char is signed;
// a 0 stays an ordinary character of the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

class FrameReceiverTest : public ::testing::Test {
 protected:
  FrameReceiverTest() {
    port.open = true;
    port.SetOnRxChar([this](std::size_t waiting) { receiver.ReceiveChars(waiting); });
    receiver.SetOnFrame([this] {
      frames.push_back(receiver.Frame());
      // Taken inside the callback, since after ReceiveChars returns a late reset could no longer
      // be told from an early one.
      positionsAtHandOff.push_back(receiver.FramePos());
    });
  }

  FakePortLayer port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  std::vector<TCMD> frames;
  std::vector<int> positionsAtHandOff;
};

struct Stream {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(FrameReceiverTest, AssemblesStreamsFedAtOnceOrByteByByte) {
  const std::string text255(255, '\x80');
  // A line shows the start character, then address, checksum and size in decimal, then the text:
  // 23 02 FF 02 6F 6B gives "# 2 255 2 ok". The second case carries 00 where the sum is FF and is
  // logged all the same.
  const Stream streams[] = {
      {"ok", Bytes({0x23, 0x02, 0xFF, 0x02, 0x6F, 0x6B}), {"# 2 255 2 ok"}},
      {"wrong checksum", Bytes({0x23, 0x02, 0x00, 0x02, 0x6F, 0x6B}), {"# 2 0 2 ok"}},
      {"empty text", Bytes({0x23, 0x02, 0x25, 0x00}), {"# 2 37 0 "}},
      {"noise before", "xyz\x01\xFF" + Bytes({0x23, 0x01, 0x10, 0x01, 'a'}), {"# 1 16 1 a"}},
      {"# in every position", Bytes({0x23, 0x23, 0x23, 0x01, 0x23}), {"# 35 35 1 #"}},
      {"# as size", "#\x01\x02#" + std::string(35, '#'), {"# 1 2 35 " + std::string(35, '#')}},
      {"byte 0 and high bytes",
       Bytes({0x23, 0x03, 0x04, 0x03, 0x00, 0x80, 0xFF}),
       {std::string("# 3 4 3 \0\x80\xFF", 11)}},
      {"size 255", "#\x07\x01\xFF" + text255, {"# 7 1 255 " + text255}},
      {"back to back",
       Bytes({0x23, 1, 0, 1, 'a', 0x23, 2, 0, 0, 0x23, 3, 0, 1, 'c'}),
       {"# 1 0 1 a", "# 2 0 0 ", "# 3 0 1 c"}},
  };
  for (const Stream& stream : streams) {
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(stream.name) + (byteByByte ? ", byte by byte" : ", at once"));
      // The receiver is shared by all the cases, so bytes left over from one would spoil the next.
      log.lines.clear();
      positionsAtHandOff.clear();
      if (byteByByte) {
        for (const char c : stream.bytes) port.Receive(std::string(1, c));
      } else {
        port.Receive(stream.bytes);
      }
      EXPECT_EQ(log.lines, stream.lines);
      // Idle already when the scripts get the frame, whatever they then do.
      EXPECT_EQ(positionsAtHandOff, std::vector<int>(stream.lines.size(), 0));
      EXPECT_EQ(receiver.FramePos(), 0);
      EXPECT_EQ(port.Waiting(), 0U);
    }
  }
}

TEST_F(FrameReceiverTest, HandsTheCompleteFrameToTheScriptsAfterLogging) {
  receiver.SetOnFrame([this] {
    EXPECT_EQ(log.lines.size(), 1U);
    frames.push_back(receiver.Frame());
  });
  port.Receive(Bytes({0x23, 0x02, 0xFF, 0x02, 0x6F, 0x6B}));
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0], (TCMD{'#', 2, 255, 2, "ok"}));
}

TEST_F(FrameReceiverTest, ANewFrameShowsItsFieldsWithThePreviousText) {
  port.Receive(Bytes({0x23, 0x02, 0xFF, 0x02, 'o', 'k'}));
  port.Receive(Bytes({0x23, 0x09, 0x11}));
  // Size and text still come from the first frame, as the new one has brought three bytes so far;
  // the position is then 4, the size byte being the fourth.
  EXPECT_EQ(receiver.Frame(), (TCMD{'#', 9, 0x11, 2, "ok"}));
  EXPECT_EQ(receiver.FramePos(), 4);
  port.Receive(Bytes({0x01}));
  EXPECT_EQ(receiver.Frame(), (TCMD{'#', 9, 0x11, 1, ""}));
}

TEST_F(FrameReceiverTest, AFrameCutShortIsCompletedByTheNextBytes) {
  port.Receive(Bytes({0x23, 0x01, 0x00, 0x03, 'a'}));  // sender stops after one byte
  // Size 3 is still owed two characters, so '#' and 02 become text. The following 00 01 'b' come
  // while idle and are skipped up to the next '#'.
  port.Receive(Bytes({0x23, 0x02, 0x00, 0x01, 'b', 0x23, 0x05, 0x00, 0x00}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"# 1 0 3 a#\x02", "# 5 0 0 "}));
}

TEST_F(FrameReceiverTest, IsIdleAfterAFrameEvenWhenTheScriptsFail) {
  receiver.SetOnFrame([] { throw std::runtime_error("script failed"); });
  port.SetOnRxChar([this](std::size_t waiting) {
    // The exception leaves ReceiveChars before the second frame is handled; the loop goes on until
    // nothing is unread.
    do {
      try {
        receiver.ReceiveChars(waiting);
      } catch (const std::runtime_error&) {
      }
    } while (receiver.HasUnread());
  });
  port.Receive(Bytes({0x23, 1, 0, 0, 0x23, 2, 0, 1, 'x'}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"# 1 0 0 ", "# 2 0 1 x"}));
  EXPECT_EQ(receiver.FramePos(), 0);
}

TEST_F(FrameReceiverTest, AnEmptyReadChangesNothing) {
  receiver.ReceiveChars(1);
  EXPECT_EQ(receiver.FramePos(), 0);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace kvortel
