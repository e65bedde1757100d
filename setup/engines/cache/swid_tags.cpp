/*
 * Builds the XML text of a software identification tag from script variables and build constants,
 * and writes, lists and deletes its two copies. Writing goes through GetSwidTagFolder, which makes
 * the folders; listing and deleting use tagFolderPath, which only works out the names. The regid
 * and the title become parts of paths, so both are checked before a file is touched. Nothing is
 * remembered between calls: a removal finds the files only if TARGETDIR, TITLE and the regid are
 * what they were at the writing.
 */
#include "setup/engines/cache/swid_tags.h"

#include <stdexcept>

#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/cache/cache_location.h"
#include "setup/engines/native/native_replay.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/interpreter/system_queries.h"
#include "setup/script/text_list.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kRegIdConstant = "SWID";
constexpr std::string_view kEntitlementConstant = "SWID_ENTITLEMENT";
constexpr std::string_view kTagExtension = ".swidtag";

// Escapes the 8-bit text first and converts the result to UTF-8. Quotes stay as they are, which
// XML allows in element content; a value put into an attribute would need them escaped too.
std::string xmlCharacterData(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return platform::text::toUtf8(out);
}

}  // namespace

std::string swidTagText(const SwidTagValues& values) {
  std::string title = xmlCharacterData(values.title);
  std::string company = xmlCharacterData(values.company);
  std::string regid = xmlCharacterData(values.regid);
  // A working copy, since each call of nextVersionFieldOrZero below takes the front field off its
  // argument. The product_version name still shows the whole text from values.version.
  std::string version = values.version;
  // A field that is no number counts as 0: a tag is no reason to fail an
  // installation.
  std::string fields[4];
  // "2.5" gives 2, 5, 0 and 0, as a used-up text also counts as 0. Fields after the fourth are not
  // put into the numeric part.
  for (std::string& field : fields) field = std::to_string(nextVersionFieldOrZero(version));
  const std::string lines[] = {
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
      R"(<swid:software_identification_tag xmlns:ds="http://www.w3.org/2000/09/xmldsig#" )"
      R"(xmlns:swid="http://standards.iso.org/iso/19770/-2/2008/schema.xsd" )"
      R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
      R"(xsi:schemaLocation="http://standards.iso.org/iso/19770/-2/2008/schema.xsd )"
      R"(software_identification_tag.xsd">)",
      std::string("  <swid:entitlement_required_indicator>") +
          (values.entitlementRequired ? "true" : "false") +
          "</swid:entitlement_required_indicator>",
      "  <swid:product_title>" + title + "</swid:product_title>",
      "  <swid:product_version>",
      "    <swid:name>" + xmlCharacterData(values.version) + "</swid:name>",
      "    <swid:numeric>",
      "      <swid:major>" + fields[0] + "</swid:major>",
      "      <swid:minor>" + fields[1] + "</swid:minor>",
      "      <swid:build>" + fields[2] + "</swid:build>",
      "      <swid:review>" + fields[3] + "</swid:review>",
      "    </swid:numeric>",
      "  </swid:product_version>",
      "  <swid:software_creator>",
      "    <swid:name>" + company + "</swid:name>",
      "    <swid:regid>" + regid + "</swid:regid>",
      "  </swid:software_creator>",
      "  <swid:software_licensor>",
      "    <swid:name>" + company + "</swid:name>",
      "    <swid:regid>" + regid + "</swid:regid>",
      "  </swid:software_licensor>",
      "  <swid:software_id>",
      "    <swid:unique_id>" + title + "</swid:unique_id>",
      "    <swid:tag_creator_regid>" + regid + "</swid:tag_creator_regid>",
      "  </swid:software_id>",
      "  <swid:tag_creator>",
      "    <swid:name>" + company + "</swid:name>",
      "    <swid:regid>" + regid + "</swid:regid>",
      "  </swid:tag_creator>",
      "</swid:software_identification_tag>",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

/// A regid that could leave the shared folder names no folder of ours.
bool namesAFolderOfOurs(const std::string& regid) {
  // A separator or colon would lead the common path elsewhere. "." and ".." have neither, but
  // would name the shared folder itself or its parent, which DeleteSwidTags would then try to
  // remove.
  return !regid.empty() && regid.find_first_of("\\/:") == std::string::npos && regid != "." &&
         regid != "..";
}

}  // namespace

// Only references are kept, so all four objects must outlive this one. Variables and constants are
// read again at each call, so a change made after construction counts.
SwidTags::SwidTags(ScriptVariables& variables, const TextList& buildConstants,
                   platform::winpath::FileSystem& files, SystemQueries& queries)
    : variables_(variables), buildConstants_(buildConstants), files_(files), queries_(queries) {}

std::string SwidTags::GetSwidRegId() const {
  return GetBuildConstant(buildConstants_, kRegIdConstant);
}

// With the regid "regid.acme" the common path is the shared application data folder plus
// "regid.acme\". The regid is joined unchecked: an empty one would give the shared folder itself,
// so the methods that write, list or delete the tags test it beforehand.
std::string SwidTags::tagFolderPath(SwidFolder which) {
  if (which == SwidFolder::Target) {
    std::string target = variables_.NormalizePath(variables_.GetVariable("TARGETDIR"));
    return target.empty() ? std::string() : AddBackslash(target);
  }
  std::string common = queries_.GetSpecialFolder(kCsidlCommonAppData);
  return common.empty() ? std::string() : AddBackslash(common) + GetSwidRegId() + "\\";
}

std::string SwidTags::GetSwidTagFolder(SwidFolder which) {
  std::string folder = tagFolderPath(which);
  if (folder.empty()) return {};
  try {
    files_.createFolders(RemoveBackslash(folder));
  } catch (const std::exception&) {
    return {};
  }
  // The result is looked up and not taken for granted: if something other than a folder holds that
  // name, the answer is "".
  auto info = files_.fileInfo(RemoveBackslash(folder));
  return info && info->isDirectory() ? folder : std::string();
}

bool SwidTags::SwidTagsEnabled() {
  // This test has to come first, because asking for a folder creates it. For the same reason the
  // common folder is not made when the target folder cannot be had.
  if (!namesAFolderOfOurs(GetSwidRegId())) return false;
  return !GetSwidTagFolder(SwidFolder::Target).empty() &&
         !GetSwidTagFolder(SwidFolder::Common).empty();
}

// Joins regid and title unchecked, "regid.acme" and "Demo" giving "regid.acme_Demo.swidtag"; the
// callers test both parts before they use the name.
std::string SwidTags::tagFileName() const {
  return GetSwidRegId() + "_" + variables_.GetVariable("TITLE") + std::string(kTagExtension);
}

void SwidTags::WriteSwidTagFile(const std::string& path) {
  // The order must follow the members of SwidTagValues. The first four are all strings, so a
  // swapped pair would still compile.
  SwidTagValues values{variables_.ExpandVariables("$TITLE$"),
                       variables_.ExpandVariables("$VERSION$"),
                       variables_.ExpandVariables("$COMPANY$"), GetSwidRegId(),
                       GetBuildConstantBool(buildConstants_, kEntitlementConstant)};
  files_.writeFile(path, swidTagText(values));
}

void SwidTags::WriteSwidTags() {
  // Without a regid even an unusable title is no error. With one, a bad title throws, while a
  // regid that fails namesAFolderOfOurs ends quietly at SwidTagsEnabled.
  if (GetSwidRegId().empty()) return;
  std::string title = variables_.GetVariable("TITLE");
  if (title.find_first_of("\\/:") != std::string::npos)
    throw std::runtime_error("the identification tag of \"" + title +
                             "\" cannot be written: the title is no file name");
  // It takes both folders: when either is not to be had, neither tag is written.
  if (!SwidTagsEnabled()) return;
  std::string name = tagFileName();
  WriteSwidTagFile(GetSwidTagFolder(SwidFolder::Target) + name);
  WriteSwidTagFile(GetSwidTagFolder(SwidFolder::Common) + name);
}

std::vector<std::string> SwidTags::SwidTagFiles() {
  std::vector<std::string> files;
  std::string title = variables_.GetVariable("TITLE");
  if (!namesAFolderOfOurs(GetSwidRegId()) || title.find_first_of("\\/:") != std::string::npos)
    return files;
  // A folder without a path is skipped, so the list can hold one file or none.
  for (SwidFolder which : {SwidFolder::Target, SwidFolder::Common})
    if (std::string folder = tagFolderPath(which); !folder.empty())
      files.push_back(folder + tagFileName());
  return files;
}

void SwidTags::DeleteSwidTags() {
  if (!namesAFolderOfOurs(GetSwidRegId())) return;
  std::string title = variables_.GetVariable("TITLE");
  if (title.find_first_of("\\/:") != std::string::npos) return;
  std::string name = tagFileName();
  std::string target = tagFolderPath(SwidFolder::Target);
  std::string common = tagFolderPath(SwidFolder::Common);
  // Each file has its own try, so a tag that cannot be deleted in the target folder does not keep
  // the common one from being tried. A folder that bears the tag's name is left alone.
  for (const std::string& folder : {target, common}) {
    if (folder.empty()) continue;
    try {
      std::string file = folder + name;
      if (auto info = files_.fileInfo(file); info && !info->isDirectory()) files_.deleteFile(file);
    } catch (const std::exception&) {
    }
  }
  // The regid's folder is the tags' own; the target folder is not: it goes
  // below as a level the install made, if it is one.
  if (!common.empty()) {
    try {
      files_.removeFolder(RemoveBackslash(common));
    } catch (const std::exception&) {
      // A folder that still holds something stays.
    }
  }
  // Has to come last: a level that still held the tag would not be empty. The pointer stays null
  // unless setLevelsLeft was called, and then this step is skipped.
  if (levelsLeft_) levelsLeft_->removeEmpty();
}

}  // namespace setup
