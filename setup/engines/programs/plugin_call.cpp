#include "setup/engines/programs/plugin_call.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace setup {

namespace {

// A plug-in runs inside setup: a fault in it ends setup. While one runs, a
// fatal signal first writes the line the crash line scope made, naming the
// library, on the error output; then the signal goes on as it would have
// (the handler it had before takes it: the default, or a sanitizer's).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[NSIG];
std::atomic<const std::string*> crashLine{nullptr};

extern "C" void onFatalSignalInPlugin(int signal) {
  if (const std::string* line = crashLine.load()) {
    std::size_t done = 0;
    while (done < line->size()) {
      ssize_t n = ::write(STDERR_FILENO, line->data() + done, line->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::sigaction(signal, &previousActions[signal], nullptr);
  ::raise(signal);  // taken as the handler returns, by the action put back
}

void installFatalSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kFatalSignals) {
      struct sigaction action {};
      action.sa_handler = onFatalSignalInPlugin;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, &previousActions[signal]);
    }
  });
}

/// Names the library in the crash line for the time of its call. A later
/// plug-in (after an earlier one was given up) takes the line over; the
/// line of a scope that ends is never read again.
class CrashLineScope {
 public:
  explicit CrashLineScope(const std::string& library)
      : line_("setup: the plug-in library " + library +
              " failed with a fatal signal inside setup, which ends\n") {
    installFatalSignalHandlers();
    crashLine.store(&line_);
  }
  ~CrashLineScope() {
    const std::string* mine = &line_;
    crashLine.compare_exchange_strong(mine, nullptr);
  }
  CrashLineScope(const CrashLineScope&) = delete;
  CrashLineScope& operator=(const CrashLineScope&) = delete;

 private:
  const std::string line_;
};

/// The library loaded for one call and freed after it, whatever happens.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  KivPluginRunTimeExecute entry() const {
    if (!handle_) return nullptr;
    return reinterpret_cast<KivPluginRunTimeExecute>(dlsym(handle_, KIV_PLUGIN_ENTRY));
  }

 private:
  void* handle_;
};

}  // namespace

std::int32_t CallPluginRunTimeExecute(std::int32_t window, const std::string& libraryPath,
                                      const std::string& variables, const std::string& parameter,
                                      KivPluginProgress progress, std::int32_t* reserved,
                                      std::string& resultText) {
  resultText.clear();
  CrashLineScope crashScope(libraryPath);
  LoadedLibrary library(libraryPath);
  KivPluginRunTimeExecute execute = library.entry();
  if (!execute) return kPluginNoResult;
  std::int32_t length = kPluginNoResult;
  try {
    length = execute(window, variables.c_str(), parameter.c_str(), progress, reserved, nullptr);
  } catch (...) {
    return kPluginNoResult;
  }
  if (length < 0 || length > KIV_PLUGIN_MAX_RESULT) return kPluginNoResult;
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  try {
    execute(window, variables.c_str(), parameter.c_str(), progress, reserved, buffer.data());
  } catch (...) {
    return length;
  }
  resultText.assign(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(length)));
  return length;
}

}  // namespace setup
