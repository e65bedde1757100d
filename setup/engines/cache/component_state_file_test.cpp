// The component state file: the full file and its reading back, the tail
// rewrite, merging a feature selection, and the file kept whole when the
// new one cannot take its place.
#include "setup/engines/cache/component_state_file.h"

#include <gtest/gtest.h>

#include "platform/winpath/faulty_file_system.h"
#include "setup/engines/cache/instance_test_util.h"

namespace setup {
namespace {

// Its folder is made by the fixture before each test, because a full save needs the folder to be
// there already.
constexpr const char* kStateFile = "C:\\Cache\\state.dat";

// Holds one bench whose table starts empty; tests that need content call fillTable first.
class StateFileTest : public ::testing::Test {
 protected:
  StateFileTest() { b.fs().createFolders("C:\\Cache"); }

  /// A table of three components with their lists, sizes and values, and
  /// two kept variables (one of them secret).
  void fillTable() {
    b.table.DefineComponent("Program", "The program", true);
    b.table.DefineComponent("Program\\Help", "", false);
    b.table.DefineComponent("Extras", "", true);
    g.script.componentSizes.set(1, "2000");
    g.deletedComponents.add("Extras");
    g.hiddenComponents.add("Program\\Help");
    g.lockedComponents.add("Program");
    ScriptVariables& vars = b.vars();
    vars.SetVariable("TARGETDIR", "C:\\Program Files (x86)\\Acme\\", "test");
    vars.SetVariable("ALLUSERS", "TRUE", "test");
    vars.SetVariable("STARTMENU", "Acme", "test");
    // The line break in this value would split one item into two in a file of one item a line, so
    // the save has to replace it.
    vars.SetVariable("NOTE", "first\r\nsecond", "test");
    vars.SetVariable("KEY_PASSWORD", "hunter2", "test");
    vars.SetVariable("NATIVE_ENGINE", "FALSE", "test");
    g.savedVariableNames.add("NOTE");
    // Both names are kept variables, but only NOTE reaches the file; the other is left out because
    // of its name.
    g.savedVariableNames.add("KEY_PASSWORD");
    b.identity.dataFolder = "C:\\Setup\\data\\";
    b.wow64.setPlatform("x64");
  }

  // Text that no save writes stands for a missing file, so a file that is absent cannot be
  // mistaken for an empty one.
  std::string fileText() { return b.fs().readFile(kStateFile).value_or("<none>"); }

  // Must stay declared before `g`, which refers to a member of it: members are initialised in the
  // order they are declared.
  InstanceBench b;
  ScriptEngineGlobals& g = b.globals;
};

// What a full save writes after fillTable, one element a line. The round trip test changes a copy
// of it by index, so adding or removing a line here moves that index as well.
const std::vector<std::string> kFullFile = {
    "Program", "Program\\Help", "Extras", "$",  // names
    "TRUE", "FALSE", "TRUE", "$",               // states
    "Extras", "$",                              // deleted
    "Program\\Help", "$",                       // hidden
    "Program", "$",                             // locked
    "Program", "2000", "Program\\Help", "0", "Extras", "0", "$",
    "C:\\Program Files (x86)\\Acme\\", "TRUE", "Acme", "C:\\Setup\\data\\",
    "NOTE", "first$NEWLINE$second",  // the secret one is not written
    "KOLV64WOW", "x64", "OVERRIDECACHE", "", "NATIVE_ENGINE", "FALSE"};

// Saves a filled table and loads the bytes into a second bench that starts empty, so whatever
// matches there can only have come through the file.
TEST_F(StateFileTest, ARoundTripKeepsTheTableAndATwoLineValueAsOneLine) {
  fillTable();
  b.stateFile.SaveComponentState(kStateFile, false, true);
  EXPECT_EQ(crlfLines(kFullFile), fileText());
  EXPECT_FALSE(b.fs().exists(std::string(kStateFile) + ".dat")) << "nothing left beside it";

  // A feature-selection file leaves the data folder's line empty.
  b.stateFile.SaveComponentState("C:\\Cache\\choice.dat", true, true);
  std::vector<std::string> selection = kFullFile;
  // The six lists take 4 + 4 + 2 + 2 + 2 + 7 = 21 lines, indexes 0 to 20. TARGETDIR, ALLUSERS and
  // STARTMENU are 21 to 23, which makes the data folder 24.
  selection[24] = "";
  EXPECT_EQ(crlfLines(selection), b.fs().readFile("C:\\Cache\\choice.dat"));

  InstanceBench fresh;
  fresh.fs().createFolders("C:\\Cache");
  fresh.fs().writeFile(kStateFile, fileText());
  fresh.stateFile.LoadComponentState(kStateFile, false, false);
  const ScriptEngineGlobals& h = fresh.globals;
  EXPECT_EQ(g.componentNames, h.componentNames);
  EXPECT_EQ(g.componentStates, h.componentStates);
  EXPECT_EQ(g.deletedComponents, h.deletedComponents);
  EXPECT_EQ(g.hiddenComponents, h.hiddenComponents);
  EXPECT_EQ(g.lockedComponents, h.lockedComponents);
  EXPECT_EQ(g.script.componentSizes, h.script.componentSizes);
  EXPECT_TRUE(h.componentDescriptions.empty()) << "descriptions are not kept";
  EXPECT_EQ("C:\\Program Files (x86)\\Acme\\", fresh.vars().GetVariable("TARGETDIR"));
  EXPECT_EQ("Acme", fresh.vars().GetVariable("STARTMENU"));
  // The load does not turn the marker back into a line break, so a value of two lines comes back
  // as one line with "$NEWLINE$" in it.
  EXPECT_EQ("first$NEWLINE$second", fresh.vars().GetVariable("NOTE"));
  // Loading a variable also puts its name on the kept list, so a later save by this run writes it
  // again.
  EXPECT_EQ((std::vector<std::string>{"NOTE"}), h.savedVariableNames.lines());
  EXPECT_EQ("x64", fresh.wow64.platform());
  EXPECT_EQ("FALSE", fresh.vars().GetVariable("NATIVE_ENGINE"));
  // Its value line is empty, yet the load still defines the variable.
  EXPECT_TRUE(fresh.vars().VariableDefined("OVERRIDECACHE"));
}

TEST_F(StateFileTest, AnEmptyTableStillWritesSixListEnds) {
  b.stateFile.SaveComponentState(kStateFile, true, true);
  // Six list ends, then four empty lines for items 7 to 10, no kept variables, and the three
  // pairs. With no platform set by the test, the bench reports "Win32".
  std::vector<std::string> lines = {"$", "$", "$", "$", "$", "$", "", "", "", "",
                                    "KOLV64WOW", "Win32", "OVERRIDECACHE", "", "NATIVE_ENGINE", ""};
  EXPECT_EQ(crlfLines(lines), fileText());
}

TEST_F(StateFileTest, TheTailRewriteKeepsItemsOneToTenByteForByte) {
  // Items 1 to 10 as another run wrote them, bytes the table would not
  // write itself (a bare LF, an 8-bit name, a state in lower case).
  std::string head = "Caf\xE9\r\n$\r\ntrue\n$\r\n$\r\n$\r\n$\r\nCaf\xE9\r\n12\r\n$\r\n"
                     "D:\\Acme\\\r\nFALSE\r\nAcme Tools\r\nD:\\SETUP~1\\data\\\r\n";
  // The sixth "$" is the one after the size 12, and the four lines after it are items 7 to 10. The
  // head therefore ends with the D:\SETUP~1 line, and the four lines added here are the old tail
  // that has to go.
  b.fs().writeFile(kStateFile, head + crlfLines({"OLD", "gone", "KOLV64WOW", "Win32"}));
  // The table and the data folder now differ from the head on purpose: a head built anew from them
  // would show up in the comparison.
  fillTable();
  b.stateFile.SaveComponentState(kStateFile, false, false);
  EXPECT_EQ(head + crlfLines({"NOTE", "first$NEWLINE$second", "KOLV64WOW", "x64", "OVERRIDECACHE", "",
                         "NATIVE_ENGINE", "FALSE"}),
            fileText());

  // Fewer than six list ends: the lines stay and nothing follows them.
  b.fs().writeFile(kStateFile, "A\r\n$\r\nTRUE");
  // Only one "$" is present, so there is no tenth item to cut after. The last line has no line end
  // and is not given one.
  b.stateFile.SaveComponentState(kStateFile, false, false);
  EXPECT_EQ("A\r\n$\r\nTRUE", fileText());

  // No file: none is made.
  b.stateFile.SaveComponentState("C:\\Cache\\none.dat", false, false);
  EXPECT_FALSE(b.fs().exists("C:\\Cache\\none.dat"));
}

// The file names one component the table lacks, spells another in a different case and omits a
// third, so each kind of match is covered by one load.
TEST_F(StateFileTest, MergingChangesOnlyTheComponentsTheTableKnows) {
  b.fs().writeFile(kStateFile, crlfLines({"Program", "Unknown", "program\\help", "$",  //
                                     "FALSE", "TRUE", "TRUE", "$",               //
                                     "Unknown", "$", "$", "Program\\Help", "$",   //
                                     "Program", "999", "$",                        //
                                     "D:\\Acme\\", "FALSE", "Tools", "",           //
                                     "KOLV64WOW", "x64", "OVERRIDECACHE", "", "NATIVE_ENGINE",
                                     "TRUE"}));
  b.table.DefineComponent("Program", "The program", true);
  b.table.DefineComponent("Program\\Help", "Manuals", false);
  b.table.DefineComponent("Other", "", true);
  g.hiddenComponents.add("Other");
  g.lockedComponents.add("Other");
  TextList sizesBefore = g.script.componentSizes;

  b.stateFile.LoadComponentState(kStateFile, true, false);
  EXPECT_EQ((std::vector<std::string>{"Program", "Program\\Help", "Other"}),
            g.componentNames.lines());
  // Program takes FALSE, and Program\Help takes TRUE from the third line, found although the case
  // differs. Other is not in the file and keeps its TRUE. Matching by position would have given
  // Program\Help the state of Unknown.
  EXPECT_EQ((std::vector<std::string>{"FALSE", "TRUE", "TRUE"}), g.componentStates.lines());
  // The three mark lists are replaced whole, not merged: Unknown is listed as deleted although the
  // table has no such component, and Other loses its hidden and locked marks.
  EXPECT_EQ((std::vector<std::string>{"Unknown"}), g.deletedComponents.lines());
  EXPECT_TRUE(g.hiddenComponents.empty());
  EXPECT_EQ((std::vector<std::string>{"Program\\Help"}), g.lockedComponents.lines());
  // The file gives Program a size of 999, which merge mode reads past.
  EXPECT_EQ(sizesBefore, g.script.componentSizes);
  EXPECT_EQ("Manuals", g.componentDescriptions.at(1));
  EXPECT_EQ("D:\\Acme\\", b.vars().GetVariable("TARGETDIR"));
  EXPECT_EQ("TRUE", b.vars().GetVariable("NATIVE_ENGINE"));

  // A selection file that is not there changes nothing.
  b.stateFile.LoadComponentState("C:\\Cache\\none.dat", true, false);
  // In merge mode a missing file ends the load at once; no cached setup is looked for in its
  // folder.
  EXPECT_EQ(3u, g.componentNames.size());
}

TEST_F(StateFileTest, ReadingTwiceDoublesAndSkippingSizesKeepsThisSetupsOwn) {
  fillTable();
  b.stateFile.SaveComponentState(kStateFile, false, true);
  InstanceBench fresh;
  fresh.fs().createFolders("C:\\Cache");
  fresh.fs().writeFile(kStateFile, fileText());
  fresh.stateFile.LoadComponentState(kStateFile, false, false);
  fresh.stateFile.LoadComponentState(kStateFile, false, false);
  EXPECT_EQ((std::vector<std::string>{"Program", "Program\\Help", "Extras", "Program",
                                      "Program\\Help", "Extras"}),
            fresh.globals.componentNames.lines());
  // Three components with a name line and a size line each make 6 lines, and two loads append them
  // twice. The kept variable names checked next do not double.
  EXPECT_EQ(12u, fresh.globals.script.componentSizes.size());
  EXPECT_EQ((std::vector<std::string>{"NOTE"}), fresh.globals.savedVariableNames.lines());

  InstanceBench upgrade;
  upgrade.fs().createFolders("C:\\Cache");
  upgrade.fs().writeFile(kStateFile, fileText());
  // This size pair stands for what the running setup brought along. The file holds 2000 for the
  // same component, so the check below tells the two apart.
  upgrade.globals.script.componentSizes.add("Program");
  upgrade.globals.script.componentSizes.add("3000");
  upgrade.stateFile.LoadComponentState(kStateFile, false, true);
  EXPECT_EQ(3u, upgrade.globals.componentNames.size());
  EXPECT_EQ((std::vector<std::string>{"Program", "3000"}),
            upgrade.globals.script.componentSizes.lines());
}

TEST_F(StateFileTest, AFileCutShortKeepsWhatWasRead) {
  // The states list stops after one line and has no "$". B is then left without a state line, and
  // the items after it are never reached.
  b.fs().writeFile(kStateFile, crlfLines({"A", "B", "$", "TRUE"}));
  b.stateFile.LoadComponentState(kStateFile, false, false);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), g.componentNames.lines());
  EXPECT_EQ((std::vector<std::string>{"TRUE"}), g.componentStates.lines());
  EXPECT_FALSE(b.vars().VariableDefined("TARGETDIR"));
}

TEST_F(StateFileTest, AMissingFileIsTakenFromACompleteCachedSetupBesideIt) {
  // These four files, empty as they are, together with setup.dat are enough for the folder to
  // count as a complete cached setup.
  for (const char* name : {"kiv.lib", "setup.exe", "setup.res", "setup.par"})
    b.fs().writeFile(std::string("C:\\Cache\\") + name, "");
  b.fs().writeFile("C:\\Cache\\setup.dat", crlfLines({"Found", "$", "TRUE", "$", "$", "$", "$", "$"}));
  // other.dat does not exist, so the load turns to setup.dat in the same folder.
  b.stateFile.LoadComponentState("C:\\Cache\\other.dat", false, false);
  EXPECT_EQ((std::vector<std::string>{"Found"}), g.componentNames.lines());
  // This folder holds no setup, so nothing is read. Reading setup.dat a second time would have
  // made the count 2.
  b.stateFile.LoadComponentState("C:\\Nowhere\\other.dat", false, false);
  EXPECT_EQ(1u, g.componentNames.size());
}

TEST_F(StateFileTest, AFailedMoveLeavesTheOldFileReadable) {
  fillTable();
  const std::string old = crlfLines({"Old", "$", "TRUE", "$", "$", "$", "$", "$", "C:\\Old\\", "TRUE",
                                "Old", "", "KOLV64WOW", "Win32"});
  b.fs().writeFile(kStateFile, old);
  platform::winpath::FaultyFileSystem faulty(b.fs());
  // A state file object of its own is needed here, since the bench's does not go through the
  // faulty file system. The empty finder is enough because this test only saves.
  ComponentStateFile state(b.globals, b.identity, faulty, b.wow64, b.engines, {});

  // The last argument picks which use of the path fails. A full save first touches state.dat when
  // it moves the new file over it, so the first use is the move.
  faulty.failPath(kStateFile, platform::winpath::ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(platform::winpath::ERROR_ACCESS_DENIED,
            platform::winpath::errorOf([&] { state.SaveComponentState(kStateFile, false, true); }));
  EXPECT_EQ(old, fileText());
  // The failed save also removes the new file it had written beside the old one.
  EXPECT_FALSE(b.fs().exists(std::string(kStateFile) + ".dat"));

  // The tail: the read goes through, the move fails.
  faulty.failPath(kStateFile, platform::winpath::ERROR_SHARING_VIOLATION, 2);
  EXPECT_EQ(platform::winpath::ERROR_SHARING_VIOLATION,
            platform::winpath::errorOf([&] { state.SaveComponentState(kStateFile, false, false); }));
  EXPECT_EQ(old, fileText());
  EXPECT_FALSE(b.fs().exists(std::string(kStateFile) + ".dat"));
}

TEST_F(StateFileTest, ALinkPlantedBesideTheFileIsNotWrittenThrough) {
  // state.dat.dat is the name under which a save first writes its content, so here that name is
  // already taken by a link to a file outside the drive. Writing through the link would replace
  // "keep".
  b.machine.put("outside/target.txt", "keep");
  std::filesystem::create_symlink(b.machine.root() + "/outside/target.txt",
                                  b.machine.root() + "/drive_c/Cache/state.dat.dat");
  b.stateFile.SaveComponentState(kStateFile, true, true);
  EXPECT_EQ("keep", b.machine.hostRead("outside/target.txt"));
  // An empty table begins with the end of its empty names list, so a leading "$" shows that the
  // save did go through.
  EXPECT_EQ('$', fileText().front());
}

}  // namespace
}  // namespace setup
