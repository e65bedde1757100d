/*
 * Passes the component calls of the interpreter on to two objects it refers to: the table for
 * names, states and sizes, and the state file for loading and saving. It keeps no data and checks
 * nothing itself, so errors thrown by either object reach the caller unchanged. What a load brings
 * in is seen by later table calls only when both objects work on the same ScriptEngineGlobals.
 */
#pragma once
// The component table and its state file as the interpreter and the
// component statements reach them (ComponentServices). Main thread only.

#include "setup/engines/cache/component_state_file.h"
#include "setup/engines/cache/component_table.h"
#include "setup/interpreter/component_services.h"

namespace setup {

class ComponentStore : public ComponentServices {
 public:
  /// Both must outlive the store.
  ComponentStore(ComponentTable& table, ComponentStateFile& file) : table_(table), file_(file) {}

  void ClearComponents() override { table_.ClearComponents(); }
  void DefineComponent(std::string_view name, std::string_view description,
                       bool initialState) override {
    table_.DefineComponent(name, description, initialState);
  }
  void LoadComponentState(std::string_view file, bool merge, bool skipSizes) override {
    file_.LoadComponentState(file, merge, skipSizes);
  }
  // The installed size is not taken off here; GetSpaceRequired does that.
  std::uint64_t SelectedComponentsSize() override {
    return static_cast<std::uint64_t>(table_.SelectedSize());
  }
  // `noCacheLine` is the `selections` of ComponentStateFile: true leaves the data folder's line
  // empty.
  void SaveComponentState(std::string_view file, bool noCacheLine, bool full) override {
    file_.SaveComponentState(file, noCacheLine, full);
  }
  int IndexOfComponent(std::string_view name) override { return table_.IndexOfComponent(name); }
  void SetComponentState(std::string_view name, bool selected) override {
    table_.SetComponentState(name, selected);
  }
  bool GetComponentState(std::string_view name) override { return table_.GetComponentState(name); }
  std::int64_t GetComponentSize(std::string_view name) override {
    return table_.GetComponentSize(name);
  }
  std::int64_t GetSpaceRequired() override { return table_.GetSpaceRequired(); }

 private:
  ComponentTable& table_;
  ComponentStateFile& file_;
};

}  // namespace setup
