#pragma once
// The run-time errors that the forms model raises, with the runtime's own
// error numbers, so that a program's error trap can turn one into its own
// error (kevarun's VbError) without a table of its own.

#include <stdexcept>
#include <string>

namespace platform::forms {

/// Error numbers the forms model raises.
enum FormsErrorNumber : int {
  kInvalidCall = 5,             // "Invalid procedure call or argument"
  kPathNotFound = 76,           // "Path not found" (file list box path)
  kArrayElementMissing = 340,   // "Control array element 'n' doesn't exist"
  kInvalidPropertyValue = 380,  // "Invalid property value"
  kInvalidPropertyIndex = 381,  // "Invalid property array index"
  kPropertyReadOnly = 383,      // "'Text' property is read-only"
  kAlreadyShown = 400,          // "Form already displayed; can't show modally"
  kControlNotFound = 730,       // "Control 'name' not found"
};

class FormsError : public std::runtime_error {
 public:
  FormsError(int number, const std::string& message)
      : std::runtime_error(message), number_(number) {}
  /// The runtime's error number (FormsErrorNumber, or a number a file lister raised).
  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace platform::forms
