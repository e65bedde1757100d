#pragma once
// What the interpreter and the component statements ask of the component
// table and its state file. Main thread only.

#include <cstdint>
#include <string_view>

namespace setup {

class ComponentServices {
 public:
  virtual ~ComponentServices() = default;

  /// `ClearComponents`: empties the component table.
  virtual void ClearComponents() = 0;
  /// `DefineComponent`: defines (or redefines) a component.
  virtual void DefineComponent(std::string_view name, std::string_view description,
                               bool initialState) = 0;
  /// `LoadComponentState`: reads a component state file (not merged, with
  /// its sizes).
  virtual void LoadComponentState(std::string_view file) = 0;
  /// The sum of `GetComponentSize` over the components that are selected
  /// and not deleted.
  virtual std::uint64_t SelectedComponentsSize() = 0;
  /// `SaveComponentState`: writes the component state file, in full or
  /// only its tail (see the engines).
  virtual void SaveComponentState(std::string_view file, bool noCacheLine, bool full) = 0;
};

}  // namespace setup
