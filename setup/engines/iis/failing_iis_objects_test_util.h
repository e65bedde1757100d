#pragma once
// Test helper: IIS objects that forward to real ones, note each call ("Get
// MimeMap", "Create IIsWebServer 2", "Pause"...) and fail the calls a test
// names, as the automation calls of a real IIS can fail.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/iis/iis_objects.h"

namespace setup {

class FailingIisObjects : public IisObjects {
 public:
  explicit FailingIisObjects(IisObjects& real) : real_(real) {}

  /// The calls that fail: a noted call equal to an entry, or starting with
  /// it and a blank ("SetInfo" fails every SetInfo).
  std::set<std::string> failing;
  std::vector<std::string> calls;

  IisObject webService(std::string_view server) override {
    check("WebService " + std::string(server));
    return real_.webService(server);
  }
  IisObject getObject(const IisObject& parent, std::string_view className,
                      std::string_view name) override {
    check("GetObject " + std::string(className) + " " + std::string(name));
    return real_.getObject(parent, className, name);
  }
  IisObject create(const IisObject& parent, std::string_view className,
                   std::string_view name) override {
    check("Create " + std::string(className) + " " + std::string(name));
    return real_.create(parent, className, name);
  }
  void deleteObject(const IisObject& parent, std::string_view className,
                    std::string_view name) override {
    check("Delete " + std::string(className) + " " + std::string(name));
    real_.deleteObject(parent, className, name);
  }
  std::vector<IisObject> children(const IisObject& parent) override {
    check("Children " + parent.path);
    return real_.children(parent);
  }
  IisValue get(const IisObject& object, std::string_view property) override {
    check("Get " + std::string(property));
    return real_.get(object, property);
  }
  void put(IisObject& object, std::string_view property, IisValue value) override {
    check("Put " + std::string(property));
    real_.put(object, property, std::move(value));
  }
  void setInfo(IisObject& object) override {
    check("SetInfo " + object.path);
    real_.setInfo(object);
  }
  void control(const IisObject& site, SiteControl operation) override {
    static constexpr const char* kNames[] = {"Start", "Stop", "Pause", "Continue"};
    check(kNames[static_cast<int>(operation)]);
    real_.control(site, operation);
  }
  std::int32_t status(const IisObject& site) override {
    check("Status");
    return real_.status(site);
  }

  /// The calls noted that start with `prefix`.
  std::vector<std::string> callsOf(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
  }

 private:
  void check(std::string call) {
    calls.push_back(call);
    for (const std::string& name : failing) {
      if (call == name || call.compare(0, name.size() + 1, name + " ") == 0)
        throw IisObjectError("injected failure: " + call);
    }
  }

  IisObjects& real_;
};

}  // namespace setup
