// libFuzzer target (clang only): what a download reads of a server's
// answer and of an address: the Content-Range offset, the credentials in an
// address and their masking, and the thousands of a byte count.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "setup/engines/media/web_download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytesOf(data, size);
  std::int64_t start = setup::contentRangeStart(text);
  fuzz::check(start == -1 || (start >= 0 && start <= setup::kMaxDownloadBytes));

  std::string address(text);
  std::string user;
  std::string password;
  setup::SplitUrlCredentials(address, user, password);
  if (!password.empty()) {
    // The credentials are out of the address that is requested.
    fuzz::check(address.size() + user.size() + password.size() + 2 == text.size());
  }
  // The masked address shows the user and stars in place of the password,
  // and nothing else of the credential part.
  std::string masked = setup::maskUrlCredentials(text);
  if (!password.empty()) {
    std::size_t host = address.find("://") + 3;
    fuzz::check(masked == address.substr(0, host) + user + ":********@" + address.substr(host));
  }

  std::int64_t count = 0;
  for (std::size_t i = 0; i < size && i < 8; ++i) count = (count << 8) | data[i];
  setup::FormatThousands(count);
  return 0;
}
