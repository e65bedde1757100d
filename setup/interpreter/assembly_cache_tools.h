#pragma once
// What "Remove Assemblies" asks of the .NET assembly-cache tools: the tools
// setup carries, written out, and a run of one tool per assembly the
// Windows Installer package lists. setup/engines implements it; tests use a
// fake. Main thread only.

#include <string>
#include <string_view>

namespace setup {

class AssemblyCacheTools {
 public:
  virtual ~AssemblyCacheTools() = default;

  /// `WriteGacToolV4`: writes the newer framework's assembly-cache tool
  /// into the support folder; its full path ("" when setup carries none).
  /// Throws when a file cannot be written.
  virtual std::string WriteGacToolV4() = 0;
  /// `WriteGacTool`: the same for the older framework's tool.
  virtual std::string WriteGacTool() = 0;
  /// `RemoveAssembliesWithGacTool`: runs `tool` hidden, in its folder and
  /// waiting, once per assembly of the package with "/u NAME,Version=V";
  /// the exit code of the last run, 0 when none ran.
  virtual int RemoveAssembliesWithGacTool(std::string_view package, std::string_view tool) = 0;
};

}  // namespace setup
