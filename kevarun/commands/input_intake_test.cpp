#include "kevarun/commands/input_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kevarun/commands/command_file_test_bench.h"

namespace kevarun {
namespace {

namespace wp = platform::winpath;
using Lines = std::vector<std::string>;

/// The run bench with the intake over its input folder C:\KR\KR_IN. The
/// writers of the files are what `writing` names (by file name), unless a
/// test watches the folder for real.
class InputIntakeTest : public testing::CommandFileBench {
 protected:
  InputIntakeTest() {
    settings.SettleTime = 1000;
    always("$1001!1", reply("1001", "0"));
    always("$1001!2", reply("1001", "0"));
  }

  InputIntake& intake(bool watch = false) {
    if (!intake_) {
      intake_ = std::make_unique<InputIntake>(InputIntakeEnvironment{
          .link = context,
          .files = files,
          .run = fileRun(),
          .inputFolder = "C:\\KR\\KR_IN",
          .openForWriting = [this](const std::vector<wp::FileId>& ids) { return held(ids); },
          .watchFolder = watch,
          .alert = [this](const std::string& line) { alerts.push_back(line); }});
      replyFile.setAnswerOut([this] { intake_->answerOut(); });
    }
    return *intake_;
  }

  /// The files of `ids` named in `writing`, in the input folder or in
  /// progress.
  std::vector<wp::FileId> held(const std::vector<wp::FileId>& ids) {
    std::vector<wp::FileId> out;
    for (const std::string& name : writing) {
      for (const std::string& path : {inputPath(name), inputPath("InCorso\\" + name)}) {
        const std::optional<wp::FileInfo> info = files.fileInfo(path);
        if (!info) continue;
        const wp::FileId id{info->volume, info->fileIndex};
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) out.push_back(id);
      }
    }
    return out;
  }

  /// The listing as the folder poll makes it.
  std::vector<ListedFile> listing() {
    std::vector<ListedFile> out;
    for (const wp::FindEntry& e : files.findFiles("C:\\KR\\KR_IN\\*.TXT")) {
      out.push_back({"C:\\KR\\KR_IN", e});
    }
    return out;
  }
  /// Names admitted by one look at the folder.
  Lines admitted() {
    Lines names;
    for (const ListedFile& f : intake().admit(listing())) names.push_back(f.entry.name);
    return names;
  }
  std::optional<TakenFile> takeNamed(const std::string& name) {
    for (const ListedFile& f : listing()) {
      if (f.entry.name == name) return intake().take(f);
    }
    return std::nullopt;
  }
  Lines hostFiles(const std::string& relative) const {
    Lines out;
    const std::string folder = machine.root() + "/" + relative;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Lines writing;
  /// The lines for the operator.
  Lines alerts;

 private:
  std::unique_ptr<InputIntake> intake_;
};

// ---- When a file is taken ----

TEST_F(InputIntakeTest, FileIsTakenOnceItsWriterIsDoneWithIt) {
  dropFile("1001;1\r\n", "A.TXT");
  writing = {"A.TXT"};
  EXPECT_EQ(Lines{}, admitted());
  advance(5000);
  EXPECT_EQ(Lines{}, admitted());  // however long a process holds it open

  writing.clear();
  EXPECT_EQ(Lines{}, admitted());  // the settle time starts now
  advance(999);
  EXPECT_EQ(Lines{}, admitted());
  machine.put("drive_c/KR/KR_IN/A.TXT", "1001;1\r\n1320;0\r\n");  // written once more
  advance(1);
  EXPECT_EQ(Lines{}, admitted());
  advance(1000);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());
}

// The folder watch sees every writer open and close the file, whoever it
// is; /proc (the fake `writing` here) is not asked about them.
TEST_F(InputIntakeTest, WatchedFolderTakesAFileTheSettleTimeAfterItsWriterClosedIt) {
  intake(true);
  EXPECT_EQ(Lines{}, admitted());  // the watch starts
  auto writer = machine.fs().openFile("C:\\KR\\KR_IN\\A.TXT", wp::OpenMode::Append);
  writer->write("1301;ART 1;100;1;1\r\n");
  advance(5000);
  EXPECT_EQ(Lines{}, admitted());  // held open, however long
  writer->write("1320;0;1\r\n");
  writer.reset();
  EXPECT_EQ(Lines{}, admitted());
  advance(999);
  EXPECT_EQ(Lines{}, admitted());
  advance(1);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());

  // Closed between pieces: the close of the last one counts.
  auto piece = machine.fs().openFile("C:\\KR\\KR_IN\\B.TXT", wp::OpenMode::Append);
  piece->write("1301;ART 1;100;1;1\r\n");
  piece.reset();
  advance(600);
  piece = machine.fs().openFile("C:\\KR\\KR_IN\\B.TXT", wp::OpenMode::Append);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());
  advance(1000);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());  // open again
  piece->write("1320;0;1\r\n");
  piece.reset();
  advance(999);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());
  advance(1);
  EXPECT_EQ((Lines{"A.TXT", "B.TXT"}), admitted());

  // Written aside and renamed in: it settles from its arrival.
  machine.put("drive_c/KR/staging.tmp", "1001;1\r\n");
  std::filesystem::rename(machine.root() + "/drive_c/KR/staging.tmp",
                          machine.root() + "/drive_c/KR/KR_IN/C.TXT");
  EXPECT_EQ((Lines{"A.TXT", "B.TXT"}), admitted());
  advance(1000);
  EXPECT_EQ((Lines{"A.TXT", "B.TXT", "C.TXT"}), admitted());

  // Written again after its close: not done until the next close.
  auto again = machine.fs().openFile("C:\\KR\\KR_IN\\C.TXT", wp::OpenMode::Append);
  again->write("y");
  advance(5000);
  EXPECT_EQ((Lines{"A.TXT", "B.TXT"}), admitted());
  EXPECT_TRUE(writing.empty());
}

// A writer that renames its file in while it still holds it open: what the
// watch saw of it comes along under its new name.
TEST_F(InputIntakeTest, FileRenamedInWhileItsWriterHoldsItWaitsForTheClose) {
  intake(true);
  EXPECT_EQ(Lines{}, admitted());
  auto writer = machine.fs().openFile("C:\\KR\\KR_IN\\A.tmp", wp::OpenMode::Append);
  writer->write("1301;ART 1;100;1;1\r\n");
  std::filesystem::rename(machine.root() + "/drive_c/KR/KR_IN/A.tmp",
                          machine.root() + "/drive_c/KR/KR_IN/A.TXT");
  advance(5000);
  EXPECT_EQ(Lines{}, admitted());
  writer->write("1320;0;1\r\n");
  writer.reset();
  advance(1000);
  EXPECT_EQ(Lines{"A.TXT"}, admitted());
}

// A network mount shows no events: the external folder's files settle.
TEST_F(InputIntakeTest, ExternalFileIsCopiedInOnlyOnceItHasSettled) {
  intake(true);
  machine.put("drive_e/IN/E1.TXT", "1001;1\r\n");
  auto external = [&] {
    std::vector<ListedFile> listed;
    for (const wp::FindEntry& e : files.findFiles("E:\\IN\\*.TXT")) listed.push_back({"E:\\IN", e});
    Lines names;
    for (const ListedFile& f : intake().admitExternal(listed)) names.push_back(f.entry.name);
    return names;
  };
  EXPECT_EQ(Lines{}, external());
  advance(999);
  EXPECT_EQ(Lines{}, external());
  advance(1);
  EXPECT_EQ(Lines{"E1.TXT"}, external());
}

// ---- Taken, run, disposed of ----

TEST_F(InputIntakeTest, TakenFileRunsFromTheInProgressFolderAndGoesOnceAnswered) {
  settings.SettleTime = 0;
  dropFile("1001;1\r\n", "A.TXT");
  const std::optional<TakenFile> taken = takeNamed("A.TXT");
  ASSERT_TRUE(taken);
  EXPECT_EQ("C:\\KR\\KR_IN\\InCorso\\A.TXT", taken->runPath);
  EXPECT_EQ(Lines{}, listed());
  EXPECT_EQ(Lines{"A.TXT"}, hostFiles("drive_c/KR/KR_IN/InCorso"));

  // A new file under the same name meanwhile waits for a later run.
  dropFile("1001;2\r\n", "A.TXT");
  EXPECT_EQ(RunAnswer::published, fileRun().LEGGIESEGUIFILE(taken->runPath));
  EXPECT_EQ(Lines{"$1001!1"}, commandsSent());
  EXPECT_TRUE(isPublished("A.OUT"));
  EXPECT_EQ(InputFileFate::deleted, intake().dispose(*taken, RunAnswer::published));
  EXPECT_EQ(Lines{}, hostFiles("drive_c/KR/KR_IN/InCorso"));
  EXPECT_EQ("1001;2\r\n", machine.hostRead("drive_c/KR/KR_IN/A.TXT"));
}

// The file goes the moment its answer is out, before the run's last pause:
// killed then, the program finds nothing in progress to answer again.
TEST_F(InputIntakeTest, FileGoesTheMomentItsAnswerIsOut) {
  settings.SettleTime = 0;
  dropFile("1001;1\r\n", "A.TXT");
  machine.put("drive_c/KR/KR_IN/InCorso/B.TXT", "1001;2\r\n");  // left by a kill
  intake().collectInterrupted();
  const std::optional<TakenFile> taken = takeNamed("A.TXT");
  ASSERT_TRUE(taken);
  Lines inProgressAtAnswer;
  replyFile.setAnswerOut([&] {
    intake().answerOut();
    inProgressAtAnswer = hostFiles("drive_c/KR/KR_IN/InCorso");
  });
  EXPECT_EQ(RunAnswer::published, fileRun().LEGGIESEGUIFILE(taken->runPath));
  EXPECT_EQ(Lines{"B.TXT"}, inProgressAtAnswer);
  EXPECT_EQ(InputFileFate::deleted, intake().dispose(*taken, RunAnswer::published));

  // The file an earlier run left is set aside as its answer goes out.
  inProgressAtAnswer = {"?"};
  EXPECT_EQ(RunAnswer::published, intake().answerInterrupted());
  EXPECT_EQ(Lines{}, inProgressAtAnswer);
  EXPECT_EQ(Lines{"B.TXT.ERR"}, hostFiles("drive_c/KR/KR_IN"));
  EXPECT_EQ(1u, traced("B.TXT rinominato in").size());
}

TEST_F(InputIntakeTest, DisposalDeletesOnlyTheFileThatWasTaken) {
  settings.SettleTime = 0;
  struct Case {
    const char* name;
    RunAnswer answer;
    bool changedWhileRunning;
    Lines inputAfter;
    InputFileFate fate;
  };
  const Case cases[] = {
      {"answered", RunAnswer::published, false, {}, InputFileFate::deleted},
      // Its answer stands; run again, its first part would print twice.
      {"answered, changed while it ran",
       RunAnswer::published,
       true,
       {"A.TXT.ERR"},
       InputFileFate::movedAside},
      {"no answer", RunAnswer::missing, false, {"A.TXT.ERR"}, InputFileFate::movedAside},
      {"no answer, changed while it ran",
       RunAnswer::missing,
       true,
       {"A.TXT.ERR"},
       InputFileFate::movedAside},
      {"kept for a later run", RunAnswer::notRun, false, {"A.TXT"}, InputFileFate::stuck},
      {"kept for a later run, changed", RunAnswer::notRun, true, {"A.TXT"}, InputFileFate::stuck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : hostFiles("drive_c/KR/KR_IN")) {
      std::filesystem::remove(machine.root() + "/drive_c/KR/KR_IN/" + name);
    }
    trace.lines.clear();
    dropFile("1001;1\r\n", "A.TXT");
    const std::optional<TakenFile> taken = takeNamed("A.TXT");
    ASSERT_TRUE(taken);
    if (c.changedWhileRunning) machine.put("drive_c/KR/KR_IN/InCorso/A.TXT", "1001;1\r\n1001;2");
    EXPECT_EQ(c.fate, intake().dispose(*taken, c.answer));
    EXPECT_EQ(c.inputAfter, hostFiles("drive_c/KR/KR_IN"));
    EXPECT_EQ(Lines{}, hostFiles("drive_c/KR/KR_IN/InCorso"));
    const bool setAsideAsChanged = c.changedWhileRunning && c.answer != RunAnswer::notRun;
    EXPECT_EQ(setAsideAsChanged ? 1u : 0u,
              traced("Modificato o aperto in scrittura durante l'esecuzione").size());
  }
  EXPECT_EQ(2u, alerts.size());
}

// Seen by the watch only: a writer of another user opens the file while it
// runs and has not written yet when the run ends.
TEST_F(InputIntakeTest, FileOpenedForWritingWhileItRanIsSetAsideNotDeleted) {
  settings.SettleTime = 0;
  intake(true);
  dropFile("1001;1\r\n", "A.TXT");
  EXPECT_EQ(Lines{"A.TXT"}, admitted());
  const std::optional<TakenFile> taken = takeNamed("A.TXT");
  ASSERT_TRUE(taken);
  std::unique_ptr<wp::OpenFile> writer;
  replyFile.setAnswerOut([&] {
    writer = machine.fs().openFile(taken->runPath, wp::OpenMode::Append);
    intake().answerOut();
  });
  EXPECT_EQ(RunAnswer::published, fileRun().LEGGIESEGUIFILE(taken->runPath));  // reads it
  EXPECT_EQ(InputFileFate::movedAside, intake().dispose(*taken, RunAnswer::published));
  writer->write("1320;0;1\r\n");  // lands in the file set aside, not in a deleted one
  writer.reset();
  EXPECT_EQ(Lines{"A.TXT.ERR"}, hostFiles("drive_c/KR/KR_IN"));
  EXPECT_EQ("1001;1\r\n1320;0;1\r\n", machine.hostRead("drive_c/KR/KR_IN/A.TXT.ERR"));
  EXPECT_EQ(1u, alerts.size());
}

TEST_F(InputIntakeTest, FileWrittenOrOpenedForWritingSinceItsAdmissionIsNotTaken) {
  dropFile("1001;1\r\n", "A.TXT");
  const std::vector<ListedFile> seen = listing();
  machine.put("drive_c/KR/KR_IN/A.TXT", "1001;1\r\n1320;0\r\n");
  EXPECT_FALSE(intake().take(seen.at(0)));
  EXPECT_EQ(Lines{"A.TXT"}, listed());

  writing = {"A.TXT"};
  EXPECT_FALSE(intake().take(listing().at(0)));
  EXPECT_EQ(Lines{"A.TXT"}, listed());
  writing.clear();
  EXPECT_TRUE(intake().take(listing().at(0)));
}

// ---- Twins by letter case ----

TEST_F(InputIntakeTest, NameThatDiffersOnlyByCaseWaitsForTheFirstAndIsAnsweredUnderItsOwn) {
  settings.SettleTime = 0;
  dropFile("1001;1\r\n", "caso.txt");
  dropFile("1001;2\r\n", "CASO.txt");
  const std::optional<TakenFile> first = takeNamed("caso.txt");
  ASSERT_TRUE(first);
  EXPECT_FALSE(takeNamed("CASO.txt"));  // the first is still in hand

  fileRun().LEGGIESEGUIFILE(first->runPath);
  intake().dispose(*first, RunAnswer::published);
  const std::optional<TakenFile> second = takeNamed("CASO.txt");
  ASSERT_TRUE(second);
  fileRun().LEGGIESEGUIFILE(second->runPath);
  intake().dispose(*second, RunAnswer::published);

  EXPECT_EQ((Lines{"$1001!1", "$1001!2"}), commandsSent());
  EXPECT_EQ((Lines{"CASO.OUT", "caso.OUT"}), hostFiles("drive_c/KR/KR_OUT"));
  EXPECT_EQ(Lines{}, hostFiles("drive_c/KR/KR_IN"));
}

// ---- Names the file layer cannot use ----

TEST_F(InputIntakeTest, UnusableNameIsSetAsideOnceWithOneAnswerWhereItsAnswerCanBeNamed) {
  struct Case {
    const char* hostName;
    const char* asideAs;
    const char* answer;  // nullptr: none can be named
  };
  const Case cases[] = {
      {"a:b.TXT", "a_b.TXT.ERR", nullptr},
      {"x.a:b.TXT", "x.a_b.TXT.ERR", "x.OUT"},
      {"\xC5\x82\xC3\xB3"
       "d\xC5\xBA.TXT",
       "_\xC3\xB3"
       "d_.TXT.ERR",
       nullptr},
      {"vendita\xFF.TXT", "vendita_.TXT.ERR", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asideAs);
    trace.lines.clear();
    machine.put(std::string("drive_c/KR/KR_IN/") + c.hostName, "1001;1\r\n");
    EXPECT_EQ(Lines{}, admitted());
    EXPECT_EQ(Lines{}, admitted());  // never listed again
    EXPECT_EQ(Lines{c.asideAs}, hostFiles("drive_c/KR/KR_IN"));
    EXPECT_EQ(1u, traced("nome non utilizzabile, rinominato in").size());
    if (c.answer) {
      EXPECT_EQ("ESITO : NON PROCESSATO.", published(c.answer).at(2));
    }
    std::filesystem::remove(machine.root() + "/drive_c/KR/KR_IN/" + c.asideAs);
  }
  EXPECT_EQ(Lines{}, commandsSent());
  EXPECT_EQ((Lines{"x.OUT"}), hostFiles("drive_c/KR/KR_OUT"));
}

// A leading blank is no obstacle: the file is reached through its entry.
TEST_F(InputIntakeTest, NameWithALeadingBlankRunsAsItIs) {
  settings.SettleTime = 0;
  dropFile("1001;1\r\n", " vendita.TXT");
  ASSERT_EQ(Lines{" vendita.TXT"}, admitted());
  const std::optional<TakenFile> taken = takeNamed(" vendita.TXT");
  ASSERT_TRUE(taken);
  EXPECT_EQ(RunAnswer::published, fileRun().LEGGIESEGUIFILE(taken->runPath));
  EXPECT_EQ(InputFileFate::deleted, intake().dispose(*taken, RunAnswer::published));
  EXPECT_TRUE(isPublished(" vendita.OUT"));
}

// ---- Files left in progress by an earlier run ----

TEST_F(InputIntakeTest, FilesLeftInProgressAreAnsweredInterruptedAndNeverRunAgain) {
  machine.put("drive_c/KR/KR_IN/InCorso/A.TXT", "1001;1\r\n1320;0\r\n");
  machine.put("drive_c/KR/KR_IN/InCorso/B.TXT", "1001;2\r\n");
  always("$1302\"10\"30", reply("1302", "0", {"10", "30", "57"}));
  intake().collectInterrupted();
  EXPECT_TRUE(intake().hasInterrupted());
  EXPECT_EQ(2u, traced("rimasto in esecuzione alla chiusura del programma").size());

  EXPECT_EQ(RunAnswer::published, intake().answerInterrupted());
  EXPECT_FALSE(intake().hasInterrupted());
  for (const char* out : {"A.OUT", "B.OUT"}) {
    const Lines answer = published(out);
    ASSERT_EQ(4u, answer.size()) << out;
    EXPECT_EQ("Numero Scontrino : 57", answer[0]);
    EXPECT_EQ("ESITO : KO.", answer[2]);
    EXPECT_EQ(0u, answer[3].find("Esecuzione interrotta"));
  }
  EXPECT_EQ(0, sentCount("$1001!1"));
  EXPECT_EQ((Lines{"A.TXT.ERR", "B.TXT.ERR"}), hostFiles("drive_c/KR/KR_IN"));
  EXPECT_EQ(Lines{}, hostFiles("drive_c/KR/KR_IN/InCorso"));
  EXPECT_EQ(Lines{}, listed());
}

TEST_F(InputIntakeTest, InterruptedFileWhoseAnswerCannotGoOutIsSetAsideAllTheSame) {
  machine.put("drive_c/KR/KR_IN/InCorso/A.TXT", "1001;1\r\n");
  faults.failPath("C:\\KR\\KR_OUT", 5);
  intake().collectInterrupted();
  EXPECT_EQ(RunAnswer::missing, intake().answerInterrupted());
  EXPECT_EQ(Lines{"A.TXT.ERR"}, hostFiles("drive_c/KR/KR_IN"));
}

}  // namespace
}  // namespace kevarun
