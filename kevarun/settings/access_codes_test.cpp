/*
 * Tests the access codes on INI files held in memory; only the comparison with the shipped
 * template reads a file of the host. The fixture gives each test a fresh INI and an AccessCodes on
 * it, while set and stored go straight to the profile functions, past the class under test. The
 * tests cover the seeding of missing keys, the check of typed codes and a file that refuses
 * writes.
 */
#include "kevarun/settings/access_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile/private_profile.h"
#include "platform/profile/profile_files.h"

namespace kevarun {
namespace {

constexpr const char* kCodesIni = "C:\\KR\\ConfigKR.ini";

// SHA-512 hashes (openssl passwd -6 -salt kvtest): cheap to verify.
constexpr const char* kHashOfRight =
    "$6$kvtest$SzDCbltK0ZqfQffqoc7Z0AoDIOof0jhU5SI.dBSEfXzXwb8vyuiL/kLorp/"
    "OPzQnYFM19U2NjUiRPSVjj4SVQ.";
constexpr const char* kHashOfMixedCase =  // "QKqkqk"
    "$6$kvtest$cMRjuQWkEIlqzs0oDAp7I5WCc8gkMdiXXDGLxiJ6zsFOLT5rV/"
    "QSzW1xrU0W9Vtcn7wImqesQmVORcNER2fMM/";

class AccessCodesTest : public ::testing::Test {
 protected:
  void set(int group, const std::string& value) {
    platform::profile::writePrivateProfileString(files, kAccessCodeSection, accessCodeKey(group),
                                                 std::string_view(value), kCodesIni);
  }
  // "?" stands for a missing key, so that a test can tell it from one that is there but empty.
  std::string stored(int group) {
    return platform::profile::getPrivateProfileString(files, kAccessCodeSection,
                                                      accessCodeKey(group), "?", 256, kCodesIni);
  }

  // Declared before codes, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  platform::profile::MemoryProfileFiles files;
  AccessCodes codes{files, kCodesIni};
};

TEST_F(AccessCodesTest, DefaultsOpenEachGroupWithTheServiceCode) {
  files.put(kCodesIni, "[PARAMETRI]\r\nTrace=1\r\n");
  ASSERT_TRUE(codes.writeDefaults());
  const char* serviceCodes[] = {"QK 531", "QK 562", "QK 573", "QK 584", "QK 519", "QK 47", "QK MIR",
                                "QK 596", "QK 542", "QK 537", "QK9462", "QK8251", "QKQKQK"};
  for (int group = 1; group <= kAccessGroups; ++group) {
    SCOPED_TRACE(group);
    EXPECT_EQ("$y$", stored(group).substr(0, 3)) << "a hash, not the code";
    EXPECT_TRUE(codes.accepts(group, serviceCodes[group - 1]));
  }
  EXPECT_FALSE(codes.accepts(13, "qkqkqk")) << "letter case counts";
  EXPECT_FALSE(codes.accepts(1, "QK 562")) << "another group's code";
  // Seeding must leave the section that was already there as it stood.
  EXPECT_NE(std::string::npos, files.get(kCodesIni)->find("[PARAMETRI]\r\nTrace=1\r\n"));
}

TEST_F(AccessCodesTest, ShippedTemplateHoldsTheDefaults) {
  platform::profile::HostProfileFiles host;
  const std::string shipped = std::string(KEVARUN_SOURCE_DIR) + "/dist/ConfigKR.rel";
  // The INI in memory starts empty, so all 13 defaults are written and compared as text with the
  // template's: a changed default has to be changed in both places.
  ASSERT_TRUE(codes.writeDefaults());
  for (int group = 1; group <= kAccessGroups; ++group) {
    SCOPED_TRACE(group);
    EXPECT_EQ(stored(group), platform::profile::getPrivateProfileString(
                                 host, kAccessCodeSection, accessCodeKey(group), "", 256, shipped));
  }
}

TEST_F(AccessCodesTest, KeysThatAreThereStayAsTheyAre) {
  set(2, kHashOfRight);
  set(5, "");
  ASSERT_TRUE(codes.writeDefaults());
  EXPECT_EQ(kHashOfRight, stored(2));
  EXPECT_EQ("", stored(5));
  EXPECT_EQ("$y$", stored(4).substr(0, 3));
  const int writes = files.writeCount();
  ASSERT_TRUE(codes.writeDefaults());
  EXPECT_EQ(writes, files.writeCount()) << "nothing missing: nothing written";
}

TEST_F(AccessCodesTest, OnlyTheConfiguredCodeOfTheGroupOpens) {
  set(3, kHashOfRight);
  set(7, kHashOfMixedCase);
  set(8, "");
  set(9, "right");  // a code put there in the clear is no hash
  set(10, "*");
  struct Case {
    int group;
    const char* typed;
    bool accepted;
  };
  // Groups 3 and 7 hold real hashes, 8 to 10 hold values that no code matches, 11 has no key, and
  // 0 and 14 lie just outside the range.
  const Case cases[] = {
      {3, "right", true},  {3, "Right", false},  {3, "right ", false}, {3, "", false},
      {7, "QKqkqk", true}, {7, "QKQKQK", false}, {8, "", false},       {8, "x", false},
      {9, "right", false}, {10, "", false},      {11, "right", false},  // key missing
      {0, "right", false}, {14, "right", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + " " + c.typed);
    EXPECT_EQ(c.accepted, codes.accepts(c.group, c.typed));
  }
  // The length 7 (five letters, NUL, x) is needed: without it the string would end at the NUL and
  // be the accepted "right".
  EXPECT_FALSE(codes.accepts(3, std::string("right\0x", 7)));
}

TEST_F(AccessCodesTest, UnwritableFileIsReported) {
  class ReadOnly : public platform::profile::MemoryProfileFiles {
   public:
    bool write(std::string_view, std::string_view) override { return false; }
  } readOnly;
  readOnly.put(kCodesIni, "");
  AccessCodes onReadOnly(readOnly, kCodesIni);
  EXPECT_FALSE(onReadOnly.writeDefaults());
  // The code belongs to group 13, but with no hash stored it is refused.
  EXPECT_FALSE(onReadOnly.accepts(13, "QKQKQK"));
}

}  // namespace
}  // namespace kevarun
