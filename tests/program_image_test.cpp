// The built program carries no access code of the diagnostic view: only
// their hashes, which it writes into the settings of an instance that has
// none.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string programImage() {
  std::ifstream in(KEVARUN_PATH, std::ios::binary | std::ios::ate);
  std::string image(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  return image;
}

TEST(ProgramImage, HoldsNoAccessCode) {
  const std::string image = programImage();
  ASSERT_NE(std::string::npos, image.find("AccessCode")) << "the program is read";
  ASSERT_NE(std::string::npos, image.find("$y$j9T$")) << "its default hashes are there";
  const char* serviceCodes[] = {"QK 531", "QK 562", "QK 573", "QK 584", "QK 519", "QK 47", "QK MIR",
                                "QK 596", "QK 542", "QK 537", "QK9462", "QK8251", "QKQKQK"};
  for (const char* code : serviceCodes) {
    EXPECT_EQ(std::string::npos, image.find(code)) << code;
  }
}

}  // namespace
