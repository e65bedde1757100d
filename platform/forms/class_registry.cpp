/*
 * Keeps class descriptions in a registry and reads or writes a control's properties as text
 * through them. define() links a class only to a parent that already exists, so its base chain
 * ends, and lookups of properties, events and factories walk from the nearest class upwards. A
 * call on a control first takes its class from the Published part; without one it has no
 * properties or events. A property then goes through its own getter or setter, or is kept as text
 * in the Published map under its upper-cased name.
 */
#include "platform/forms/class_registry.h"

#include <charconv>
#include <cstdint>
#include <set>

#include "platform/text/casefold.h"

namespace platform::forms {

// ---- ClassInfo ----

bool ClassInfo::inheritsFrom(std::string_view className) const {
  for (const ClassInfo* c = this; c; c = c->parent_) {
    if (text::equalsNoCase(c->name_, className)) return true;
  }
  return false;
}

// Replaces only an entry of this class; an ancestor's property of the same name stays and is
// hidden because findProperty() meets this one first.
ClassInfo& ClassInfo::property(PropertyInfo info) {
  for (PropertyInfo& own : properties_) {
    if (text::equalsNoCase(own.name, info.name)) {
      own = std::move(info);
      return *this;
    }
  }
  properties_.push_back(std::move(info));
  return *this;
}

ClassInfo& ClassInfo::stored(std::string name, PropertyKind kind, std::string defaultText) {
  PropertyInfo info;
  info.name = std::move(name);
  info.kind = kind;
  info.defaultText = std::move(defaultText);
  return property(std::move(info));
}

ClassInfo& ClassInfo::event(std::string name, std::function<void(Control&, EventHandler)> bind) {
  for (EventInfo& own : events_) {
    if (text::equalsNoCase(own.name, name)) {
      own.bind = std::move(bind);
      return *this;
    }
  }
  events_.push_back({std::move(name), std::move(bind)});
  return *this;
}

ClassInfo& ClassInfo::factory(ControlFactory make) {
  factory_ = std::move(make);
  return *this;
}

// The result points into a class's vector, so rely on it only until another property is added to
// that class.
const PropertyInfo* ClassInfo::findProperty(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->parent_) {
    for (const PropertyInfo& p : c->properties_) {
      if (text::equalsNoCase(p.name, name)) return &p;
    }
  }
  return nullptr;
}

const EventInfo* ClassInfo::findEvent(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->parent_) {
    for (const EventInfo& e : c->events_) {
      if (text::equalsNoCase(e.name, name)) return &e;
    }
  }
  return nullptr;
}

std::vector<const PropertyInfo*> ClassInfo::properties() const {
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = this; c; c = c->parent_) chain.insert(chain.begin(), c);
  std::vector<const PropertyInfo*> out;
  std::set<std::string> seen;
  for (const ClassInfo* c : chain) {
    for (const PropertyInfo& p : c->properties_) {
      if (!seen.insert(text::upper(p.name)).second) continue;
      // The first class to name a property fixes its place, while findProperty() supplies the
      // nearest definition: with Caption, Tag and ShowHint in a base and Tag again in a derived
      // class, Tag stays second but is the derived one.
      out.push_back(findProperty(p.name));
    }
  }
  return out;
}

const ControlFactory* ClassInfo::findFactory() const {
  for (const ClassInfo* c = this; c; c = c->parent_) {
    if (c->factory_) return &c->factory_;
  }
  return nullptr;
}

// ---- Published ----

const std::string* Published::storedValue(std::string_view name) const {
  auto it = values_.find(text::upper(name));
  return it == values_.end() ? nullptr : &it->second;
}

void Published::setStoredValue(std::string_view name, std::string value) {
  values_[text::upper(name)] = std::move(value);
}

// ---- ClassRegistry ----

ClassInfo& ClassRegistry::define(std::string name, std::string_view parentName) {
  const ClassInfo* parent = nullptr;
  if (!parentName.empty()) {
    parent = find(parentName);
    if (!parent) throw std::invalid_argument("base class " + std::string(parentName) + " unknown");
  }
  std::string key = text::upper(name);
  // Both refusals come before any change, so a failed call leaves the registry as it was.
  if (classes_.count(key)) throw std::invalid_argument("class " + name + " defined twice");
  // The class lives on the heap, so its address stays put as more are added; children keep that
  // address as their parent pointer.
  auto info = std::make_unique<ClassInfo>(name, parent);
  ClassInfo& defined = *info;
  classes_.emplace(key, std::move(info));
  order_.push_back(std::move(name));
  return defined;
}

const ClassInfo* ClassRegistry::find(std::string_view name) const {
  auto it = classes_.find(text::upper(name));
  return it == classes_.end() ? nullptr : it->second.get();
}

// ---- Properties and events of a control ----

const ClassInfo* classOf(const Control& control) {
  const auto* published = dynamic_cast<const Published*>(&control);
  return published ? published->publishedClass() : nullptr;
}

namespace {

const PropertyInfo* propertyOf(const Control& control, std::string_view name) {
  const ClassInfo* info = classOf(control);
  return info ? info->findProperty(name) : nullptr;
}

// Parses only to have a bad value throw; the result is dropped, and kinds other than Integer and
// Boolean pass unchecked.
void checkKind(const PropertyInfo& p, const std::string& value) {
  switch (p.kind) {
    case PropertyKind::Integer:
      parseIntegerText(value, p.name);
      break;
    case PropertyKind::Boolean:
      parseBooleanText(value, p.name);
      break;
    default:
      break;
  }
}

}  // namespace

bool hasProperty(const Control& control, std::string_view name) {
  return propertyOf(control, name) != nullptr;
}

std::string propertyText(const Control& control, std::string_view name) {
  const PropertyInfo* p = propertyOf(control, name);
  if (!p) return {};
  if (p->get) return p->get(control);
  // The reference cast cannot fail here: a property was found, so classOf() already saw a
  // Published part.
  const std::string* value = dynamic_cast<const Published&>(control).storedValue(p->name);
  return value ? *value : p->defaultText;
}

bool setPropertyText(Control& control, std::string_view name, const std::string& value) {
  const PropertyInfo* p = propertyOf(control, name);
  if (!p) return false;
  // A setter does its own checking. With neither setter nor getter the text is checked before it
  // is stored, so a refusal keeps the old value; a getter alone means read-only. An accepted
  // integer is kept as written: "$FF" reads back as "$FF".
  if (p->set) {
    p->set(control, value);
  } else if (!p->get) {
    checkKind(*p, value);
    std::string kept = value;
    // A boolean is kept in the one spelling the class library writes.
    if (p->kind == PropertyKind::Boolean) kept = booleanText(parseBooleanText(value, p->name));
    dynamic_cast<Published&>(control).setStoredValue(p->name, std::move(kept));
  } else {
    throw PropertyError("property " + p->name + " is read-only");
  }
  return true;
}

bool bindEvent(Control& control, std::string_view eventName, EventHandler handler) {
  const ClassInfo* info = classOf(control);
  const EventInfo* e = info ? info->findEvent(eventName) : nullptr;
  if (!e) return false;
  e->bind(control, std::move(handler));
  return true;
}

// ---- Conversions ----

bool parseBooleanText(std::string_view text, std::string_view property) {
  if (text::equalsNoCaseAscii(text, "True")) return true;
  if (text::equalsNoCaseAscii(text, "False")) return false;
  throw PropertyError("'" + std::string(text) + "' is not a valid value of " +
                      std::string(property) + " (True or False)");
}

std::string booleanText(bool value) {
  return value ? "True" : "False";
}

int parseIntegerText(std::string_view text, std::string_view property) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (!digits.empty() && digits[0] == '$') {
    base = 16;
    digits.remove_prefix(1);
  }
  // from_chars takes no leading plus sign or "$", hence the stripping above, and it stops at the
  // first character it cannot use: "1.5" ends at the dot and is refused because the end was not
  // reached.
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    throw PropertyError("'" + std::string(text) + "' is not a valid integer value for " +
                        std::string(property));
  }
  // "$FF000000" is 4278190080 at this point and becomes -16777216 through the unsigned cast below.
  if (negative) value = -value;
  // Hex texts name the 32 bits as the class library writes them ($FF000000).
  if (base == 16 && value >= 0 && value <= 0xFFFFFFFFLL)
    return static_cast<int>(static_cast<unsigned>(value));
  // The wider type lets 2147483648 parse and fail here, while the same digits with a minus sign
  // pass as INT32_MIN.
  if (value < INT32_MIN || value > INT32_MAX) {
    throw PropertyError("'" + std::string(text) + "' is out of range for " + std::string(property));
  }
  return static_cast<int>(value);
}

}  // namespace platform::forms
