/*
 * Fills a table of libcurl function pointers at run time and hands the same table to every caller.
 * curlLibrary() passes load() to a function-local LoadOnce, and load() resolves the calls by their
 * exported names.
 */
#include "setup/engines/media/curl_library.h"

#include <stdexcept>

#include "platform/dynlib/load_once.h"
#include "platform/dynlib/shared_library.h"

namespace setup {
namespace {

CurlLibrary load() {
  const platform::dynlib::SharedLibrary library("the HTTP client", "libcurl.so.4");
  CurlLibrary calls{};
  library.resolve("curl_global_init", calls.global_init);
  library.resolve("curl_easy_init", calls.easy_init);
  library.resolve("curl_easy_cleanup", calls.easy_cleanup);
  library.resolve("curl_easy_setopt", calls.easy_setopt);
  library.resolve("curl_easy_getinfo", calls.easy_getinfo);
  library.resolve("curl_easy_perform", calls.easy_perform);
  library.resolve("curl_easy_strerror", calls.easy_strerror);
  library.resolve("curl_slist_append", calls.slist_append);
  library.resolve("curl_slist_free_all", calls.slist_free_all);
  // The global setup has to come before any easy handle, so the table is returned only once it has
  // succeeded.
  if (calls.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw std::runtime_error("the HTTP client cannot be started");
  return calls;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // A failed load is tried again by the next download.
  static platform::dynlib::LoadOnce<CurlLibrary> once;
  return once.get(load);
}

}  // namespace setup
