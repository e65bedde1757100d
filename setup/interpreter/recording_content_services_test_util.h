#pragma once
// Fakes of the services the file-content, XML, scheduled-task, restore
// point and Game Explorer statements call: each notes its calls as lines
// ("Begin Setup 0", "Save") and answers from plain fields.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/interpreter/game_explorer_services.h"
#include "setup/interpreter/permission_override.h"
#include "setup/interpreter/restore_points.h"
#include "setup/interpreter/task_scheduler.h"
#include "setup/interpreter/xml_file_services.h"

namespace setup {

// Reads and queries go into calls but edits into their own list, so the order between an edit and
// a read cannot be checked here.
class FakeXmlFiles : public XmlFileServices {
 public:
  std::vector<std::string> calls;
  std::vector<XmlEdit> edits;
  // Answers every ReadXmlSetting, whatever file, path or attribute is asked for.
  std::string setting;
  std::vector<XPathNodeTexts> nodes;

  std::string ReadXmlSetting(std::string_view file, std::string_view path,
                             std::string_view attribute) override {
    calls.push_back("Read " + std::string(file) + " " + std::string(path) + " " +
                    std::string(attribute));
    return setting;
  }
  std::vector<XPathNodeTexts> EvaluateXPathQuery(std::string_view file,
                                                 std::string_view query) override {
    calls.push_back("Query " + std::string(file) + " " + std::string(query));
    return nodes;
  }
  // Keeps the whole edit instead of a line, so a test can check its fields one by one.
  void EditXmlFile(const XmlEdit& edit) override { edits.push_back(edit); }
};

/// A scheduler that keeps its tasks as the lines of their saved fields.
class FakeTaskScheduler : public TaskSchedulerComponent {
 public:
  std::vector<std::string> calls;
  /// The saved tasks: name, then their fields one a line.
  std::map<std::string, std::vector<std::string>, platform::text::LessNoCase> tasks;
  bool activates = true;
  /// A call whose name is this throws.
  std::string failing;

  // A working copy of one task: changes stay in this object until Save, and dropping it without
  // Save leaves the stored task as it was.
  class Task : public ScheduledTask {
   public:
    Task(FakeTaskScheduler& owner, std::string name, std::vector<std::string> fields)
        : owner_(owner), name_(std::move(name)), fields_(std::move(fields)) {}
    void SetApplicationName(std::string_view v) override { set("Program", v); }
    void SetWorkingDirectory(std::string_view v) override { set("Folder", v); }
    void SetParameters(std::string_view v) override { set("Arguments", v); }
    // Gives back the number last set on this object, starting at 0. The "Flags" line among the
    // fields is text for the test and is not parsed again when a task is opened.
    std::uint32_t Flags() const override { return flags_; }
    void SetFlags(std::uint32_t flags) override {
      flags_ = flags;
      set("Flags", std::to_string(flags));
    }
    void ClearTriggers() override {
      // The space in the prefix ties the match to the lines AddTrigger writes, so other fields
      // stay.
      std::erase_if(fields_, [](const std::string& f) { return f.starts_with("Trigger "); });
    }
    void AddTrigger(const TaskTrigger& t) override {
      // Checked before the line is added, so a scripted failure leaves the fields unchanged.
      owner_.check("AddTrigger");
      // Numbers are not padded: a start at 9:05 is written "at=9:5".
      fields_.push_back(
          "Trigger type=" + std::to_string(t.type) + " begin=" + std::to_string(t.beginYear) + "-" +
          std::to_string(t.beginMonth) + "-" + std::to_string(t.beginDay) +
          " at=" + std::to_string(t.startHour) + ":" + std::to_string(t.startMinute) +
          " every=" + std::to_string(t.interval) + " days=" + std::to_string(t.daysOfWeek));
    }
    void SetAccountInformation(std::string_view account, std::string_view password) override {
      set("Account", std::string(account) + " / " + std::string(password));
    }
    void Save() override {
      // The check comes first, so a failing Save changes neither the stored tasks nor the call
      // list.
      owner_.check("Save");
      // The map ignores case, so saving under another spelling replaces the stored fields and
      // keeps the first spelling of the key.
      owner_.tasks[name_] = fields_;
      owner_.calls.push_back("Save " + name_);
    }

   private:
    void set(const std::string& key, std::string_view value) {
      // Removes the earlier line of this key, so a key appears once and moves to the end: Program,
      // Folder, then Program again leaves Folder before Program.
      std::erase_if(fields_, [&](const std::string& f) { return f.starts_with(key + " "); });
      fields_.push_back(key + " " + std::string(value));
    }
    FakeTaskScheduler& owner_;
    std::string name_;
    std::vector<std::string> fields_;
    std::uint32_t flags_ = 0;
  };

  bool Activate() override {
    calls.push_back("Activate");
    return activates;
  }
  void Refresh() override { calls.push_back("Refresh"); }
  std::string TargetComputer() const override { return computer_; }
  void SetTargetComputer(std::string_view computer) override {
    // Noted before the check, so a failing call still shows in the list while computer_ keeps its
    // old value.
    calls.push_back("Computer " + std::string(computer));
    check("SetTargetComputer");
    computer_ = computer;
  }
  bool TaskExists(std::string_view name) const override {
    return tasks.count(std::string(name)) > 0;
  }
  std::unique_ptr<ScheduledTask> OpenTask(std::string_view name) override {
    calls.push_back("Open " + std::string(name));
    // The fields are copied out of the map. The name must exist, as at() throws std::out_of_range
    // otherwise; TaskExists tells beforehand.
    return std::make_unique<Task>(*this, std::string(name), tasks.at(std::string(name)));
  }
  std::unique_ptr<ScheduledTask> CreateTask(std::string_view name) override {
    calls.push_back("Create " + std::string(name));
    // Starts with no fields, and TaskExists stays false for the name until Save stores it.
    return std::make_unique<Task>(*this, std::string(name), std::vector<std::string>{});
  }
  void DeleteTask(std::string_view name) override {
    calls.push_back("Delete " + std::string(name));
    // erase returns the number of entries removed, so 0 means the name was unknown and becomes the
    // scheduler's own error type.
    if (!tasks.erase(std::string(name))) throw TaskSchedulerError("no such task");
  }
  void Release() override { calls.push_back("Release"); }
  void check(const std::string& call) {
    // An empty `failing` matches no call. The names that can be made to fail are AddTrigger, Save
    // and SetTargetComputer.
    if (call == failing) throw TaskSchedulerError(call + " failed");
  }

 private:
  std::string computer_ = "\\\\";
};

class FakePermissions : public PermissionOverride {
 public:
  struct Saved : SavedSecurity {
    explicit Saved(std::string p) : path(std::move(p)) {}
    std::string path;
  };
  std::vector<std::string> calls;
  /// Saves anything only when on (NATIVE_OVERRIDE_PERMISSIONS).
  bool on = false;
  std::unique_ptr<SavedSecurity> SavePermissions(std::string_view path, bool) override {
    // When off, the caller gets a null pointer and no line is noted.
    if (!on) return nullptr;
    calls.push_back("Save " + std::string(path));
    return std::make_unique<Saved>(std::string(path));
  }
  // `saved` must come from this fake's SavePermissions, because it is cast to Saved without a
  // check.
  bool RestorePermissions(const SavedSecurity& saved, std::string_view newPath) override {
    calls.push_back("Restore " + static_cast<const Saved&>(saved).path + newPath.data());
    return true;
  }
};

class FakeRestorePoints : public RestorePoints {
 public:
  std::vector<std::string> calls;
  std::uint32_t sequence = 7;
  // Doubles as the failure switch: any text here makes BeginRestorePoint answer kNoRestorePoint,
  // and RestoreStatusKeyword gives the same text as the reason.
  std::string keyword;
  std::uint32_t BeginRestorePoint(std::string_view description, std::uint32_t type) override {
    calls.push_back("Begin " + std::string(description) + " " + std::to_string(type));
    return keyword.empty() ? sequence : kNoRestorePoint;
  }
  // The parameter hides the field of the same name, so the line shows the number the caller passed
  // and not the preset one.
  bool EndRestorePoint(std::uint32_t sequence, bool cancelled) override {
    calls.push_back("End " + std::to_string(sequence) + (cancelled ? " cancelled" : ""));
    return true;
  }
  std::uint32_t RemoveRestorePoint(std::uint32_t sequence) override {
    calls.push_back("Remove " + std::to_string(sequence));
    return 0;
  }
  std::string RestoreStatusKeyword() override { return keyword; }
};

class FakeGameExplorer : public GameExplorerServices {
 public:
  std::vector<std::string> calls;
  bool PrepareGameUXHelper(std::string_view folder) override {
    // Only the first call notes a line and answers true; later calls answer false, as prepared_ is
    // never reset.
    bool now = !prepared_;
    prepared_ = true;
    if (now) calls.push_back("Write library into " + std::string(folder));
    return now;
  }
  std::int32_t InstallGameUX(std::string_view definition, std::string_view folder,
                             std::uint32_t scope) override {
    calls.push_back("Install " + std::string(definition) + " " + std::string(folder) + " " +
                    std::to_string(scope));
    return 0;
  }
  std::int32_t UninstallGameUX(std::string_view definition) override {
    calls.push_back("Uninstall " + std::string(definition));
    return 0;
  }

 private:
  bool prepared_ = false;
};

}  // namespace setup
