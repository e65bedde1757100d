#include "setup/engines/media/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace setup {
namespace {

template <class Call>
void resolve(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call) throw std::runtime_error(std::string("the HTTP client lacks ") + name);
}

CurlLibrary load() {
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library)
    throw std::runtime_error(std::string("the HTTP client cannot be loaded: ") + ::dlerror());
  CurlLibrary calls{};
  resolve(library, "curl_global_init", calls.global_init);
  resolve(library, "curl_easy_init", calls.easy_init);
  resolve(library, "curl_easy_cleanup", calls.easy_cleanup);
  resolve(library, "curl_easy_setopt", calls.easy_setopt);
  resolve(library, "curl_easy_getinfo", calls.easy_getinfo);
  resolve(library, "curl_easy_perform", calls.easy_perform);
  resolve(library, "curl_easy_strerror", calls.easy_strerror);
  resolve(library, "curl_slist_append", calls.slist_append);
  resolve(library, "curl_slist_free_all", calls.slist_free_all);
  if (calls.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw std::runtime_error("the HTTP client cannot be started");
  return calls;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // A failed load is tried again by the next download.
  static std::once_flag once;
  static CurlLibrary loaded{};
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace setup
