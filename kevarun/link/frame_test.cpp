/*
 * Checks the coding of register frames, in which a field is one length character (its length plus
 * 32) followed by its text. The DecodeTest cases feed frames to ANALISIRISPOSTA and compare the
 * field table, the two joined texts and the lines given to the trace callback. Their fixture keeps
 * one FrameState for the whole test, so a second decode shows what is cleared and what survives.
 * The remaining tests take CODIFICACAMPO and its twin up to their length limit, send encoded
 * fields back through the decoder, and cover the quote removal of TOGLIVIRGOLETTE.
 */
#include "kevarun/link/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "kevarun/basic/vb_error.h"

namespace kevarun {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The length character alone, for frames built by hand: length 1 gives 33, which is '!'.
std::string lengthChar(int length) {
  return std::string(1, static_cast<char>(length + 32));
}

/// A frame of `count` fields "1", "2", ... (each one or more digits).
std::string numberedFrame(int count) {
  std::string frame;
  for (int i = 1; i <= count; ++i) frame += CODIFICACAMPO(std::to_string(i));
  return frame;
}

// Gives 0 when the call returns normally, so a test expecting 5 also fails if nothing is thrown.
// Exceptions other than VbError pass through to the test framework.
int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const VbError& e) {
    return e.number();
  }
  return 0;
}

class DecodeTest : public ::testing::Test {
 protected:
  void decode(std::string_view frame, std::string_view mode = "1") {
    ANALISIRISPOSTA(state, frame, mode, [this](const std::string& line) { trace.push_back(line); });
  }
  // Copies the first `count` entries. Asking for one more than the frame holds also shows that the
  // next entry was cleared. `count` must not exceed the table size.
  std::vector<std::string> fields(std::size_t count) const {
    return {state.CampiRisposta.begin(), state.CampiRisposta.begin() + count};
  }

  FrameState state;
  std::vector<std::string> trace;
};

// "$3213!0 !1!1 " splits into '$' (36 - 32 = 4) "3213", '!' "0", ' ' an empty field, '!' "1", '!'
// "1" and ' ' another empty one. The seventh entry lies past the frame and is empty too.
TEST_F(DecodeTest, EmptyFieldsJoinAsAdjacentSeparators) {
  decode("$3213!0 !1!1 ");
  EXPECT_THAT(fields(7), ElementsAre("3213", "0", "", "1", "1", "", ""));
  EXPECT_EQ("3213 ; 0 ;  ; 1 ; 1 ; ", state.RispostaConSeparatori);
  EXPECT_EQ("3213;0;;1;1;", state.RispostaCompatta);
  EXPECT_THAT(trace, IsEmpty());
}

TEST_F(DecodeTest, JoiningOffFillsTheSameFieldsAndEmptiesTheJoinedTexts) {
  // Decoded with joining on first, so that the joined texts hold something for the next decode to
  // empty.
  decode("$3213!0 !1!1 ");
  // Joining needs the mode to be exactly "1": a blank beside it or a leading zero turns it off.
  for (const char* mode : {"0", "", " 1", "1 ", "01"}) {
    SCOPED_TRACE(mode);
    decode("$3213!0 !1!1 ", mode);
    EXPECT_THAT(fields(6), ElementsAre("3213", "0", "", "1", "1", ""));
    EXPECT_EQ("", state.RispostaConSeparatori);
    EXPECT_EQ("", state.RispostaCompatta);
  }
}

// The fifth field is empty here, and the "0" goes into the spaced text alone; the table entry and
// the compact text stay empty at that place.
TEST_F(DecodeTest, The5300ReplyGetsATrailingZeroInTheSpacedTextOnly) {
  decode("$5300 !6!3 ");
  EXPECT_EQ("5300 ;  ; 6 ; 3 ; 0", state.RispostaConSeparatori);
  EXPECT_EQ("5300;;6;3;", state.RispostaCompatta);
  EXPECT_EQ("", state.CampiRisposta[4]);
  // With a fifth field of "1" nothing is added, so the zero depends on that field being empty.
  decode("$5300 !6!3!1");
  EXPECT_EQ("5300 ;  ; 6 ; 3 ; 1", state.RispostaConSeparatori);
}

TEST_F(DecodeTest, BlankFieldsAndTruncatedLengths) {
  struct Case {
    std::string frame;
    std::vector<std::string> fields;
    const char* spaced;
    const char* compact;
  };
  // The expected fields run one past the end of most frames. As the rows share one state, this
  // also catches text left over from the row before.
  const Case cases[] = {
      // A leading blank stays a blank in index 0 but is trimmed in the compact text.
      {" !5", {" ", "5", ""}, "  ; 5", ";5"},
      // A later field of one blank reads as empty.
      {"#550! !1", {"550", "", "1", ""}, "550 ;  ; 1", "550;;1"},
      {"! ! ", {" ", "", ""}, "  ; ", ";"},
      // A length past the end takes what is left, and the decode ends there.
      {"#550%12", {"550", "12", ""}, "550 ; 12", "550;12"},
      {"#55", {"55", ""}, "55", "55"},
      // Every byte value is text inside a field.
      {"#1\x7f\xff" + lengthChar(1) + "\x01",
       {"1\x7f\xff", "\x01"},
       "1\x7f\xff ; \x01",
       "1\x7f\xff;\x01"},
      {"(TRACE_ON", {"TRACE_ON", ""}, "TRACE_ON", "TRACE_ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    decode(c.frame);
    EXPECT_EQ(c.fields, fields(c.fields.size()));
    EXPECT_EQ(c.spaced, state.RispostaConSeparatori);
    EXPECT_EQ(c.compact, state.RispostaCompatta);
    EXPECT_THAT(trace, IsEmpty());
  }
}

// A decode clears indexes 0 to 95 only. Indexes 96 to 100 change when a frame is long enough to
// reach them, so a reader must not take them for part of the last reply.
TEST_F(DecodeTest, TheLastFiveEntriesKeepWhatALongerFrameLeft) {
  decode(numberedFrame(101));
  EXPECT_EQ("96", state.CampiRisposta[95]);
  EXPECT_EQ("101", state.CampiRisposta[100]);
  // Rewrites indexes 0 to 99 and leaves "101" at index 100. The short frame after it then clears
  // up to 95, which leaves "97" to "100" from this frame and "101" from the first.
  decode(numberedFrame(100));
  decode("#550!1");
  EXPECT_THAT(fields(3), ElementsAre("550", "1", ""));
  EXPECT_EQ("", state.CampiRisposta[95]);
  EXPECT_EQ("97", state.CampiRisposta[96]);
  EXPECT_EQ("100", state.CampiRisposta[99]);
  EXPECT_EQ("101", state.CampiRisposta[100]);
  EXPECT_THAT(trace, IsEmpty());
}

// A failure is reported through the trace callback with its number at the end of the line, and
// does not reach the caller as an exception. Fields read before the failure stay in the table and
// in the joined text.
TEST_F(DecodeTest, FailuresStopTheDecodeAndTraceTheirNumber) {
  struct Case {
    std::string frame;
    const char* line;
    std::vector<std::string> fields;  // indexes 0.. as left
    const char* spaced;
  };
  const Case cases[] = {
      {"", " -----> Errore in routine ANALISIRISPOSTA  5", {"", ""}, ""},
      // A length character below the blank: the fields before it stay.
      {"#550!1\x1f"
       "abc",
       " -----> Errore in routine ANALISIRISPOSTA  5",
       {"550", "1", ""},
       "550 ; 1"},
      {std::string("\0", 1), " -----> Errore in routine ANALISIRISPOSTA  5", {""}, ""},
      {std::string(32768, '!'), " -----> Errore in routine ANALISIRISPOSTA  6", {"", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Stale entries prove that the table is cleared before the frame is checked: even the empty
    // and the overlong frame leave them empty.
    state.CampiRisposta[0] = "stale";
    state.CampiRisposta[1] = "stale";
    trace.clear();
    decode(c.frame);
    EXPECT_THAT(trace, ElementsAre(c.line));
    EXPECT_EQ(c.fields, fields(c.fields.size()));
    EXPECT_EQ(c.spaced, state.RispostaConSeparatori);
  }
}

TEST_F(DecodeTest, The32767ByteLimitComesBeforeTheFields) {
  // 32767 bytes are read field by field (and run out of table entries);
  // one more is refused before the first field.
  decode(std::string(kMaxFrameLength, '!'));
  // Two bytes make one field here: '!' gives length 1 and the next '!' is its text. The 102nd
  // field therefore ends the decode with error 9, whereas a frame over the limit gives error 6.
  EXPECT_THAT(trace, ElementsAre(" -----> Errore in routine ANALISIRISPOSTA  9"));
  EXPECT_EQ("!", state.CampiRisposta[100]);
}

// The table ends at index 100, but a field is joined before it is stored. After error 9 the joined
// texts therefore hold one field more than the table.
TEST_F(DecodeTest, A102ndFieldFailsAfterTheJoinedTextsTookIt) {
  decode(numberedFrame(102));
  EXPECT_THAT(trace, ElementsAre(" -----> Errore in routine ANALISIRISPOSTA  9"));
  EXPECT_EQ("101", state.CampiRisposta[100]);
  EXPECT_THAT(state.RispostaConSeparatori, ::testing::EndsWith(" ; 100 ; 101 ; 102"));
  EXPECT_THAT(state.RispostaCompatta, ::testing::EndsWith(";101;102"));
}

TEST(CODIFICACAMPO, LengthCharacters) {
  struct Case {
    std::size_t length;
    unsigned char lead;
  };
  const Case cases[] = {{0, ' '},  {1, '!'},  {2, '"'},  {9, ')'},
                        {94, '~'}, {95, 127}, {96, 128}, {223, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'a');
    const std::string field = CODIFICACAMPO(text);
    ASSERT_EQ(c.length + 1, field.size());
    // The cast matters from length 96 on: 96 + 32 = 128 would be negative where char is signed,
    // and would not equal the expected value.
    EXPECT_EQ(c.lead, static_cast<unsigned char>(field[0]));
    EXPECT_EQ(text, field.substr(1));
    EXPECT_EQ(field, CODIFICACAMPOMACRO(text));
  }
  EXPECT_EQ("#100", CODIFICACAMPO("100"));
  EXPECT_EQ("#612!0#800!0#800#800", "#612" + CODIFICACAMPO("0") + CODIFICACAMPO("800") +
                                        CODIFICACAMPO("0") + CODIFICACAMPO("800") +
                                        CODIFICACAMPO("800"));
}

// 223 is the longest text, as 223 + 32 = 255 fills the length byte; 224 would need 256.
TEST(CODIFICACAMPO, TooLongFailsWithError5) {
  EXPECT_EQ(5, errorOf([] { CODIFICACAMPO(std::string(224, 'a')); }));
  EXPECT_EQ(5, errorOf([] { CODIFICACAMPOMACRO(std::string(1000, 'a')); }));
}

TEST(CODIFICACAMPO, EncodedFieldsDecodeBack) {
  std::string frame;
  std::vector<std::string> texts;
  // The empty text must not come first: at index 0 an empty field decodes as one blank, and the
  // round trip would not match.
  for (int length : {4, 0, 223, 1, 95, 96}) {
    std::string text(static_cast<std::size_t>(length), 'z');
    // Puts a byte above 127 inside the text, to show that it is carried as text and not read as a
    // length.
    if (length > 1) text[1] = '\x80';
    frame += CODIFICACAMPO(text);
    texts.push_back(length == 0 ? "" : text);
  }
  FrameState state;
  ANALISIRISPOSTA(state, frame, "0", [](const std::string& line) { ADD_FAILURE() << line; });
  EXPECT_EQ(texts, std::vector<std::string>(state.CampiRisposta.begin(),
                                            state.CampiRisposta.begin() + texts.size()));
}

// Only a quote in the very first place triggers the removal. Trailing blanks are then dropped and
// the first and last characters cut, whatever the last one is: "\"abc" loses its c, and "\"a b\"
// x" loses its x but keeps the inner quote.
TEST(TOGLIVIRGOLETTE, Cases) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"\"abc\"  ", "abc"}, {"\"abc", "ab"}, {" \"abc\"", " \"abc\""}, {"", ""}, {"   ", "   "},
      {"abc\"", "abc\""},   {"\"\"", ""},    {"\"a b\" x", "a b\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, TOGLIVIRGOLETTE(c.text));
  }
  // A lone quote, also once its trailing blanks are gone, is too short to lose two characters and
  // gives error 5.
  EXPECT_EQ(5, errorOf([] { TOGLIVIRGOLETTE("\""); }));
  EXPECT_EQ(5, errorOf([] { TOGLIVIRGOLETTE("\"   "); }));
}

}  // namespace
}  // namespace kevarun
