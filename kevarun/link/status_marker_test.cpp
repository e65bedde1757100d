/*
 * Drives the marker through a temporary machine's file system and checks both what lands on disk
 * and what is traced. Each test takes its marker from markerOf, whose sink appends to the
 * fixture's trace, so an empty trace proves that no failure was reported. The marker works with
 * Windows paths, while the host-side checks name the same places as drive_c/... paths.
 */
#include "kevarun/link/status_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

class StatusMarkerTest : public ::testing::Test {
 protected:
  StatusMarker markerOf(platform::winpath::FileSystem& fs, const char* instance = "1") {
    return StatusMarker(fs, "C:\\KR", *instanceNames(instance),
                        [this](const std::string& line) { trace.push_back(line); });
  }

  platform::winpath::TempMachine machine;
  std::vector<std::string> trace;
};

// Instances "", "0" and "1" share the unnumbered names; from "2" on, folder and file carry the
// instance number less one, so "3" gives KR_OUT_2 and ECR2_NU.TXT.
TEST_F(StatusMarkerTest, PathPerInstance) {
  struct Case {
    const char* instance;
    const char* path;
  };
  const Case cases[] = {
      {"", "C:\\KR\\KR_OUT\\ECR_NU.TXT"},     {"0", "C:\\KR\\KR_OUT\\ECR_NU.TXT"},
      {"1", "C:\\KR\\KR_OUT\\ECR_NU.TXT"},    {"2", "C:\\KR\\KR_OUT_1\\ECR1_NU.TXT"},
      {"3", "C:\\KR\\KR_OUT_2\\ECR2_NU.TXT"}, {"4", "C:\\KR\\KR_OUT_3\\ECR3_NU.TXT"},
      {"5", "C:\\KR\\KR_OUT_4\\ECR4_NU.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(c.path, markerOf(machine.fs(), c.instance).path());
  }
}

TEST_F(StatusMarkerTest, CreatedEmptyKeptAndDeleted) {
  machine.mkdir("drive_c/KR/KR_OUT_2");
  StatusMarker marker = markerOf(machine.fs(), "3");
  const std::string host = "drive_c/KR/KR_OUT_2/ECR2_NU.TXT";

  marker.GESTIONEFILESTATUS(0);  // none there: nothing to do
  EXPECT_FALSE(machine.hostExists(host));

  // The second call meets the marker of the first and must change nothing.
  marker.GESTIONEFILESTATUS(1);
  marker.GESTIONEFILESTATUS(1);
  ASSERT_TRUE(machine.hostExists(host));
  EXPECT_EQ("", machine.hostRead(host));

  // Text in the file shows that creating does not truncate; an empty file could not show this.
  machine.put(host, "left by someone");
  marker.GESTIONEFILESTATUS(1);
  EXPECT_EQ("left by someone", machine.hostRead(host));

  marker.GESTIONEFILESTATUS(2);
  EXPECT_TRUE(machine.hostExists(host));

  marker.GESTIONEFILESTATUS(0);
  EXPECT_FALSE(machine.hostExists(host));
  EXPECT_TRUE(trace.empty());
}

TEST_F(StatusMarkerTest, FoundCaseInsensitively) {
  machine.put("drive_c/KR/KR_OUT/ecr_nu.txt");
  markerOf(machine.fs()).GESTIONEFILESTATUS(0);
  EXPECT_FALSE(machine.hostExists("drive_c/KR/KR_OUT/ecr_nu.txt"));
}

// Of the three calls only the first may trace: creating without the folder gives 76, while a
// delete that finds nothing is no error, and neither is a folder bearing the marker's name.
TEST_F(StatusMarkerTest, FailuresAreTracedNotRaised) {
  StatusMarker marker = markerOf(machine.fs());
  marker.GESTIONEFILESTATUS(1);  // no output folder
  marker.GESTIONEFILESTATUS(0);  // nothing found there: no error

  machine.mkdir("drive_c/KR/KR_OUT/ECR_NU.TXT");  // a folder is no marker
  marker.GESTIONEFILESTATUS(0);
  EXPECT_TRUE(machine.hostExists("drive_c/KR/KR_OUT/ECR_NU.TXT"));

  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine GESTIONEFILESTATUS  76"}, trace);
}

// The path is made to fail with 32, yet the trace carries 70 and the file stays.
TEST_F(StatusMarkerTest, LockedMarkerIsTraced) {
  machine.put("drive_c/KR/KR_OUT/ECR_NU.TXT");
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  faulty.failPath("C:\\KR\\KR_OUT\\ECR_NU.TXT", 32);
  markerOf(faulty).GESTIONEFILESTATUS(0);
  EXPECT_TRUE(machine.hostExists("drive_c/KR/KR_OUT/ECR_NU.TXT"));
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine GESTIONEFILESTATUS  70"}, trace);
}

}  // namespace
}  // namespace kevarun
