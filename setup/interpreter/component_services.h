#pragma once
// What the interpreter and the component statements ask of the component
// table and its state file. Main thread only.

#include <cstdint>
#include <string_view>

namespace setup {

class ComponentServices {
 public:
  virtual ~ComponentServices() = default;

  /// `ClearComponents`: empties the component table (the sizes stay).
  virtual void ClearComponents() = 0;
  /// `DefineComponent`: defines (or redefines) a component.
  virtual void DefineComponent(std::string_view name, std::string_view description,
                               bool initialState) = 0;
  /// `LoadComponentState`: reads a component state file; `merge` takes only
  /// the states of the components the table defines (a feature-selection
  /// file), `skipSizes` leaves the sizes out.
  virtual void LoadComponentState(std::string_view file, bool merge, bool skipSizes) = 0;
  /// The sum of `GetComponentSize` over the components that are selected
  /// and not deleted.
  virtual std::uint64_t SelectedComponentsSize() = 0;
  /// `SaveComponentState`: writes the component state file, in full or
  /// only its tail (see the engines); `noCacheLine` leaves the data
  /// folder's line empty (a feature-selection file).
  virtual void SaveComponentState(std::string_view file, bool noCacheLine, bool full) = 0;

  /// `IndexOfComponent`: the component's index, or -1.
  virtual int IndexOfComponent(std::string_view name) = 0;
  /// `SetComponentState`: an unknown name is ignored.
  virtual void SetComponentState(std::string_view name, bool selected) = 0;
  /// `GetComponentState`: defined, not deleted and selected.
  virtual bool GetComponentState(std::string_view name) = 0;
  /// `GetComponentSize`: bytes; 0 for a name without a size.
  virtual std::int64_t GetComponentSize(std::string_view name) = 0;
  /// `GetSpaceRequired`: the selected sizes less what is installed already
  /// (negative in a maintenance run that removes more than it adds).
  virtual std::int64_t GetSpaceRequired() = 0;
};

}  // namespace setup
