/*
 * Builds small PE images in memory and checks what readPeFileVersion reports for them: whole ones
 * of both bitnesses, ones without a version, and ones cut short or damaged. The last test goes
 * through GetFileVersionNumbers instead, with the images stored as files on a temporary machine,
 * and expects a default result for whatever has no version.
 */
#include "setup/system/pe_version.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/pe_image_test_util.h"

namespace setup {
namespace {

using testing::makePeImage;
using testing::PeImageFields;

TEST(PeVersion, ReadsTheFixedVersionOf32And64BitImages) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    // Two 16-bit parts share each 32-bit word, so 1, 2, 3, 4 must come back as 0x00010002 and
    // 0x00030004.
    PeFileVersion v = readPeFileVersion(makePeImage({is64, {{1, 2, 3, 4}}}));
    EXPECT_TRUE(v.hasVersionResource);
    EXPECT_TRUE(v.hasFixedInfo);
    EXPECT_EQ(0x00010002u, v.fileVersionMs);
    EXPECT_EQ(0x00030004u, v.fileVersionLs);
  }
}

TEST(PeVersion, ImagesWithoutAVersion) {
  struct Case {
    const char* what;
    std::string image;
    bool resource;
  };
  // The two flags are separate: a version block without its fixed part still counts as a resource.
  const Case cases[] = {
      {"no version resource", makePeImage({false, std::nullopt}), false},
      {"64-bit, no version resource", makePeImage({true, std::nullopt}), false},
      {"a block without its fixed part", makePeImage({false, {{1, 2, 3, 4}}, true}), true},
      {"not an image", "plain text, not MZ", false},
      {"nothing", "", false},
      {"MZ only", "MZ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeFileVersion v = readPeFileVersion(c.image);
    EXPECT_EQ(c.resource, v.hasVersionResource);
    EXPECT_FALSE(v.hasFixedInfo);
    EXPECT_EQ(0u, v.fileVersionMs);
  }
}

TEST(PeVersion, EveryTruncationAndEveryDamagedByteIsRefusedOrRead) {
  // A file cut anywhere before the end of its version block (the last thing
  // in it, before the section's padding) has no version; no cut or changed
  // byte makes the reader leave the file.
  std::string whole = makePeImage({true, {{7, 0, 1, 9}}});
  // 1024 + 96 + 92 = 1212, so a cut keeping 1212 bytes is the first that must give a version.
  const std::size_t blockEnd = 0x400 + 96 + 92;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    PeFileVersion v = readPeFileVersion(std::string_view(whole).substr(0, cut));
    EXPECT_EQ(cut >= blockEnd, v.hasFixedInfo) << cut;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (unsigned char value : {0x00, 0x7F, 0xFF}) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(value);
      // The result is ignored, since a damaged image may or may not still have a version.
      readPeFileVersion(damaged);
    }
  }
}

TEST(PeVersion, GetFileVersionNumbersReadsFilesOfTheMachine) {
  platform::winpath::TempMachine machine;
  machine.put("drive_c/App/app.exe", makePeImage({false, {{10, 0, 19041, 1}}}));
  machine.put("drive_c/App/plain.dll", makePeImage({false, std::nullopt}));
  machine.put("drive_c/App/readme.txt", "hello");
  FileVersionNumbers app = GetFileVersionNumbers(machine.fs(), "C:\\App\\APP.EXE");
  // The lookup ignores case. 19041 is 0x4A61, which makes the low word 0x4A610001.
  EXPECT_EQ((FileVersionNumbers{true, 10, 0, 19041, 1, 0x000A0000u, 0x4A610001u}), app);
  for (const char* path :
       {"C:\\App\\plain.dll", "C:\\App\\readme.txt", "C:\\App\\missing.exe", "C:\\App"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileVersionNumbers{}, GetFileVersionNumbers(machine.fs(), path));
  }
}

}  // namespace
}  // namespace setup
