// Hostile XML inputs, bounded: damaged copies of the seed files of the fuzz
// target and random bytes through loading, the edit walk and saving, the
// element-path read and the XPath chain. Each must be loaded or refused;
// none may crash or hang.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "setup/engines/xml/xml_exercise.h"

namespace setup {
namespace {

std::vector<std::string> seeds() {
  std::vector<std::string> found;
  std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "testdata/xml";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return found;
}

TEST(XmlRandomInputTest, DamagedAndRandomInputsAreLoadedOrRefused) {
  std::vector<std::string> inputs = seeds();
  ASSERT_FALSE(inputs.empty());
  std::mt19937 random(41);
  const std::vector<std::string> tokens = {"<", ">", "</", "/>", "&", "&e;", "\"", "'", "<![CDATA[",
                                           "]]>", "<!--", "-->", "\n", "|", "\\", "\xE9", "\xC3\xA9",
                                           "<?xml", "encoding=\"UTF-16\"", "xmlns:a=\"u\"", "a:"};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 400; ++round) {
    std::string input = inputs[pick(inputs.size())];
    int edits = 1 + static_cast<int>(pick(5));
    for (int e = 0; e < edits; ++e) {
      std::size_t at = input.empty() ? 0 : pick(input.size());
      switch (pick(4)) {
        case 0:
          input.insert(at, tokens[pick(tokens.size())]);
          break;
        case 1:
          if (!input.empty()) input.erase(at, 1 + pick(8));
          break;
        case 2:
          if (!input.empty()) input[at] = static_cast<char>(random());
          break;
        default:
          input = input.substr(0, at) + input.substr(pick(input.size() + 1));
          break;
      }
    }
    SCOPED_TRACE(input);
    std::optional<std::string> violation = testing::exerciseXmlInput(input);
    EXPECT_FALSE(violation) << *violation;
  }
}

}  // namespace
}  // namespace setup
