#pragma once
// The HTTP client library, loaded when a run first downloads: most runs
// never do, and it brings a dozen libraries of its own into the process.
// Only the calls setup makes are looked up.

#include <curl/curl.h>

namespace setup {

/// The client's calls, resolved from the library at its first use.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

/// The library, loaded (and its global state set up) by the first call, from
/// any thread; it stays loaded. Throws std::runtime_error when it cannot be
/// loaded or lacks a call.
const CurlLibrary& curlLibrary();

}  // namespace setup
