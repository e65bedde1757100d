#pragma once
// A text that must never reach a trace, a message or an error text: a
// descrambled web media descriptor and the password it may hold. It has no
// stream operator and no conversion to a string; reveal() hands it to the
// one piece of code that uses it.

#include <string>

namespace setup {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string value) : value_(std::move(value)) {}

  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const SecretText&) const = default;

 private:
  std::string value_;
};

}  // namespace setup
