/*
 * Checks the message rules without a socket: messages are split and framed as the server does it,
 * then the frames are decoded into readable text for comparison. The remaining tests call the
 * length check, the number forms and the time-outs directly.
 */
#include "kevarun/console/client_messages.h"

#include <gtest/gtest.h>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"

namespace kevarun {
namespace {

// The sink throws away whatever the split would trace.
CampiComando split(const std::string& message) {
  return ASSEGNACOMANDO(message, [](const std::string&) {});
}

/// The frames of a message, each written as its fields joined by "|".
std::vector<std::string> framesOf(const std::string& message) {
  const std::optional<std::int16_t> code = clientMessageCode(message);
  if (!code) return {"no code"};
  std::vector<std::string> out;
  for (const std::string& frame : clientFrames(*code, split(message))) {
    std::string text;
    // Each field is a length byte, 32 above the length, and its text: in "$1090!7" the first field
    // takes five bytes, so the next length byte is at 5.
    for (std::size_t i = 0; i < frame.size();) {
      const std::size_t n = static_cast<unsigned char>(frame[i]) - 32;
      // An empty last field still gets its separator, so "312|4|" shows three fields.
      if (!text.empty() || i > 0) text += "|";
      text += frame.substr(i + 1, n);
      i += n + 1;
    }
    out.push_back(text);
  }
  return out;
}

struct FramesCase {
  const char* message;
  std::vector<std::string> frames;
};

// An empty list means that the code was read but is not admitted; "no code" means that the number
// does not fit 16 bits.
TEST(ClientFrames, AdmittedCodesAndTheirFrames) {
  const FramesCase cases[] = {
      {"100", {"100"}},
      {"713;9;9", {"713"}},
      {"1300;1", {"1300"}},
      {"912;1", {"912|1"}},
      {"212", {"212"}},
      {"312;4", {"312|4|"}},
      {"1090;7;\"ABC\";1090;8;XY", {"1090|7|ABC", "1090|8|XY"}},
      {"212;1;A;1302;2;B", {"212|1|A", "1302|2|B"}},
      {"1302;19;3", {"1302|19|3"}},
      {"1090;7", {"1090|7|"}},
      {"500;1", {}},
      {"HELLO", {}},
      {"99999", {"no code"}},
      {"-40000;1", {"no code"}},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.frames, framesOf(c.message));
  }
}

TEST(ClientFrames, AFieldTooLongForAFrameIsFound) {
  // 223 is the limit because 223 + 32 = 255, the largest value the length byte can hold.
  EXPECT_FALSE(holdsOverlongField(split("1090;7;" + std::string(223, 'A'))));
  EXPECT_TRUE(holdsOverlongField(split("1090;7;" + std::string(224, 'A'))));
  // The blank placeholder builds a long field from a short message.
  EXPECT_TRUE(holdsOverlongField(split("1090;7;CHRSPACENUM300 X")));
  // A lone quote cannot be unquoted: the frames are refused, not half made.
  EXPECT_THROW(clientFrames(1090, split("1090;7;\"")), VbError);
}

TEST(ClientFrames, TheWalkStopsAtTheTableEnd) {
  std::string message = "1090";
  // The fields 0 to 98 are in place after this loop, so the appended code lands on 99 and its
  // value on 100. The "x" fields between are stepped over one by one.
  for (int i = 0; i < 98; ++i) message += ";x";
  // 101 fields: the last triple starts at field 99 and runs past field 100.
  const std::vector<std::string> frames{"1090|x|x", "1090|x|"};
  EXPECT_EQ(frames, framesOf(message + ";1090;x"));
}

TEST(ClientMessages, NumbersAndCodes) {
  EXPECT_EQ("1090", clientMessageNumber("1090;1;abc", false, split("1090;1;abc")));
  EXPECT_EQ("0", clientMessageNumber("HELLO", false, split("HELLO")));
  EXPECT_EQ("2", clientMessageNumber("1.5", true, split("1.5")));
  EXPECT_EQ("1090", frameCode(CODIFICACAMPO("1090") + CODIFICACAMPO("7")));
  // "$" announces four characters and only two follow.
  EXPECT_EQ("", frameCode("$12"));
  EXPECT_EQ(10000, clientReplyTimeoutMs("1090"));
  // 1302 lies above the range of long waits, which ends at 1099.
  EXPECT_EQ(6000, clientReplyTimeoutMs("1302"));
  EXPECT_EQ(6000, clientReplyTimeoutMs("100"));
}

}  // namespace
}  // namespace kevarun
