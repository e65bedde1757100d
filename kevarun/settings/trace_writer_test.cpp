/*
 * Checks the trace writer against a temporary folder tree, a virtual clock and a list box,
 * comparing the text of the file and the items of the list with exact expected values. A line goes
 * in through SCRIVITRACE with a flag for the list, a flag for the file, the text and a level, and
 * the file is then read back from the host side. Outside changes to the files are followed by a
 * pass of the event loop, because the writer keeps its file open from one line to the next. Time
 * moves when a test advances it, so stamps, tick counts and copy names can be predicted.
 */
#include "kevarun/settings/trace_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

constexpr const char* kTraceHost = "drive_c/KR/Trace.txt";
// The text follows the closing blank directly, so " Avvio" shows two blanks after the colon and
// "x" shows one.
constexpr const char* kStamp = "01-01-2026 00:00:00 : ";  // the virtual clock's start, UTC

struct TestForm : platform::forms::Form {
  explicit TestForm(platform::forms::Desktop& desktop) : Form(desktop, "Main") {}
  platform::forms::ListBox& List1 = add<platform::forms::ListBox>("List1");
};

// googletest builds a new fixture for each test, so no file, list item or flag carries over from
// one to the next.
class TraceWriterTest : public ::testing::Test {
 protected:
  TraceWriterTest() {
    // The expected stamps are in UTC, so the zone is set before anything is stamped; tzset makes
    // the C library read the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    // This makes KR too, but no Trace.txt: the first line written has to create the file, which is
    // why many expected texts begin with " \r\n".
    machine.mkdir("drive_c/KR/Temp/OldTrace");
    form.load();
    writer.setList(&form.List1);
  }

  std::vector<std::string> items() const {
    std::vector<std::string> out;
    for (int i = 0; i < form.List1.listCount(); ++i) out.push_back(form.List1.list(i));
    return out;
  }
  // Reads what is on disk, past the writer, so a line the writer still holds back does not show
  // here.
  std::string trace() const { return machine.hostRead(kTraceHost); }
  /// Someone changes the files while the program idles: the loop runs once.
  void meanwhile(const std::function<void()>& change) {
    change();
    // The writer has its file open; this pass is its chance to find that the file under that name
    // has gone or is another one.
    bench.loop.doEvents();
  }
  /// Someone puts a trace file of `bytes` in place of the one there (written
  /// aside, then moved in) while the program idles.
  void replaceTrace(const std::string& bytes) {
    meanwhile([&] {
      machine.put("drive_c/KR/Trace.new", bytes);
      // The rename replaces the old file in one step. A handle opened earlier stays on the old
      // file, so the new bytes are reached only by opening the name again.
      std::filesystem::rename(machine.root() + "/drive_c/KR/Trace.new",
                              machine.root() + "/" + kTraceHost);
    });
  }

  // The order of these members matters: the form needs the bench's desktop, the writer needs the
  // file system and the loop. Destruction runs backwards, so the writer goes while both are still
  // there.
  platform::winpath::TempMachine machine;
  platform::forms::FormsBench bench;
  TestForm form{bench.desktop};
  TraceWriter writer{machine.fs(), bench.loop, "C:\\KR\\Trace.txt", "C:\\KR\\Temp\\OldTrace"};
};

TEST_F(TraceWriterTest, LineInTheFileAndItemInTheList) {
  writer.SCRIVITRACE(true, true, " Avvio", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " Avvio\r\n", trace());
  // The list has its own stamp, with slashes and no colon before the text; the blank in between is
  // the text's own.
  EXPECT_EQ(std::vector<std::string>{"01/01/2026 00:00:00 Avvio"}, items());
  EXPECT_EQ(0, form.List1.listIndex());

  bench.clock.advance(3723000);  // 1 h 2 min 3 s
  // With the list flag off the item count stays at one, and since the file now exists no second
  // blank line is put before the stamp.
  writer.SCRIVITRACE(false, true, "x", 1);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " Avvio\r\n01-01-2026 01:02:03 : x\r\n", trace());
}

TEST_F(TraceWriterTest, AControlCharacterCannotSplitOrForgeALine) {
  // A client's text echoed by the register, with a forged line after CR LF.
  writer.SCRIVITRACE(true, true, " RTCP : 1090;0;A\r\n01-01-2026 00:00:00 :  R:$1033\x7f", 0);
  // CR, LF and DEL come out as their hex codes in angle brackets, so the file gains one line,
  // ended by the writer's own CR LF.
  EXPECT_EQ(std::string(" \r\n") + kStamp +
                " RTCP : 1090;0;A<0D><0A>01-01-2026 00:00:00 :  R:$1033<7F>\r\n",
            trace());
  EXPECT_EQ(std::vector<std::string>{"01/01/2026 00:00:00 RTCP : 1090;0;A<0D><0A>01-01-2026 "
                                     "00:00:00 :  R:$1033<7F>"},
            items());
}

TEST_F(TraceWriterTest, WhatReachesTheListAndTheFile) {
  // Empty text is dropped before either target is touched: no item, and not even an empty file.
  writer.SCRIVITRACE(true, true, "", 0);
  EXPECT_FALSE(machine.hostExists(kTraceHost));
  EXPECT_EQ(0, form.List1.listCount());

  writer.SCRIVITRACE(true, true, " a", 2);  // level 2: list only
  writer.SCRIVITRACE(true, false, " b", 0);
  EXPECT_FALSE(machine.hostExists(kTraceHost));
  EXPECT_EQ(2, form.List1.listCount());

  // Moves the selection off the last item, so that the index 1 found below must come from the next
  // call, although that call adds nothing to the list.
  form.List1.setListIndex(0);
  writer.SCRIVITRACE(false, true, " ", 0);  // a lone blank is a line; the last item is selected
  EXPECT_EQ(1, form.List1.listIndex());
  EXPECT_EQ(std::string(" \r\n") + kStamp + " \r\n", trace());
}

TEST_F(TraceWriterTest, TheSeparatorClearsAFullList) {
  for (int i = 0; i < 1001; ++i) form.List1.addItem("old");
  // Length alone does not clear the list: without the separator flag the item is simply added,
  // 1001 + 1 = 1002.
  writer.SCRIVITRACE(true, false, " riga", 0);
  EXPECT_EQ(1002, form.List1.listCount());
  writer.flags.FlagSeparatoreTrace = true;
  // The clearing comes before the adding, so the separator itself survives as the one item left.
  writer.SCRIVITRACE(true, false, " ----", 0);
  EXPECT_EQ(std::vector<std::string>{"01/01/2026 00:00:00 ----"}, items());
}

TEST_F(TraceWriterTest, MillisecondModeStampsSendAndReplyLines) {
  writer.flags.FlagTraceMs = true;
  bench.clock.advance(1000);
  writer.SCRIVITRACE(true, true, " S:$1033", 0);
  bench.clock.advance(250);
  writer.SCRIVITRACE(true, true, " R:0", 0);
  writer.SCRIVITRACE(true, false, " altro", 0);
  writer.SCRIVITRACE(true, false, " S: R:", 0);
  // A reply line is followed by an item with the milliseconds since the last send: 1250 - 1000 =
  // 250. The line holding both marks restarts the count before it is measured, hence 0. Text with
  // neither mark keeps the date stamp.
  EXPECT_EQ((std::vector<std::string>{" 1000 S:$1033", " 1250 R:0", " 250",
                                      "01/01/2026 00:00:01 altro", " 1250 S: R:", " 0"}),
            items());
  // The file keeps its date-and-time form.
  EXPECT_EQ(std::string(" \r\n01-01-2026 00:00:01 :  S:$1033\r\n01-01-2026 00:00:01 :  R:0\r\n"),
            trace());
}

TEST_F(TraceWriterTest, MillisecondModeAcrossTheTickWrap) {
  writer.flags.FlagTraceMs = true;
  // Two below 2^31, so the next advance carries the signed 32-bit tick count past its top.
  bench.clock.advance(2147483646);
  writer.SCRIVITRACE(true, false, " S:x", 0);
  bench.clock.advance(4);
  writer.SCRIVITRACE(true, false, " R:y", 0);
  // 2147483646 + 4 = 2147483650, which as a signed 32-bit value is 2147483650 - 4294967296 =
  // -2147483646. The difference still comes out as 4. The minus sign takes the place of the
  // leading blank.
  EXPECT_EQ((std::vector<std::string>{" 2147483646 S:x", "-2147483646 R:y", " 4"}), items());
}

TEST_F(TraceWriterTest, RolloverAboveTwoMillionBytes) {
  const std::string full(TraceWriter::kRolloverBytes, 'x');
  machine.put(kTraceHost, full);
  writer.SCRIVITRACE(false, true, " a", 0);  // exactly the limit: no rollover
  // The line is added to the file already there, without a blank line first, and leaves it above
  // the limit for the next call.
  EXPECT_EQ(full + kStamp + " a\r\n", trace());

  // The size is checked before writing, so " a" leaves with the old file and " b" opens the new
  // one.
  writer.SCRIVITRACE(false, true, " b", 0);
  EXPECT_EQ(full + kStamp + " a\r\n",
            machine.hostRead("drive_c/KR/Temp/OldTrace/20260101Trace.txt"));
  // A file started by a rollover begins with its own stamped notice instead of the blank line.
  EXPECT_EQ(std::string(kStamp) + "Creazione nuovo TRACE.\r\n" + kStamp + " b\r\n", trace());
}

TEST_F(TraceWriterTest, ASecondRolloverOfTheDayKeepsTheFirst) {
  // One byte over the limit is the smallest size that rolls over; the different fill characters
  // tell which trace ended up in which copy.
  const std::string first(TraceWriter::kRolloverBytes + 1, '1');
  const std::string second(TraceWriter::kRolloverBytes + 1, '2');
  const std::string third(TraceWriter::kRolloverBytes + 1, '3');
  machine.put(kTraceHost, first);
  writer.SCRIVITRACE(false, true, " a", 0);
  replaceTrace(second);
  writer.SCRIVITRACE(false, true, " b", 0);
  replaceTrace(third);
  writer.SCRIVITRACE(false, true, " c", 0);
  // The first copy of a day has no number, and later ones take _1, _2 and so on, so no earlier
  // copy is overwritten.
  EXPECT_EQ(first, machine.hostRead("drive_c/KR/Temp/OldTrace/20260101Trace.txt"));
  EXPECT_EQ(second, machine.hostRead("drive_c/KR/Temp/OldTrace/20260101Trace_1.txt"));
  EXPECT_EQ(third, machine.hostRead("drive_c/KR/Temp/OldTrace/20260101Trace_2.txt"));

  // The next day starts its own names again.
  bench.clock.advance(24 * 3600 * 1000);
  replaceTrace(first);
  writer.SCRIVITRACE(false, true, " d", 0);
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/OldTrace/20260102Trace.txt"));
}

// The copies are pruned to the number kept at each rollover, the oldest
// first (by day, then by the day's number: _10 after _9); other files stay.
TEST_F(TraceWriterTest, OldTracesArePrunedToTheNumberKept) {
  // The rollover below adds 20260101Trace.txt to these four copies, making five. With three kept,
  // 20251230Trace.txt and the unnumbered copy of 20251231 go.
  const char* const earlier[] = {"20251230Trace.txt", "20251231Trace.txt", "20251231Trace_9.txt",
                                 "20251231Trace_10.txt", "notes.txt"};
  for (const char* name : earlier) machine.put("drive_c/KR/Temp/OldTrace/" + std::string(name));
  int keep = 3;
  // The number is asked for through a function, so the later change of keep takes effect without
  // registering it again.
  writer.keepOldTraces([&] { return keep; });
  machine.put(kTraceHost, std::string(TraceWriter::kRolloverBytes + 1, 'x'));
  writer.SCRIVITRACE(false, true, " a", 0);

  const auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(machine.root() + "/drive_c/KR/Temp/OldTrace")) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  // Here _10 stands before _9 because this is plain text order; the pruning itself goes by the
  // number.
  EXPECT_EQ(left(), (std::vector<std::string>{"20251231Trace_10.txt", "20251231Trace_9.txt",
                                              "20260101Trace.txt", "notes.txt"}));
  keep = 0;  // every copy kept
  replaceTrace(std::string(TraceWriter::kRolloverBytes + 1, 'y'));
  writer.SCRIVITRACE(false, true, " b", 0);
  // The four names left before plus 20260101Trace_1.txt.
  EXPECT_EQ(left().size(), 5u);

  // A suffix that is not a number and a day of seven digits are both refused, so such files do not
  // count as copies. Upper case is accepted.
  EXPECT_FALSE(parseOldTraceName("20260101Trace_x.txt"));
  EXPECT_FALSE(parseOldTraceName("2026010Trace.txt"));
  const std::optional<OldTraceName> upper = parseOldTraceName("20260101TRACE_12.TXT");
  // ASSERT ends the test here if parsing failed, before the empty optional would be dereferenced.
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->day, "20260101");
  EXPECT_EQ(upper->number, 12);
}

TEST_F(TraceWriterTest, WithoutOldTraceAFullTraceStartsAgain) {
  // Takes OldTrace away with its parent, so there is nowhere to put the copy; the new trace still
  // starts with its notice.
  std::filesystem::remove_all(machine.root() + "/drive_c/KR/Temp");
  machine.put(kTraceHost, std::string(TraceWriter::kRolloverBytes + 1, 'x'));
  writer.SCRIVITRACE(false, true, " a", 0);
  EXPECT_EQ(std::string(kStamp) + "Creazione nuovo TRACE.\r\n" + kStamp + " a\r\n", trace());
}

TEST_F(TraceWriterTest, ATraceDeletedOrMovedByHandStartsWithItsBlankLine) {
  const std::string host = machine.root() + "/" + kTraceHost;
  writer.SCRIVITRACE(false, true, " a", 0);
  meanwhile([&] { std::filesystem::remove(host); });
  writer.SCRIVITRACE(false, true, " b", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " b\r\n", trace());

  // Moving the file away counts like deleting it: the next line makes a new file under the old
  // name.
  meanwhile([&] { std::filesystem::rename(host, host + ".old"); });
  writer.SCRIVITRACE(false, true, " c", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " c\r\n", trace());

  // Replaced by another file: that one is written on.
  meanwhile([&] {
    machine.put("drive_c/KR/Nuovo.txt", "nuovo\r\n");
    std::filesystem::rename(machine.root() + "/drive_c/KR/Nuovo.txt", host);
  });
  writer.SCRIVITRACE(false, true, " d", 0);
  EXPECT_EQ(std::string("nuovo\r\n") + kStamp + " d\r\n", trace());
}

TEST_F(TraceWriterTest, AFolderThatGoesLosesTheLinesUntilItIsBack) {
  writer.SCRIVITRACE(false, true, " a", 0);
  meanwhile([&] { std::filesystem::remove_all(machine.root() + "/drive_c/KR"); });
  // Neither kept for later nor a reason to create the folder: the text is missing from the file
  // made once KR is back.
  writer.SCRIVITRACE(false, true, " persa", 0);
  EXPECT_FALSE(machine.hostExists(kTraceHost));

  meanwhile([&] { machine.mkdir("drive_c/KR"); });
  writer.SCRIVITRACE(false, true, " b", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " b\r\n", trace());
  // A loop pass with nothing changed must not make the writer start again: " c" follows without a
  // second blank line.
  meanwhile([&] {});
  writer.SCRIVITRACE(false, true, " c", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " b\r\n" + kStamp + " c\r\n", trace());
}

/// Counts the calls that reach the file system.
class CountingFiles : public platform::winpath::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void appendFile(std::string_view p, std::string_view b) override {
    ++calls;
    FileSystemWrapper::appendFile(p, b);
  }
  // The default share mode is repeated because C++ takes default arguments from the static type of
  // the object, not from the override that runs.
  std::unique_ptr<platform::winpath::OpenFile> openFile(
      std::string_view p, platform::winpath::OpenMode m,
      platform::winpath::ShareMode s = platform::winpath::ShareMode::Shared) override {
    ++calls;
    return FileSystemWrapper::openFile(p, m, s);
  }
  std::optional<platform::winpath::FileInfo> fileInfo(std::string_view p) override {
    ++calls;
    return FileSystemWrapper::fileInfo(p);
  }
  // Counts these three entry points; writes made through an OpenFile already returned are not
  // added.
  int calls = 0;
};

TEST_F(TraceWriterTest, TheFileStaysOpenBetweenLines) {
  CountingFiles counting(machine.fs());
  TraceWriter kept(counting, bench.loop, "C:\\KR\\Trace.txt", "C:\\KR\\Temp\\OldTrace");
  kept.SCRIVITRACE(false, true, " 1", 0);
  // What the first line costs is taken as it comes. The 99 lines after it must add nothing, which
  // holds only if they go through the file already open.
  const int opening = counting.calls;
  std::string expected = std::string(" \r\n") + kStamp + " 1\r\n";
  for (int i = 2; i <= 100; ++i) {
    kept.SCRIVITRACE(false, true, " " + std::to_string(i), 0);
    expected += kStamp + std::string(" ") + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(opening, counting.calls);
  EXPECT_EQ(expected, trace());
}

TEST_F(TraceWriterTest, AHeldLineGoesWithTheNextLineOrBeforeTheLoopWaits) {
  writer.SCRIVITRACE(false, true, " S:1", 0);
  writer.SCRIVITRACEHeld(true, true, " R:1", 0);
  const std::string first = std::string(" \r\n") + kStamp + " S:1\r\n";
  EXPECT_EQ(first, trace());
  EXPECT_EQ(std::vector<std::string>{"01/01/2026 00:00:00 R:1"}, items());  // the list at once
  // The held line goes out first, so the file keeps the order of the calls.
  writer.SCRIVITRACE(false, true, " S:2", 0);
  std::string expected = first + kStamp + " R:1\r\n" + kStamp + " S:2\r\n";
  EXPECT_EQ(expected, trace());

  writer.SCRIVITRACEHeld(false, true, " R:2", 0);
  bench.loop.doEvents();  // does not wait
  EXPECT_EQ(expected, trace());
  // Unlike the pass above, this lets the loop reach a wait, and the held line is written. Ten
  // milliseconds leave the stamp in the same second.
  bench.advance(10);
  expected += kStamp + std::string(" R:2\r\n");
  EXPECT_EQ(expected, trace());

  {
    // Leaving the block with a line still held shows that the destructor writes it.
    TraceWriter last{machine.fs(), bench.loop, "C:\\KR\\Trace.txt", "C:\\KR\\Temp\\OldTrace"};
    last.SCRIVITRACEHeld(false, true, " R:3", 0);
  }
  EXPECT_EQ(expected + kStamp + " R:3\r\n", trace());
}

TEST_F(TraceWriterTest, ALockedTraceLosesTheLineSilently) {
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  TraceWriter locked(faulty, bench.loop, "C:\\KR\\Trace.txt", "C:\\KR\\Temp\\OldTrace");
  locked.setList(&form.List1);
  // With 2 as the count, the first two lines are lost and the third gets through.
  faulty.failPath("C:\\KR\\Trace.txt", platform::winpath::ERROR_SHARING_VIOLATION, 2);
  locked.SCRIVITRACE(true, true, " persa", 0);
  // The list does not depend on the file: its item is there although the write failed.
  EXPECT_EQ(1, form.List1.listCount());
  EXPECT_FALSE(machine.hostExists(kTraceHost));
  locked.SCRIVITRACE(false, true, " persa", 0);
  locked.SCRIVITRACE(false, true, " scritta", 0);
  EXPECT_EQ(std::string(" \r\n") + kStamp + " scritta\r\n", trace());
}

TEST_F(TraceWriterTest, NumbersInErrorTailsAndTraces) {
  // The two tails word the error differently around the same number, 6 for overflow here and 5 for
  // the invalid argument below. Neither reaches the list, as the sink writes to the file alone.
  trapErrors(writer.fileOnlySink(), ErrorTail::routine("LEGGIINIFILE"),
             [] { throw VbError(kErrOverflow); });
  trapErrors(writer.fileOnlySink(), ErrorTail::handler("CHECKLANADD"),
             [] { throw VbError(kErrInvalidArgument); });
  writer.flags.FlagTraceLista = true;  // ordinary traces follow the usual switches
  // trace() takes no flags of its own: with FlagTraceLista set the text appears in the list, and
  // the file stays as it was.
  writer.trace(" in lista");
  EXPECT_EQ(std::string(" \r\n") + kStamp + " -----> Errore in routine LEGGIINIFILE  6\r\n" +
                kStamp + " -----> Errore in CHECKLANADD :  5\r\n",
            trace());
  EXPECT_EQ(std::vector<std::string>{"01/01/2026 00:00:00 in lista"}, items());
}

}  // namespace
}  // namespace kevarun
