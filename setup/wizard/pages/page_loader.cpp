/*
 * Walks a parsed component tree depth first and turns it into controls on a page host. A Loader
 * lives for one call: it applies the root to the host, then creates or finds each component, sets
 * its properties and goes on to its children. Every property passes through one function, which
 * sends it either to event binding or to assignment as text. Content that does not fit ends as a
 * trace line, and the walk continues with the next item.
 */
#include "setup/wizard/pages/page_loader.h"

#include <algorithm>
#include <map>

#include "platform/text/casefold.h"

namespace setup::wizard {

using platform::forms::ClassInfo;
using platform::forms::EventHandler;
using platform::forms::PropertyError;
using platform::forms::PropertyInfo;
using platform::forms::PropertyKind;

namespace {

// Decides only whether an extra trace line is written; the value is assigned either way.
bool isTreeNodeData(const std::string& property) {
  return platform::text::equalsNoCaseAscii(property, "Items.Data") ||
         platform::text::equalsNoCaseAscii(property, "Items.NodeData");
}

/// Whether a value of this type can stand for a property of this kind.
bool fits(const StreamValue& value, PropertyKind kind) {
  switch (value.type) {
    case ValueType::Collection:
      return false;
    case ValueType::List:
      // A list whose text form is just "(List)" has no lines to assign, so it is refused even for
      // a Strings property.
      return kind == PropertyKind::Strings && streamValueText(value) != "(List)";
    case ValueType::Binary:
      return kind == PropertyKind::Binary;
    default:
      // Only the binary mismatch is caught here. Finer ones, such as 'wide' for an integer, pass
      // and are refused later by setPropertyText.
      return kind != PropertyKind::Binary;
  }
}

class Loader {
 public:
  // Host and context are kept as references, so both must outlive the loader.
  Loader(PageForm& host, const PageLoadContext& context) : host_(host), context_(context) {}

  // Creates no control: the root's own name and class are not looked at. Its children get a null
  // container, which stands for the page itself.
  void root(const StreamComponent& root) {
    applyProperties(host_, root);
    for (const StreamComponent& child : root.children) component(child, nullptr);
  }

 private:
  void trace(const std::string& line) const {
    if (context_.trace) context_.trace(line);
  }

  void applyProperties(Control& target, const StreamComponent& source) {
    for (const StreamProperty& p : source.properties) apply(target, p);
  }

  void apply(Control& target, const StreamProperty& p) {
    const ClassInfo* info = platform::forms::classOf(target);
    std::string where = target.name().empty() ? p.name : target.name() + "." + p.name;
    // Events are looked up before properties, so a name published as both is taken as an event.
    // Without class information neither lookup runs, and the property is traced as unknown.
    if (info && info->findEvent(p.name)) {
      bindMethod(target, p, where);
      return;
    }
    const PropertyInfo* property = info ? info->findProperty(p.name) : nullptr;
    if (!property) {
      trace("page file: " + where + ": no such property, skipped");
      return;
    }
    if (!fits(p.value, property->kind)) {
      trace("page file: " + where + ": a value of type " + valueTypeName(p.value.type) +
            " does not fit the property, skipped");
      return;
    }
    if (isTreeNodeData(p.name)) {
      trace("page file: " + where + ": tree-view node data kept as written; no nodes built from it");
    }
    // Only PropertyError is turned into a trace line; any other exception leaves the loader and
    // ends the load.
    try {
      platform::forms::setPropertyText(target, p.name, streamValueText(p.value));
    } catch (const PropertyError& e) {
      trace("page file: " + where + ": " + e.what() + ", skipped");
    }
  }

  void bindMethod(Control& target, const StreamProperty& p, const std::string& where) {
    // Nil and Null bind an empty handler, which lets an inherited component drop the handler it
    // had.
    if (p.value.type == ValueType::Nil || p.value.type == ValueType::Null) {
      platform::forms::bindEvent(target, p.name, nullptr);
      return;
    }
    if (p.value.type != ValueType::Ident && !p.value.isString()) {
      trace("page file: " + where + ": an event needs a method name, skipped");
      return;
    }
    // Without a resolver the handler stays empty and is reported just like an unknown method name.
    EventHandler handler = context_.methods ? context_.methods(p.value.text) : nullptr;
    if (!handler) {
      trace("page file: " + where + ": no published method " + p.value.text + ", skipped");
      return;
    }
    platform::forms::bindEvent(target, p.name, std::move(handler));
  }

  /// The class name without its leading "T" and the first number from
  /// `first` that makes a name the host does not use.
  /// The search goes on where the last one for the same stem stopped: names
  /// are only added while a page loads, so a page of many unnamed controls
  /// is not searched over and over.
  std::string freeName(const std::string& className, int first) {
    std::string stem = className;
    if (!stem.empty() && (stem[0] == 'T' || stem[0] == 't')) stem.erase(0, 1);
    if (stem.empty()) stem = "Component";
    // The key includes `first` because unnamed controls count from 1 and renamed ones from 2; a
    // shared position would make one search skip numbers free for the other. A new entry is 0, so
    // the search then starts at `first`. If Button2 was just given out, the next renamed button
    // starts at 3.
    int& next = nextFree_[platform::text::upper(stem) + "/" + std::to_string(first)];
    for (int n = std::max(first, next);; ++n) {
      std::string candidate = stem + std::to_string(n);
      // The host is asked even for numbers past the last one given out, since the page file may
      // itself name a control Button3.
      if (!host_.find(candidate)) {
        next = n + 1;
        return candidate;
      }
    }
  }

  void skipped(const StreamComponent& c, const std::string& why) {
    trace("page file: component " + (c.name.empty() ? "(unnamed)" : c.name) + " of class " +
          c.className + ": " + why);
  }

  void component(const StreamComponent& c, Control* container) {
    // An existing control is updated in place: its container stays as it is, and the class named
    // in the file is not compared with its own. If there is none, the code falls through to the
    // creation below.
    if (c.flags & kInherited) {
      Control* existing = c.name.empty() ? nullptr : host_.find(c.name);
      if (existing) {
        applyProperties(*existing, c);
        for (const StreamComponent& child : c.children) component(child, existing);
        return;
      }
      skipped(c, "inherited, but the page has no such component; created as a new one");
    }
    const ClassInfo* info = context_.registry.find(c.className);
    const platform::forms::ControlFactory* make = info ? info->findFactory() : nullptr;
    // Returning here leaves the children unvisited, so they are lost with their parent. A
    // registered class without a factory ends here too.
    if (!make) {
      skipped(c, "class not registered; skipped with everything in it");
      return;
    }
    std::string name = c.name;
    if (name.empty()) {
      name = freeName(info->name(), 1);
    } else if (host_.find(name)) {
      // Keeps the old name for the trace, as `name` is overwritten next.
      std::string taken = name;
      name = freeName(info->name(), 2);
      trace("page file: the name " + taken + " is taken on the page; the " + info->name() +
            " is loaded as " + name);
    }
    Control& made = (*make)(host_, name);
    // The class is attached before any property is applied, because apply finds properties and
    // events through the control's class. The cast throws std::bad_cast if a factory makes a
    // control that is not Published.
    dynamic_cast<platform::forms::Published&>(made).setPublishedClass(info);
    made.setContainer(container);
    applyProperties(made, c);
    for (const StreamComponent& child : c.children) component(child, &made);
  }

  PageForm& host_;
  const PageLoadContext& context_;
  std::map<std::string, int> nextFree_;
};

}  // namespace

void loadPageTree(PageForm& host, const StreamComponent& root, const PageLoadContext& context) {
  Loader(host, context).root(root);
}

}  // namespace setup::wizard
