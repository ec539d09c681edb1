/*
 * Checks frames built in memory byte by byte, then a frame sent through a fake port, whose event
 * list shows the order of the RTS changes and the write.
 */
#include "link/FrameSender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Error.h"
#include "support/FakePortLayer.h"

namespace kvortel {
namespace {

using testing::FakePortLayer;

TEST(FrameSenderTest, BuildsFramesByteExact) {
  const struct {
    std::uint8_t start, address;
    std::string text, bytes;
  } cases[] = {
      {35, 2, "ok", "\x23\x02\xFF\x02ok"},
      {35, 2, "hello", "\x23\x02\x39\x05hello"},
      {35, 2, "", std::string("\x23\x02\x25\x00", 4)},
      {0x41, 0xFF, std::string("\0\x80\xFF", 3), std::string("\x41\xFF\xBF\x03\0\x80\xFF", 7)},
  };
  for (const auto& c : cases) {
    // The checksum is the sum of start, address and text modulo 256, without the size: 0x23 + 0x02
    // + 0x6F + 0x6B = 0xFF for "ok", while "hello" sums to 0x239, which leaves 0x39.
    EXPECT_EQ(BuildFrame(c.start, c.address, c.text), c.bytes) << c.text;
    EXPECT_EQ(FrameChecksum(c.start, c.address, c.text), static_cast<std::uint8_t>(c.bytes[2]));
  }
  const std::string text300(300, 'a');
  const std::string frame = BuildFrame(35, 1, text300);
  EXPECT_EQ(frame.size(), 304U);
  // The size byte wraps, 300 - 256 = 44, while all 300 characters are in the frame.
  EXPECT_EQ(static_cast<unsigned char>(frame[3]), 44);
}

TEST(FrameSenderTest, FramesTheBytesWithRts) {
  FakePortLayer port;
  port.open = true;
  EXPECT_TRUE(SendFrame(port, 35, 2, "ok"));
  EXPECT_EQ(port.written, "\x23\x02\xFF\x02ok");
  // The drain comes before RTS is set again, so that the signal does not change while bytes are
  // still going out.
  EXPECT_EQ(port.events, (std::vector<std::string>{"rts 0", "write", "drain", "rts 1"}));
}

TEST(FrameSenderTest, WritesNothingWhileThePortIsClosed) {
  FakePortLayer port;
  EXPECT_FALSE(SendFrame(port, 35, 2, "ok"));
  EXPECT_TRUE(port.events.empty());
}

TEST(FrameSenderTest, AWriteErrorEndsTheFrameWithRtsCleared) {
  FakePortLayer port;
  port.open = true;
  port.failingWrite = 0;
  EXPECT_THROW(SendFrame(port, 35, 2, "ok"), Error);
  // No "rts 1" follows the failed write.
  EXPECT_EQ(port.events, (std::vector<std::string>{"rts 0"}));
}

}  // namespace
}  // namespace kvortel
