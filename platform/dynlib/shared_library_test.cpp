/*
 * Tries opening and lookup on the C library and on a name that does not exist, comparing exception
 * texts through one helper.
 */
#include "platform/dynlib/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform::dynlib {
namespace {

/// What opening `file` and taking `symbol` from it throws; empty when
/// nothing.
std::string failure(const char* file, const char* symbol) {
  try {
    std::size_t (*call)(const char*) = nullptr;
    // The temporary is gone after this statement; only a thrown message matters, and `call` is
    // never used.
    SharedLibrary(std::string("the test library ") + file, file).resolve(symbol, call);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SharedLibrary, ALibraryThatIsThereGivesItsCalls) {
  SharedLibrary library("the C library", "libc.so.6");
  std::size_t (*length)(const char*) = nullptr;
  library.resolve("strlen", length);
  ASSERT_NE(nullptr, length);
  EXPECT_EQ(3u, length("abc"));
}

TEST(SharedLibrary, ALibraryThatIsNotThereIsNamedWithTheLoadersReason) {
  const std::string error = failure("libkv_absent.so.1", "strlen");
  const std::string named = "the test library libkv_absent.so.1 cannot be loaded: ";
  // Only the prefix is compared, since the rest is the loader's own wording. The search below
  // starts after it, so the name in the prefix cannot satisfy that check.
  EXPECT_EQ(named, error.substr(0, named.size())) << error;
  // The dynamic loader's reason names the file as well.
  EXPECT_NE(std::string::npos, error.find("libkv_absent.so.1", named.size())) << error;
}

TEST(SharedLibrary, AMissingSymbolIsNamed) {
  EXPECT_EQ("the test library libc.so.6 lacks kv_absent_call",
            failure("libc.so.6", "kv_absent_call"));
}

}  // namespace
}  // namespace platform::dynlib
