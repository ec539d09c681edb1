/*
 * Joins a fake port, a receiver and a SerialLink and checks what happens when a script fails or
 * the line goes away. The link's guard here turns an exception into an entry in shown, the same
 * list that takes the lost-line message, so a test sees both kinds in the order they came.
 */
#include "link/SerialLink.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "link/PortControl.h"
#include "support/FakePortLayer.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using testing::FakePortLayer;
using testing::RecordingLog;

class SerialLinkTest : public ::testing::Test {
 protected:
  FakePortLayer port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  std::vector<std::string> shown;  // what the guard and the report showed the operator
  SerialLink link{port, receiver,
                  [this](const std::function<void()>& work) {
                    try {
                      work();
                    } catch (const std::exception& error) {
                      shown.push_back(error.what());
                    }
                  },
                  [this](const std::string& message) { shown.push_back(message); }};
};

TEST_F(SerialLinkTest, ScriptErrorsAreShownAndLaterFramesStillArrive) {
  receiver.SetOnFrame([this] {
    if (receiver.Frame().Address == 1) throw std::runtime_error("bad script");
  });
  ASSERT_TRUE(OpenPort(port, "/dev/ttyUSB0", 14));
  // The length is given because the text holds zero bytes.
  port.Receive(std::string("#\x01\x00\x00#\x02\x00\x00", 8));
  EXPECT_EQ(shown, std::vector<std::string>{"bad script"});
  // The frame is logged before its script runs, so frame 1 is in the log although its script
  // failed.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"# 1 0 0 ", "# 2 0 0 "}));
}

TEST_F(SerialLinkTest, CharactersReadBeforeTheLineWasLostAreDropped) {
  receiver.SetOnFrame([this] {
    // Unplugs from inside the handling of frame 1, when frame 2 has been read but not yet
    // processed.
    if (receiver.Frame().Address == 1) port.Unplug();
  });
  ASSERT_TRUE(OpenPort(port, "/dev/ttyUSB0", 14));
  port.Receive(std::string("#\x01\x00\x00#\x02\x00\x00", 8));  // read in one go
  ASSERT_TRUE(OpenPort(port, "/dev/ttyUSB0", 14));
  port.Receive(std::string("#\x03\x00\x00", 4));
  // Frame 2 is missing: characters left over from the old line do not reach the new one.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"# 1 0 0 ", "# 3 0 0 "}));
}

TEST_F(SerialLinkTest, ALostLineResetsTheReceiverAndIsReported) {
  ASSERT_TRUE(OpenPort(port, "/dev/ttyUSB0", 14));
  // Leaves the receiver inside a frame, so the 0 below shows a reset.
  port.Receive("#\x01");
  port.Unplug();
  EXPECT_EQ(receiver.FramePos(), 0);
  EXPECT_EQ(shown, std::vector<std::string>{"line lost"});
}

TEST_F(SerialLinkTest, OpenPortSetsDeviceAndRateThenClearsRts) {
  ASSERT_TRUE(OpenPort(port, "/dev/pts/7", 14));
  EXPECT_EQ(port.Port(), "/dev/pts/7");
  EXPECT_EQ(port.BaudRate(), 14);
  EXPECT_EQ(port.events, (std::vector<std::string>{"open", "rts 0"}));
  EXPECT_TRUE(ClosePort(port));
  EXPECT_FALSE(port.PortIsOpen());
}

}  // namespace
}  // namespace kvortel
