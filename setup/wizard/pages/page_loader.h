#pragma once
// Puts a page file's component tree onto a page host: the root's properties
// apply to the host, every other component is created on the host from its
// registered class, its properties are set as text and its events are bound
// to the host's published methods by name.
//
// Nothing a page file holds stops the load once its format is sound; each
// of these is skipped and traced instead, and the load goes on:
// - a property or event the class does not publish, a value the property
//   refuses, an event naming a method the host does not publish;
// - a component of a class that is not registered, with everything nested
//   in it;
// - an inherited component that the host does not have: it is created as a
//   new one.
// A component whose name the host already uses gets its class name without
// the leading "T" and the first free number from 2 (a second "Designer"
// button becomes Button2); a component without a name gets the first free
// number from 1. Tree-view node data is kept as the designer wrote it, and
// no nodes are built from it.

#include <functional>
#include <string>

#include "platform/forms/class_registry.h"
#include "setup/wizard/pages/page_classes.h"
#include "setup/wizard/pages/page_stream.h"

namespace setup::wizard {

/// Where the loader says what it skipped: one line per fault.
using TraceSink = std::function<void(const std::string& line)>;

struct PageLoadContext {
  const ClassRegistry& registry;
  platform::forms::MethodResolver methods;
  TraceSink trace;
};

/// Loads `root` onto `host`. Format faults were found by the reader; this
/// raises nothing for the content of the tree.
void loadPageTree(PageForm& host, const StreamComponent& root, const PageLoadContext& context);

}  // namespace setup::wizard
