#pragma once
// A control array: controls that share one name and are told apart by their
// index (Shape6(0), Command18(1)). Indexes need not be contiguous.

#include <map>
#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/forms_error.h"

namespace platform::forms {

/// A view of one array of a form: cheap to copy, valid as long as the form.
template <class T>
class ControlArray {
 public:
  ControlArray(std::string name, const std::map<int, Control*>& elements)
      : name_(std::move(name)), elements_(&elements) {}

  const std::string& name() const { return name_; }
  /// The element of that index; FormsError 340 when there is none.
  T& operator()(int index) const { return at(index); }
  T& operator[](int index) const { return at(index); }
  T& at(int index) const {
    T* element = find(index);
    if (!element) {
      throw FormsError(kArrayElementMissing,
                       "Control array element '" + std::to_string(index) + "' doesn't exist");
    }
    return *element;
  }
  /// The element of that index, or null.
  T* find(int index) const {
    auto it = elements_->find(index);
    return it == elements_->end() ? nullptr : cast(it->second);
  }
  bool contains(int index) const { return elements_->count(index) != 0; }
  int count() const { return static_cast<int>(elements_->size()); }
  /// Lowest and highest index (LBound, UBound). An array without elements
  /// has neither: FormsError 340, as for a missing element.
  int lBound() const { return bound(elements_->begin(), elements_->end()); }
  int uBound() const { return bound(elements_->rbegin(), elements_->rend()); }
  /// The elements by rising index.
  std::vector<T*> elements() const {
    std::vector<T*> out;
    for (const auto& [index, control] : *elements_) out.push_back(cast(control));
    return out;
  }

 private:
  template <class It>
  int bound(It first, It end) const {
    if (first == end) {
      throw FormsError(kArrayElementMissing, "Control array '" + name_ + "' has no element");
    }
    return first->first;
  }
  T* cast(Control* control) const {
    T* typed = dynamic_cast<T*>(control);
    if (!typed) throw std::logic_error(control->displayName() + " is a " + control->typeName());
    return typed;
  }

  std::string name_;
  const std::map<int, Control*>* elements_;
};

}  // namespace platform::forms
