#pragma once
// Software identification tags (ISO/IEC 19770-2:2008) of the installed
// product, for asset management tools: one `.swidtag` file in the target
// folder and one in a folder of the shared application data named after the
// registration identifier, the build constant "SWID". A script built
// without that constant leaves no tag.

#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class FolderLevelsLeft;
class ScriptVariables;
class SystemQueries;
class TextList;

/// The values a tag file holds, as the script holds them (8-bit text).
struct SwidTagValues {
  std::string title;
  std::string version;
  std::string company;
  std::string regid;
  bool entitlementRequired = false;
};

/// The tag file's text: 30 lines in UTF-8 (no byte-order mark), each ended
/// by CR LF, the values written as XML character data.
std::string swidTagText(const SwidTagValues& values);

enum class SwidFolder { Target, Common };

class SwidTags {
 public:
  SwidTags(ScriptVariables& variables, const TextList& buildConstants,
           platform::winpath::FileSystem& files, SystemQueries& queries);

  /// The regid, empty when the script defines none.
  std::string GetSwidRegId() const;
  /// The folder with its trailing "\", made with its missing parents;
  /// empty when it does not exist afterwards.
  std::string GetSwidTagFolder(SwidFolder which);
  /// A regid and both folders (asking for them makes them).
  bool SwidTagsEnabled();
  /// Creates `path` anew. Throws when it cannot be written.
  void WriteSwidTagFile(const std::string& path);
  /// Into the target folder, then into the common folder. Throws when a
  /// file cannot be written, or for a title that is no plain file name.
  void WriteSwidTags();
  /// The two files WriteSwidTags writes (none without a regid or with a
  /// title that is no plain file name); no folder is made for it.
  std::vector<std::string> SwidTagFiles();
  /// Both files, then the common folder (the regid's own) when empty, then
  /// the levels the uninstall's replay left (see FolderLevelsLeft); failures
  /// are ignored. No folder is made for it, and the target folder goes only
  /// as such a level: one that was there before the install stays.
  void DeleteSwidTags();
  /// The levels an uninstall's replay left because the tag was still there.
  void setLevelsLeft(FolderLevelsLeft* left) { levelsLeft_ = left; }

 private:
  std::string tagFileName() const;
  /// The folder's path with its trailing "\" as GetSwidTagFolder names it,
  /// made or not; "" when there is none.
  std::string tagFolderPath(SwidFolder which);

  ScriptVariables& variables_;
  const TextList& buildConstants_;
  platform::winpath::FileSystem& files_;
  SystemQueries& queries_;
  FolderLevelsLeft* levelsLeft_ = nullptr;
};

}  // namespace setup
