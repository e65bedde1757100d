/*
 * Drives the identification step through a scripted register and checks what each outcome leaves
 * behind. A case loads the register's replies, reads them back as the set-up would, and passes the
 * inputs to IDENTIFICAMODELLO, which either returns or ends the program by throwing ProgramEnd.
 * Exit steps, boxes and trace lines all land in one list, so a single comparison proves both
 * content and order. Two tables hold the accepted and the refused registers; the accepted ones run
 * a second time against the register simulator. Loops reuse one fixture, so state changed by one
 * case has to be set again before the next.
 */
#include "kevarun/link/model_identification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/simulated_register_test_util.h"
#include "platform/forms/program_end.h"
#include "tools/ecrsim/model_profile.h"
#include "tools/ecrsim/register.h"

namespace kevarun {
namespace {

using platform::forms::Answer;
using platform::forms::MessageBoxRequest;
using platform::forms::ProgramEnd;
using testing::frameOf;

// These strings must stay above kRefusalCases: its rows call the box builders during start-up, and
// objects within one source file are initialised from top to bottom.
const std::string kCrLf = "\r\n";
const std::string kIntl = " (International)   ";
const std::string kItalia = " (ITALIA)   ";
const std::string kBlank14(14, ' ');

// Expected box of kinds 1 and 4. The tag tells which side was wrong: KV-600 on an Italian register
// gets the ITALIA tag, KV-210F on a foreign one the International tag.
std::string wrongLanguageBox(const std::string& model, const std::string& tag) {
  return kCrLf + "m1" + model + tag + kCrLf + "    (Wrong language)" + std::string(30, ' ') +
         kCrLf + kCrLf + "m6" + kCrLf + kCrLf + "m3" + kCrLf + kCrLf + "m4" + kCrLf + kCrLf;
}

// Expected box of kind 2. The tag is built in, as the models refused this way all show the
// International one; apart from "m1" the wording is fixed Italian.
std::string fixedTextBox(const std::string& model) {
  return kCrLf + "m1" + model + kIntl + kCrLf + kCrLf + std::string(17, ' ') + "ATTENZIONE !" +
         std::string(17, ' ') + kCrLf + kCrLf + "     L'ECR connesso non viene gestito.      " +
         kCrLf + kCrLf + "        Kevarun verra' chiuso.          " + kCrLf + kCrLf;
}

// Expected box of kinds 3 and 5. An unknown model gets 14 blanks as its tag, and so do KV-520 and
// KV-530, while KV-500 shows the International tag.
std::string messagesBox(const std::string& model, const std::string& tag) {
  return kCrLf + "m1" + model + tag + kCrLf + kCrLf + "m2" + kCrLf + kCrLf + "m3" + kCrLf + kCrLf +
         "m4" + kCrLf + kCrLf;
}

/// A register answering the three reads the identification rests on, and
/// the set-up's part of reading them.
class IdentificationTest : public testing::LinkBench {
 public:
  IdentificationTest() {
    trace.switches.FlagTraceFile = true;  // the set-up has switched it on
    // The start state makes each effect visible: the label is struck through, so a cleared one
    // proves the clam step ran; an unload would leave a line in the list; the folder timer is
    // enabled with an interval of one hour, so finding it enabled later means nobody stopped it.
    main.RichiestaNome.setInterval(4500);
    main.Label13.font().strikethrough = true;
    main.onUnload = [this](int&) { log("unload"); };
    main.RicercaFileInFolder.setInterval(3600 * 1000);
    main.RicercaFileInFolder.setEnabled(true);
  }

  void registerIs(const std::string& ident, const std::string& country,
                  const std::string& language) {
    // Dropping the old script keeps the replies of the previous loop case from answering this one.
    // The value under test sits at index 3 in both "1302" replies and at index 4 in the "1090"
    // reply, whose echo is one field longer.
    driver.script.clear();
    answer(frameOf({"1302", "6"}), frameOf({"1302", "0", "6", country}), 20);
    answer(frameOf({"1090", "5", "10161"}), frameOf({"1090", "0", "5", "10161", language}), 20);
    answer(frameOf({"1302", "2"}), frameOf({"1302", "0", "2", ident}), 20);
  }

  /// The reads of the set-up, then the identification inputs from the
  /// replies.
  IdentificationInputs readRegister(int CodiceLingua, bool testMode = false) {
    IdentificationInputs in;
    in.CodiceLingua = CodiceLingua;
    in.FlagTest = testMode;
    // The fields are taken right after each exchange, before the next reply replaces them. A
    // failed country or language read leaves the defaults, an empty text and 0, whereas the
    // identification itself must be answered. The 4500 ms given here stay in force for the later
    // commands.
    if (send(frameOf({"1302", "6"}), "1302", 4500)) in.PaeseECR = fields()[3];
    if (send(frameOf({"1090", "5", "10161"}), "1090")) in.LinguaECR = cint(val(fields()[4]));
    EXPECT_TRUE(send(frameOf({"1302", "2"}), "1302"));
    in.CodiceModelloECR = fields()[3];
    // The three reads leave trace lines of their own; clearing them lets the tests compare the
    // whole list with what the identification adds.
    trace.lines.clear();
    return in;
  }

  /// Runs the identification; true when it ended the program.
  bool identifyEnds(const IdentificationInputs& in) {
    // Only ProgramEnd counts as an ending; a VbError passes through to the test. When the program
    // ends, `result` is not assigned and still holds the value of the last call that returned.
    try {
      result = id.IDENTIFICAMODELLO(in);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(0, end.exitCode());
      return true;
    }
    return false;
  }

  void expectStopBox() {
    // Queues one answer, so it is called once per expected refusal. Logging inside the handler
    // puts the box in its place among the exit steps.
    forms.prompter.expectBox([this](const MessageBoxRequest&) {
      log("box");
      return Answer::OK;
    });
  }

  /// What the exits do, in the trace list, so that one list shows the order.
  void log(const std::string& what) { trace.lines.push_back("**" + what); }

  // ComPort is read when the save runs, so "save ComPort=1" proves the channel was reset before
  // the settings were written.
  ExitServices exits{[this] { log("close channel"); },
                     [this](int action) { log("marker " + std::to_string(action)); },
                     [this] { log("save ComPort=" + std::to_string(settings.ComPort)); }};
  // Declared after `exits`, from which it is initialised. It takes the services by value, so a
  // test that changes `exits` later has to build its own ModelIdentification to see the change.
  ModelIdentification id{context, exchange, exits};
  IdentificationResult result;
};

// ---- Every row identified ----

struct AcceptCase {
  const char* ident;
  const char* country;
  const char* language;
  int CodiceLingua;
  const char* model;
  bool cartridge;
  bool clamLabel;
};

// Groups follow the variant rules. KV130 and KV130S show two codes leading to one name, KV210F and
// KV220F two models sharing one international name. In the last group KV110 and kv300c pass with a
// foreign or empty country because their rows have no check, while "italia" passes the
// Italian-only check for KV200 after upper-casing.
const AcceptCase kAcceptCases[] = {
    // The Italian program with an Italian register: every identification.
    {"KV100", "ITALIA", "0", 0, "KV-100", false, false},
    {"KV110", "ITALIA", "0", 0, "KV-110", false, false},
    {"KV120", "ITALIA", "0", 0, "KV-120", false, false},
    {"KV130", "ITALIA", "0", 0, "KV-130", false, false},
    {"KV130S", "ITALIA", "0", 0, "KV-130", false, false},
    {"KV-140 PLUS", "ITALIA", "0", 0, "KV-140 PLUS", false, false},
    {"KV-150 PLUS", "ITALIA", "0", 0, "KV-150 PLUS", false, false},
    {"KV200", "ITALIA", "0", 0, "KV-200", false, false},
    {"KV210F", "ITALIA", "0", 0, "KV-210F", false, false},
    {"KV220F", "ITALIA", "0", 0, "KV-220F", false, false},
    {"kv300c", "ITALIA", "0", 0, "KV-300C", true, false},
    {"KV310", "ITALIA", "0", 0, "KV-310", false, false},
    {"kv320", "ITALIA", "0", 0, "KV-320", false, false},
    {"KV400", "ITALIA", "0", 0, "KV-400", false, true},
    {"KV500", "ITALIA", "0", 0, "KV-500", false, true},
    {"KV510", "ITALIA", "0", 0, "KV-510", false, true},
    {"KV520", "ITALIA", "0", 0, "KV-520", false, false},
    {"KV530", "ITALIA", "0", 0, "KV-530", false, false},
    {"KV600", "ITALIA", "0", 0, "KV-600", false, true},
    {"KV610", "ITALIA", "0", 0, "KV-610", false, true},
    {"KV620", "ITALIA", "0", 0, "KV-620", false, true},
    {"KV700", "ITALIA", "0", 0, "KV-700", false, false},
    {"KV800", "ITALIA", "0", 0, "KV-800", false, false},
    {"KV810", "ITALIA", "0", 0, "KV-810", false, false},
    // The Romanian program with an international register in Romanian.
    {"KV210F", "ROMANIA", "5", 5, "KV-210 INT", false, false},
    {"KV220F", "ROMANIA", "5", 5, "KV-210 INT", false, false},
    {"KV600", "ROMANIA", "5", 5, "KV-600 INT", false, true},
    {"KV610", "ROMANIA", "5", 5, "KV-610 INT", false, true},
    {"KV620", "ROMANIA", "5", 5, "KV-620 INT", false, true},
    {"KV800", "ROMANIA", "5", 5, "KV-800 INT", false, false},
    {"KV810", "ROMANIA", "5", 5, "KV-810 INT", false, false},
    // No variant check; the country's letter case does not count.
    {"KV110", "ROMANIA", "5", 5, "KV-110", false, false},
    {"kv300c", "", "0", 5, "KV-300C", true, false},
    {"KV200", "italia", "0", 0, "KV-200", false, false},
    {"KV500", "Italia", "0", 0, "KV-500", false, true},
};

TEST_F(IdentificationTest, EveryRowIsIdentifiedFromTheRegistersAnswer) {
  for (const AcceptCase& c : kAcceptCases) {
    SCOPED_TRACE(std::string(c.ident) + " / " + c.country + " / program " +
                 std::to_string(c.CodiceLingua));
    // A clam model clears the strike-through and nothing sets it again, so without this line a
    // KV-530 case following KV-510 would fail.
    main.Label13.font().strikethrough = true;
    registerIs(c.ident, c.country, c.language);
    const IdentificationInputs in = readRegister(c.CodiceLingua);

    EXPECT_FALSE(identifyEnds(in));
    EXPECT_EQ(c.model, state.ModelloECR);
    EXPECT_EQ(c.cartridge, result.FlagCartuccia);
    EXPECT_EQ(!c.clamLabel, main.Label13.font().strikethrough);
    EXPECT_THAT(trace.lines, ::testing::IsEmpty());  // no exit step ran
  }
  EXPECT_TRUE(forms.prompter.shown().empty());
}

TEST_F(IdentificationTest, UnknownIdentificationUnderTheTestFlagConnects) {
  // None of these is a code in the model table: "KV-500" is a display name, "kv500" differs in
  // letter case, and "KV-900" has attributes but no model row. With the test flag on, the text is
  // kept unchanged as the model, even when empty.
  for (const char* ident : {"KV-500", "kv500", "", "KV-900"}) {
    SCOPED_TRACE(ident);
    main.Label13.font().strikethrough = true;
    registerIs(ident, "ITALIA", "0");
    EXPECT_FALSE(identifyEnds(readRegister(0, true)));
    EXPECT_EQ(ident, state.ModelloECR);
    EXPECT_FALSE(result.FlagCartuccia);
    EXPECT_TRUE(main.Label13.font().strikethrough);
  }
  // A display name kept this way brings its attributes along.
  state.ModelloECR = "KV-500";
  EXPECT_EQ("R1.1.0I V47", AttributiModello::SogliaFirmware(state.ModelloECR));
  EXPECT_TRUE(forms.prompter.shown().empty());
}

// ---- The five refusals ----

struct RefusalCase {
  // The digit that opens the name is the RefusalKind value the case is meant to reach.
  const char* name;
  const char* ident;
  const char* country;
  const char* language;
  int CodiceLingua;
  // Value of the flag when the identification starts. It is not enough to get the command sent,
  // which is why sendsClosingCommand is a separate column.
  bool FlagChiusura550;
  const char* model;  // shown and traced
  std::string box;
  std::string traceA;
  bool resetsChannel;
  bool sendsClosingCommand;
};

// The closing command needs an unknown identification, the flag, and a name with a closing family.
// "KV-500" meets all three; "kv500" has the flag but no attributes, so nothing is sent; the known
// code KV500 has flag and family but is refused as kind 3, also without the command. Among the
// bilingual cases, KV600 fails on its Italian country although its language is 5, and KV800 fails
// on language 0 although its country is foreign.
const RefusalCase kRefusalCases[] = {
    {"1: the Italian-only model with the Romanian program, whatever the country", "KV100", "ITALIA",
     "0", 5, false, "KV-100", wrongLanguageBox("KV-100", kItalia), "m1KV-100m296 (Language)", true,
     false},
    {"2: the Italian-only model, Italian program, foreign register", "KV100", "ROMANIA", "5", 0,
     false, "KV-100", fixedTextBox("KV-100"), "m1KV-100m296", true, false},
    {"2: Italian variant only, fixed text", "KV200", "ROMANIA", "0", 0, false, "KV-200",
     fixedTextBox("KV-200"), "m1KV-200m296", true, false},
    {"2: a country with a blank around is not Italian", "kv320", "ITALIA ", "0", 0, false, "KV-320",
     fixedTextBox("KV-320"), "m1KV-320m296", true, false},
    {"3: Italian variant only, messages, international tag", "KV500", " ITALIA", "0", 0, true,
     "KV-500", messagesBox("KV-500", kIntl), "m1KV-500m296", true, false},
    {"3: Italian variant only, messages, blank tag", "KV520", "", "0", 0, false, "KV-520",
     messagesBox("KV-520", kBlank14), "m1KV-520m296", true, false},
    {"4: bilingual, Italian program, foreign register", "KV210F", "ROMANIA", "5", 0, false,
     "KV-210F", wrongLanguageBox("KV-210F", kIntl), "m1KV-210Fm296 (Language)", false, false},
    {"4: bilingual, Romanian program, Italian register", "KV600", "italia", "5", 5, false, "KV-600",
     wrongLanguageBox("KV-600", kItalia), "m1KV-600m296 (Language)", false, false},
    {"4: bilingual, Romanian program, register not in Romanian", "KV800", "ROMANIA", "0", 5, false,
     "KV-800", wrongLanguageBox("KV-800", kIntl), "m1KV-800m296 (Language)", false, false},
    {"5: unknown: letter case counts", "kv500", "ITALIA", "0", 0, true, "kv500",
     messagesBox("kv500", kBlank14), "m1kv500m296", false, false},
    {"5: unknown: a trailing blank counts", "KV110 ", "ITALIA", "0", 0, false, "KV110 ",
     messagesBox("KV110 ", kBlank14), "m1KV110 m296", false, false},
    {"5: unknown display name of the base family sends the closing command", "KV-500", "ITALIA",
     "0", 0, true, "KV-500", messagesBox("KV-500", kBlank14), "m1KV-500m296", false, true},
    {"5: unknown display name of the extended family sends the closing command", "KV-530 INT",
     "ITALIA", "0", 0, true, "KV-530 INT", messagesBox("KV-530 INT", kBlank14), "m1KV-530 INTm296",
     false, true},
    {"5: ... but only while the register wants it", "KV-530 INT", "ITALIA", "0", 0, false,
     "KV-530 INT", messagesBox("KV-530 INT", kBlank14), "m1KV-530 INTm296", false, false},
};

TEST_F(IdentificationTest, RefusalsEndTheProgramWithoutClosingHandlers) {
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have set ComPort to 1; starting from 20 again separates a reset channel
    // from an untouched one.
    settings.ComPort = 20;
    trace.switches.FlagTraceFile = true;
    registerIs(c.ident, c.country, c.language);  // silent to "#550!2"
    const IdentificationInputs in = readRegister(c.CodiceLingua);
    state.FlagChiusura550 = c.FlagChiusura550;
    const std::size_t boxesBefore = forms.prompter.shown().size();
    expectStopBox();

    ASSERT_TRUE(identifyEnds(in));

    // The full order of an exit. In a trace line the second character is F when it goes to the
    // trace file, so the " S:" line of the closing command carries "--" and the two refusal lines
    // "-F". No " R:" line is expected, as the register stays silent.
    std::vector<std::string> expected = {"**box"};
    if (c.sendsClosingCommand) expected.push_back("--| S:" + frameOf({"550", "2"}));
    expected.insert(expected.end(), {"**close channel", "-F|" + c.traceA, "-F|m297", "**marker 1"});
    if (c.resetsChannel) expected.push_back("**save ComPort=1");
    EXPECT_EQ(expected, trace.lines);
    EXPECT_EQ(c.resetsChannel ? 1 : 20, settings.ComPort);
    EXPECT_EQ(c.model, state.ModelloECR);

    // The prompter keeps the boxes of all cases, so the count is compared with the one taken
    // before the call: exactly one more.
    ASSERT_EQ(boxesBefore + 1, forms.prompter.shown().size());
    const MessageBoxRequest& box = forms.prompter.shown().back().box;
    EXPECT_EQ(c.box, box.text);
    EXPECT_EQ("Kevarun", box.caption);
    EXPECT_EQ(platform::forms::MsgIcon::Critical, box.icon);
    EXPECT_EQ(platform::forms::MsgButtons::OK, box.buttons);

    // Nothing of the closing: the window stays loaded, no timer is stopped.
    EXPECT_TRUE(main.loaded());
    EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  }
  EXPECT_TRUE(forms.prompter.pending().empty());
}

TEST_F(IdentificationTest, ClosingCommandOfTheUnknownModelRefusalWaitsTheSetUpsTimeOut) {
  // No model row has this code, but the attributes list it in the extended family, so it is
  // refused as unknown and still gets the closing command. No reply is scripted, which forces the
  // full wait.
  registerIs("KV-510 INT", "ITALIA", "0");
  const IdentificationInputs in = readRegister(0);
  state.FlagChiusura550 = true;
  std::int64_t boxClosedAt = 0;
  std::int64_t channelClosedAt = 0;
  forms.prompter.expectBox([&](const MessageBoxRequest&) {
    boxClosedAt = now();
    return Answer::OK;
  });
  // The recording callback replaces the logging one, and the new object below is what picks it up.
  exits.closeChannel = [&] { channelClosedAt = now(); };
  ModelIdentification silent{context, exchange, exits};

  ASSERT_THROW(silent.IDENTIFICAMODELLO(in), ProgramEnd);
  // The wait lies between box and channel closing and lasts the 4500 ms set by the first read. A
  // missing reply does not stop the exit: the flag is cleared and file tracing is on again
  // afterwards.
  EXPECT_EQ(4500, channelClosedAt - boxClosedAt);
  EXPECT_FALSE(state.FlagChiusura550);
  EXPECT_TRUE(trace.switches.FlagTraceFile);
  EXPECT_EQ(frameOf({"550", "2"}), driver.sent.back());
}

TEST_F(IdentificationTest, ClosingCommandAnsweredEndsItsWaitAndIsTracedNowhere) {
  registerIs("KV-500", "ITALIA", "0");
  answer(frameOf({"550", "2"}), frameOf({"550", "0"}), 300);
  const IdentificationInputs in = readRegister(0);
  state.FlagChiusura550 = true;
  expectStopBox();
  const std::int64_t start = now();

  ASSERT_TRUE(identifyEnds(in));
  // The reply after 300 ms ends the wait at once, and no other exit step uses up time on the test
  // clock.
  EXPECT_EQ(300, now() - start);
  for (const std::string& line : trace.lines) {
    // Neither the " S:" nor the " R:" line of the closing command reaches
    // the file: file tracing is off around it.
    if (line.find(frameOf({"550", "2"})) != std::string::npos ||
        line.find(frameOf({"550", "0"})) != std::string::npos) {
      EXPECT_EQ('-', line[1]) << line;
    }
  }
}

TEST_F(IdentificationTest, RefusalRunsUnderProgramEndToExitCodeZero) {
  registerIs("nothing known", "ITALIA", "0");
  const IdentificationInputs in = readRegister(0);
  expectStopBox();
  const int code = platform::forms::runProgram([&] {
    id.IDENTIFICAMODELLO(in);
    // Would be the exit code if the identification returned; 0 proves that ProgramEnd travelled up
    // to runProgram.
    return 7;
  });
  EXPECT_EQ(0, code);
  EXPECT_THAT(trace.lines, ::testing::Contains("**marker 1"));
  EXPECT_THAT(trace.lines, ::testing::Not(::testing::Contains("**unload")));
}

TEST_F(IdentificationTest, AFailingExitStepGoesToTheCaller) {
  registerIs("nothing known", "ITALIA", "0");
  const IdentificationInputs in = readRegister(0);
  expectStopBox();
  // Closing the channel comes before the marker and the final ending, so an error here leaves the
  // refusal as a VbError and the program goes on. The caller sees the original number, 68.
  exits.closeChannel = [] { throw VbError(kErrDeviceUnavailable); };
  ModelIdentification failing{context, exchange, exits};
  try {
    failing.IDENTIFICAMODELLO(in);
    ADD_FAILURE() << "returned";
  } catch (const VbError& e) {
    EXPECT_EQ(68, e.number());
  }
}

// ---- The same against the register simulator, through the real driver ----

class IdentificationWithSimulator : public IdentificationTest {
 public:
  void simulatorIs(const std::string& ident, const std::string& country, int language) {
    // Works on a copy of the "basic" profile and replaces just the three values the identification
    // reads, so each call starts from the same register.
    ecrsim::ModelProfile profile = *ecrsim::findProfile("basic");
    profile.identification = ident;
    profile.country = country;
    profile.language = language;
    reg.setModel(profile);
  }

  testing::SimulatedRegister sim{*this};
  // Refers into `sim` and therefore has to be declared after it.
  ecrsim::Register& reg = sim.reg;
};

// Repeats the accepted cases with replies the simulator makes itself, which also shows that it can
// play each of these models.
TEST_F(IdentificationWithSimulator, TheSimulatorCanBeEveryRow) {
  for (const AcceptCase& c : kAcceptCases) {
    SCOPED_TRACE(std::string(c.ident) + " / " + c.country);
    simulatorIs(c.ident, c.country, std::stoi(c.language));
    EXPECT_FALSE(identifyEnds(readRegister(c.CodiceLingua)));
    EXPECT_EQ(c.model, state.ModelloECR);
    EXPECT_EQ(c.cartridge, result.FlagCartuccia);
  }
}

TEST_F(IdentificationWithSimulator, UnknownModelAskingForTheClosingCommandGetsIt) {
  simulatorIs("KV-510 INT", "ITALIA", 0);
  const IdentificationInputs in = readRegister(0);
  state.FlagChiusura550 = true;
  expectStopBox();
  ASSERT_TRUE(identifyEnds(in));
  // The closing command is the last code the simulator received, so nothing was sent to the
  // register after it.
  EXPECT_EQ("550", reg.receivedCodes().back());
  EXPECT_THAT(trace.lines, ::testing::Contains("**marker 1"));
}

}  // namespace
}  // namespace kevarun
