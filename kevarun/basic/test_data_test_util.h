#pragma once
// Test helper: the files of a test's testdata folder. Tests run from the
// build folder, and __FILE__ names their source from there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kevarun::testing {

/// The bytes of `name` in the testdata folder beside the test source
/// `sourceFile` (the test's __FILE__); a failed expectation when it cannot
/// be read.
inline std::string testData(const char* sourceFile, const std::string& name) {
  const std::filesystem::path path =
      std::filesystem::path(sourceFile).parent_path() / "testdata" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kevarun::testing
