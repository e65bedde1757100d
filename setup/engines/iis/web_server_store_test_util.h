#pragma once
// Test helper: what the IIS configuration of a store file holds.

#include <string>

#include "setup/engines/iis/web_server_store.h"

namespace setup {

/// A property of an object ("" the web service; else its path below it,
/// "2/Root/shop"), read as the store reads it (inherited values included):
/// the items of a list joined by ";", "?" when there is no such object or
/// property.
inline std::string storedIisValue(const std::string& storeFile, const std::string& object,
                                  const std::string& property) {
  WebServerStore store(storeFile, {});
  try {
    IisObject web = store.webService("localhost");
    IisValue items = store.get(object.empty() ? web : store.getObject(web, "", object), property);
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ";") + item;
    return text;
  } catch (const IisObjectError&) {
    return "?";
  }
}

}  // namespace setup
