/*
 * Checks both directions of the Telnet port control protocol without a network: commands built as
 * byte strings, and a decoder that splits a received stream into data and the replies due to the
 * server. Feed adds to the strings it is given, and the decoder keeps its state between calls, so
 * a command may be cut anywhere. In the tables 255 is IAC, 251 to 254 are WILL, WONT, DO and DONT,
 * 250 and 240 enclose a subnegotiation, and 44 is the port control option.
 */
#include "link/Rfc2217.h"

#include <gtest/gtest.h>

#include <cctype>

#include <ostream>
#include <string>
#include <vector>

namespace kvortel::rfc2217 {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

TEST(Rfc2217Test, CommandsAreByteExact) {
  struct Case {
    std::string built;
    std::string expected;
  };
  // A 255 within data or a value is doubled, so that it is not taken for a command: rate
  // 0xFF01FFFF goes out as 255 255 1 255 255 255 255. Rates are four bytes, highest first, 115200
  // being 0 1 0xC2 0.
  const std::vector<Case> cases = {
      {EncodeData(Bytes({'a', 255, 0, 255, 255})), Bytes({'a', 255, 255, 0, 255, 255, 255, 255})},
      {Negotiation(), Bytes({255, 251, 44, 255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3})},
      {SetBaudRate(115200), Bytes({255, 250, 44, 1, 0, 1, 0xC2, 0, 255, 240})},
      {SetBaudRate(0xFF01FFFF),
       Bytes({255, 250, 44, 1, 255, 255, 1, 255, 255, 255, 255, 255, 240})},
      {SetDataSize(8), Bytes({255, 250, 44, 2, 8, 255, 240})},
      {SetParity(1), Bytes({255, 250, 44, 3, 1, 255, 240})},
      {SetStopSize(1), Bytes({255, 250, 44, 4, 1, 255, 240})},
      {SetControl(kRtsOff), Bytes({255, 250, 44, 5, 12, 255, 240})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
}

struct DecodeCase {
  const char* name;
  std::string received;
  std::string data;
  std::string replies;
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

// Answers to our own requests and repeated refusals take no reply, which keeps the two sides from
// answering each other without end. Where a request is asked again, DONT 44 is followed by two DO
// 44, and the first alone brings WILL 44. A doubled 255 inside a subnegotiation does not end it,
// but another command does: 255 251 1 cuts it off and is itself answered with DONT 1.
const std::vector<DecodeCase> kDecodeCases = {
    {"plain data", "abc", "abc", ""},
    {"ser2net's greeting: only the echo is refused",
     Bytes({255, 251, 3, 255, 253, 3, 255, 251, 1,  255, 254, 1,
            255, 253, 0, 255, 251, 0, 255, 253, 44, 255, 253, 3}),
     "", Bytes({255, 254, 1})},
    {"doubled IAC is one data byte", Bytes({'a', 255, 255, 'b', 255, 255}),
     Bytes({'a', 255, 'b', 255}), ""},
    {"answers to our requests take no reply",
     Bytes({255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 251, 3, 255, 253, 3}), "", ""},
    {"unknown options are refused", Bytes({255, 253, 1, 255, 251, 1, 255, 253, 24}), "",
     Bytes({255, 252, 1, 255, 254, 1, 255, 252, 24})},
    {"refusing what is off takes no reply", Bytes({255, 254, 5, 255, 252, 5}), "", ""},
    {"a refused request is asked again", Bytes({255, 254, 44, 255, 253, 44, 255, 253, 44}), "",
     Bytes({255, 251, 44})},
    {"an option turned off is confirmed once",
     Bytes({255, 253, 0, 255, 254, 0, 255, 254, 0, 255, 251, 3, 255, 252, 3}), "",
     Bytes({255, 252, 0, 255, 254, 3})},
    {"port notifications are consumed",
     Bytes({'1', 255, 250, 44, 106, 0x60, 255, 240, '2', 255, 250, 44, 107, 255, 255, 'x', 255, 240,
            '3'}),
     "123", ""},
    {"the server's settings answers are consumed",
     Bytes(
         {255, 250, 44, 101, 0, 1, 0xC2, 0, 255, 240, 255, 250, 44, 105, 255, 255, 255, 240, 'z'}),
     "z", ""},
    {"two-byte commands are dropped", Bytes({255, 241, 'a', 255, 249, 'b', 255, 240}), "ab", ""},
    {"a subnegotiation cut short by a command",
     Bytes({255, 250, 44, 106, 255, 251, 1, 'z', 255, 255}), Bytes({'z', 255}),
     Bytes({255, 254, 1})},
};

class Rfc2217DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Every split into three chunks gives the same data and replies as the whole stream.
TEST_P(Rfc2217DecodeTest, AnyChunking) {
  const DecodeCase& c = GetParam();
  const std::string_view received = c.received;
  // Empty chunks are included; "abc" alone gives 10 splits.
  for (std::size_t first = 0; first <= received.size(); ++first) {
    for (std::size_t second = first; second <= received.size(); ++second) {
      // A new decoder per split, as options agreed in one pass would change the replies of the
      // next.
      Decoder decoder;
      std::string data;
      std::string replies;
      decoder.Feed(received.substr(0, first), data, replies);
      decoder.Feed(received.substr(first, second - first), data, replies);
      decoder.Feed(received.substr(second), data, replies);
      ASSERT_EQ(data, c.data) << "split at " << first << ", " << second;
      ASSERT_EQ(replies, c.replies) << "split at " << first << ", " << second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Rfc2217DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                           std::string name;
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // "plain data" becomes plain_data. The cast is needed since isalnum is
                           // undefined for negative char values.
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Rfc2217Test, TheServerAcceptingPortControlIsSeen) {
  Decoder decoder;
  std::string data;
  std::string replies;
  EXPECT_FALSE(decoder.ComPortAccepted());
  decoder.Feed(Bytes({255, 253, 44}), data, replies);
  EXPECT_TRUE(decoder.ComPortAccepted());
}

}  // namespace
}  // namespace kvortel::rfc2217
