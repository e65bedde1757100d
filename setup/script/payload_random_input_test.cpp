// Hostile payloads, bounded: damaged copies of a good payload and random
// bytes through the reader, the checker and the image size. Each must be
// read or refused with an error; none may crash or hang.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/machine/test_rounds_test_util.h"
#include "platform/text/lines.h"
#include "setup/script/payload_exercise.h"
#include "setup/script/payload_test_util.h"

namespace setup {
namespace {

int readScriptPayloadOk(const std::string& input) {
  try {
    readScriptPayload(input);
    return 1;
  } catch (const PayloadError&) {
    return 0;
  }
}

// A damaged copy of `good`: a few edits of lines and bytes.
std::string damage(const std::string& good, std::mt19937& random) {
  std::vector<std::string> lines = platform::text::splitLines(good);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::vector<std::string> tokens = {
      "$",          "$DOLLAR$",    "If", "End",         "While", "For Each", "Next",     "Label",
      "GoTo Label", "Wizard Loop", "-1", "99999999999", "{",     "#A#",      "#TITLE#x", ""};
  int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits && !lines.empty(); ++e) {
    std::size_t at = pick(lines.size());
    switch (pick(6)) {
      case 0:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
        break;
      case 2:
        lines[at] = tokens[pick(tokens.size())];
        break;
      case 3:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), tokens[pick(tokens.size())]);
        break;
      case 4:
        if (!lines[at].empty()) lines[at][pick(lines[at].size())] = static_cast<char>(random());
        break;
      default:
        lines.resize(at);
        break;
    }
  }
  return platform::text::joinLines(lines);
}

std::string randomBytes(std::mt19937& random, std::size_t size, std::string_view prefix) {
  std::string bytes(prefix);
  while (bytes.size() < size) bytes += static_cast<char>(random());
  return bytes;
}

TEST(PayloadRandomInput, ReadOrRefusedNeverCrashes) {
  std::mt19937 random(20240522);
  ScriptPayload sample = testing::samplePayload();
  // A script with blocks, so that damage reaches the checker's passes.
  sample.statementNames = TextList(Lookup::Plain, {"If", "While", "Break", "Wend", "End",
                                                   "For Each", "Next", "Label", "GoTo Label"});
  const std::string good = writeScriptPayload(sample);
  int read = 0;
  const int rounds = platform::machine::testRounds(1000, 250);
  for (int i = 0; i < rounds; ++i) {
    std::string input;
    switch (i % 4) {
      case 0:
      case 1:
        input = damage(good, random);
        break;
      case 2:
        input = randomBytes(random, i % 300,
                            "\x7f"
                            "ELF\x02\x01\x01");
        break;
      default:
        input = randomBytes(random, i % 300, i % 8 ? "MZ" : "");
        break;
    }
    auto violation = testing::exercisePayloadBytes(input);
    ASSERT_FALSE(violation) << *violation << "\ninput " << i << ": " << input;
    if (i % 4 < 2) read += readScriptPayloadOk(input);
  }
  // The damaged copies reach the checker, not only the reader.
  EXPECT_GT(read, rounds / 25);
}

}  // namespace
}  // namespace setup
