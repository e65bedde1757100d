#pragma once
// Classes by name for forms that are built from a stored description rather
// than from code: a registry of component classes (their base-class chain,
// their published properties with defaults, their events), so that a loader
// can create a control from a class name, set its properties from text, read
// any published property back as text (also one the description did not
// store: it reads as the class's default), and bind its events to handlers
// that are found by method name.
//
// A class is described once, at start-up; a control made from it carries a
// Published part (mix it into the control class) that knows its class and
// keeps the values of the properties that no field of the control holds.
// Everything here runs on the loop's thread.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"

namespace platform::forms {

class ClassInfo;

/// A property value that does not fit the property (a letter in a number,
/// an unknown identifier); the message says which and why.
class PropertyError : public std::runtime_error {
 public:
  explicit PropertyError(const std::string& message) : std::runtime_error(message) {}
};

/// What an event passes besides its sender: the mouse button and position,
/// the shift state, a key code the handler may change, and a flag the
/// handler may clear to refuse (closing, resizing). Unused fields stay at
/// their defaults.
struct EventArgs {
  int button = 0;
  int shift = 0;
  int x = 0;
  int y = 0;
  int* key = nullptr;
  bool* allow = nullptr;
};

/// A handler bound by method name: the sender and the event's arguments.
using EventHandler = std::function<void(Control& sender, EventArgs& args)>;

/// The published methods a loader binds events to, found by name (ignoring
/// case); an empty handler when there is none.
using MethodResolver = std::function<EventHandler(std::string_view methodName)>;

/// The kinds of text a property takes, for the defaults and for checking.
enum class PropertyKind {
  Integer,     // decimal, 32-bit signed
  Boolean,     // "True" / "False"
  Text,        // any bytes
  Identifier,  // an enumeration value or colour name; free text kept as written
  Set,         // "[a,b]"
  Strings,     // lines joined with CR LF
  Number,      // a floating-point number in decimal
  Binary,      // raw bytes (pictures, glyphs)
};

/// One published property. Dotted names name a part of a class property
/// ("Font.Name", "Items.Strings"). A property with no getter and setter
/// keeps its value in the control's Published part, starting at
/// `defaultText`.
struct PropertyInfo {
  std::string name;
  PropertyKind kind = PropertyKind::Text;
  std::string defaultText;
  std::function<std::string(const Control&)> get;
  /// Sets from text; throws PropertyError for a value the property refuses.
  std::function<void(Control&, const std::string&)> set;
  bool stored() const { return !get; }
};

/// One event slot: `bind` puts a handler into the control (an empty
/// handler clears the slot).
struct EventInfo {
  std::string name;
  std::function<void(Control&, EventHandler)> bind;
};

/// Makes a control of the class on `form`, named `name`.
using ControlFactory = std::function<Control&(class Form& form, const std::string& name)>;

class ClassInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* parent) : name_(std::move(name)), parent_(parent) {}

  const std::string& name() const { return name_; }
  const ClassInfo* parent() const { return parent_; }
  /// This class or one of its ancestors is `className` (ignoring case).
  bool inheritsFrom(std::string_view className) const;

  /// Adds a property or replaces an inherited one of the same name.
  ClassInfo& property(PropertyInfo info);
  /// A property kept in the Published part, with its default.
  ClassInfo& stored(std::string name, PropertyKind kind, std::string defaultText = {});
  ClassInfo& event(std::string name, std::function<void(Control&, EventHandler)> bind);
  ClassInfo& factory(ControlFactory make);

  /// By name ignoring case, this class first, then up the chain.
  const PropertyInfo* findProperty(std::string_view name) const;
  const EventInfo* findEvent(std::string_view name) const;
  /// Every property, the ancestors' first, each name once (the nearest
  /// class's definition wins), in the order defined.
  std::vector<const PropertyInfo*> properties() const;
  /// The class's own factory, else the nearest ancestor's; null for none.
  const ControlFactory* findFactory() const;

 private:
  std::string name_;
  const ClassInfo* parent_;
  std::vector<PropertyInfo> properties_;
  std::vector<EventInfo> events_;
  ControlFactory factory_;
};

/// The part of a control that a registered class gives it: its class, and
/// the values of its stored properties.
class Published {
 public:
  virtual ~Published() = default;
  const ClassInfo* publishedClass() const { return class_; }
  void setPublishedClass(const ClassInfo* info) { class_ = info; }
  /// The value of a stored property, or null when never set.
  const std::string* storedValue(std::string_view name) const;
  void setStoredValue(std::string_view name, std::string value);

 private:
  const ClassInfo* class_ = nullptr;
  std::map<std::string, std::string> values_;  // folded name -> value
};

/// The registered classes of one program, by name ignoring case.
class ClassRegistry {
 public:
  /// Defines a class; std::invalid_argument when the name is taken or the
  /// parent is unknown. The reference stays valid as long as the registry.
  ClassInfo& define(std::string name, std::string_view parentName = {});
  const ClassInfo* find(std::string_view name) const;
  /// Names in the order registered.
  const std::vector<std::string>& names() const { return order_; }

 private:
  std::map<std::string, std::unique_ptr<ClassInfo>> classes_;  // folded name
  std::vector<std::string> order_;
};

/// The class of a control made from the registry, or null.
const ClassInfo* classOf(const Control& control);

/// The control's class has a published property of that name.
bool hasProperty(const Control& control, std::string_view name);
/// A published property of the control as text: its current value, the
/// default for a stored property never set; "" when there is no such
/// property.
std::string propertyText(const Control& control, std::string_view name);
/// Sets a published property from text. False when the control has no
/// such property; PropertyError when the property refuses the value.
bool setPropertyText(Control& control, std::string_view name, const std::string& value);
/// Binds a handler to the control's event of that name (an empty handler
/// clears it). False when the control has no such event.
bool bindEvent(Control& control, std::string_view eventName, EventHandler handler);

// Conversions shared by the property definitions.

/// "True"/"False" (any case) to bool; PropertyError otherwise.
bool parseBooleanText(std::string_view text, std::string_view property);
std::string booleanText(bool value);
/// Decimal 32-bit integer (optional sign, "$" hex as the class library
/// writes it); PropertyError otherwise.
int parseIntegerText(std::string_view text, std::string_view property);

}  // namespace platform::forms
