#pragma once
// A shared library opened at run time by its file name, for a library a run
// may never need: nothing of it is mapped until it is opened.

#include <string>

namespace platform::dynlib {

/// A library opened by its file name (a bare soname is looked for where the
/// dynamic loader looks for a program's own libraries), its symbols bound at
/// once and kept to itself. It is never closed: what is taken from it stays
/// valid for the process's life.
class SharedLibrary {
 public:
  /// Opens `file`; `what` names the library in errors ("the PNG library
  /// libpng16.so.16"). Throws std::runtime_error "WHAT cannot be loaded:
  /// REASON", the dynamic loader's reason.
  SharedLibrary(std::string what, const char* file);

  /// Sets `call` to the library's `symbol`. Throws std::runtime_error "WHAT
  /// lacks SYMBOL" when it has none.
  template <class Call>
  void resolve(const char* symbol, Call& call) const {
    call = reinterpret_cast<Call>(address(symbol));
  }

 private:
  void* address(const char* symbol) const;

  std::string what_;
  void* handle_;
};

}  // namespace platform::dynlib
