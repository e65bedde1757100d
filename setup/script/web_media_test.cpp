#include "setup/script/web_media.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "setup/script/statement_error.h"

namespace setup {
namespace {

template <typename T>
concept Streamable = requires(std::ostream& os, const T& t) {
  os << t;
};
static_assert(!Streamable<SecretText>, "a descriptor must not be printable");
static_assert(!std::is_convertible_v<SecretText, std::string>);

TEST(WebMedia, BlockValueComparesNamesOnly) {
  const TextList blocks(Lookup::Plain, {"Block1", "offline", "offline", "AB12", "Last"});
  EXPECT_EQ("offline", GetWebMediaBlockValue(blocks, "BLOCK1"));
  EXPECT_EQ("AB12", GetWebMediaBlockValue(blocks, "Offline"));  // not the descriptor line
  EXPECT_EQ("", GetWebMediaBlockValue(blocks, "missing"));
  EXPECT_EQ("", GetWebMediaBlockValue(blocks, "last"));  // a name without a descriptor
}

TEST(WebMedia, Descrambling) {
  // "A" is 0x41: "41" with its digits swapped is "14", the bytes '1' '4'
  // combined with their positions 0 and 1 give 0x31 0x35.
  EXPECT_EQ("A", DescrambleText("3135").reveal());
  EXPECT_EQ("A", DescrambleText("31357").reveal());  // a trailing odd character
  EXPECT_EQ("", DescrambleText("").reveal());
  EXPECT_EQ("3135", scrambleText("A"));
  // Every byte, and positions past 255 (only their low 8 bits count).
  std::string plain;
  for (int i = 0; i < 600; ++i) plain += static_cast<char>(i * 7);
  EXPECT_EQ(plain, DescrambleText(scrambleText(plain)).reveal());
}

TEST(WebMedia, DamagedDescriptorNamesNoPartOfIt) {
  const std::string secret = "user=a;password=topsecret";
  std::string scrambled = scrambleText(secret);
  for (std::string damaged :
       {scrambled.substr(0, 10) + "zz" + scrambled.substr(12), std::string("0G")}) {
    try {
      DescrambleText(damaged);
      ADD_FAILURE() << "accepted " << damaged;
    } catch (const StatementError& e) {
      std::string message = e.what();
      EXPECT_EQ(0u, message.find("The web media descriptor is damaged")) << message;
      EXPECT_EQ(std::string::npos, message.find("topsecret"));
      EXPECT_EQ(std::string::npos, message.find(damaged.substr(0, 6)));
    }
  }
}

}  // namespace
}  // namespace setup
