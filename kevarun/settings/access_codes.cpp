/*
 * Checks typed codes against crypt(3) hashes kept in an INI, and seeds that INI with built-in
 * hashes. writeDefaults fills in only the keys that are missing; accepts reads one group's hash
 * afresh and leaves the comparison to accessCodeMatches. Both get the key name from accessCodeKey,
 * so what one writes the other finds. The built-in hashes are no fallback at a check: a group
 * whose key was never written is refused.
 */
#include "kevarun/settings/access_codes.h"

#include <crypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "kevarun/basic/strings.h"
#include "platform/profile/private_profile.h"

namespace kevarun {

namespace {

/// A hash is far shorter; a longer value cannot be one.
constexpr std::size_t kHashBuffer = 256;

// The default code of each group, as yescrypt hashes of the codes the
// service staff use; index 0 is group 1.
const std::array<const char*, kAccessGroups> kDefaultHashes = {
    "$y$j9T$K5ezjmam5f3lqp.F6WILj/$8yr3i2GxtfCuDwvM5e0PwFJboIqn6fERjyac.M2mOG.",
    "$y$j9T$pbdW87UYDsbUXAehxRZ0S/$CxMau/9Nq.j0B6yCD2WOhMxRJ8HqZAc5cr7xpMNEQr5",
    "$y$j9T$iq993mLNifDLrMDGWjdJs0$LP8S.wLDm0ZYEmkzrXQd8QRS/SHrjnn.AIcexrHc2.6",
    "$y$j9T$gq7iJMPmVBoqskCiYpsmt/$avP.opVlgRCF.LgpVZxjW4QQp3mFCKhlPcg9A5vAAKD",
    "$y$j9T$1w2B4ZyS4RZc6Prgvr8UJ0$Epx97jSnFPotUHIwrEM0BjE0bwwpZpil5u623mYzn5A",
    "$y$j9T$5ZVsCW.j45HGI0h6bTmV8/$9P2vEZ0TPIKK3LTkeDIjzjoKnb1rZYXwzzpVIPxN2Q0",
    "$y$j9T$EO4gJoip.XyxMLKA6cU1J.$sRxevzoFq0wmh5y7FWQtBkph/trgtVRrcAGkyK1WQL9",
    "$y$j9T$MZVxM2UcQCvg/ViPGEOwo1$g0qqmGRplgvgR7/uOVYkL4.wmaMXLe5LK.7WPj/uhl1",
    "$y$j9T$wqo2AayZV05E4LEvzzYis.$JxNlw8v4aBTWk65nor8vjToUCLkPFsgyjZS9yEiTrM9",
    "$y$j9T$6m1NB4i9Amv3osnAhfbIq/$.eouzfLjGHYav./JiRO9FNUH1ADJUM15Xoe9FbA3VY.",
    "$y$j9T$.Upw4/T0ASMZAcrxJF4eZ1$kHhAXu6zqExykT0jBKL80K/LxtVUTbQH5QfcQxJhlxD",
    "$y$j9T$ExR9uh1hfdtNzJtcEC7Et1$USdySxlRpUU8UlzIfHDhAV0kaHh1XCC46ALGUDpMjv8",
    "$y$j9T$J5XvCjml9VG.qXLT98xCk.$jmGGN/TagL.8YhZod/PGO9kB6DZLW/z2oCDygF6ECu8",
};

bool validGroup(int group) {
  return group >= 1 && group <= kAccessGroups;
}

}  // namespace

std::string accessCodeKey(int group) {
  return "AccessCode" + std::to_string(group);
}

bool accessCodeMatches(std::string_view code, const std::string& hash) {
  // c_str() below ends at the first NUL, so without this test "right", NUL, "x" would be hashed as
  // plain "right".
  if (hash.empty() || code.find('\0') != std::string_view::npos) return false;
  // crypt_data is large (tens of kilobytes): not on the stack.
  auto data = std::make_unique<crypt_data>();
  // The stored hash also serves as the setting: crypt_r takes method and salt from it, so the same
  // code gives back the identical text.
  const char* computed = crypt_r(std::string(code).c_str(), hash.c_str(), data.get());
  // A hash crypt(3) cannot read gives null or a text starting with "*".
  return computed && computed[0] != '*' && hash == computed;
}

bool AccessCodes::writeDefaults() {
  std::vector<std::string> present;
  for (const std::string& key :
       platform::profile::profileKeyNames(profiles_, kAccessCodeSection, settingsIni_)) {
    // Both sides of the search are upper-cased, so a key spelt ACCESSCODE2 counts as there and is
    // not written again.
    present.push_back(ucase(key));
  }
  bool written = true;
  for (int group = 1; group <= kAccessGroups; ++group) {
    const std::string key = accessCodeKey(group);
    if (std::find(present.begin(), present.end(), ucase(key)) != present.end()) continue;
    // &= does not stop the loop: after a failed write the later groups are still tried, and the
    // result stays false.
    written &= platform::profile::writePrivateProfileString(
        profiles_, kAccessCodeSection, key,
        std::string_view(kDefaultHashes[static_cast<std::size_t>(group - 1)]), settingsIni_);
  }
  return written;
}

bool AccessCodes::accepts(int group, std::string_view typed) const {
  if (!validGroup(group)) return false;
  // A missing key reads as "", just like an empty one, and accessCodeMatches refuses an empty
  // hash.
  const std::string hash = platform::profile::getPrivateProfileString(
      profiles_, kAccessCodeSection, accessCodeKey(group), "", kHashBuffer, settingsIni_);
  return accessCodeMatches(typed, hash);
}

}  // namespace kevarun
