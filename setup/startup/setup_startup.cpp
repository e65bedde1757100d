/*
 * Takes a run from its arguments to its exit code in one pass through SetupMain, with the results
 * of each step left in the shared script globals and start-up state for the next. Folders must be
 * found before the language file, the archive path and the support folder can be worked out, since
 * those are built from them. Once the support folder exists, prepareAndRunScript loads the script,
 * fills that folder and hands over to the interpreter. An early end returns its code straight to
 * the caller, while a finished script and a caught error both pass through cleanUp.
 */
#include "setup/startup/setup_startup.h"

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/winpath/file_system.h"
#include "setup/system/removable_media.h"
#include "setup/interpreter/archive_port.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/form_units.h"
#include "setup/interpreter/interpreter.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/script/engine_globals.h"
#include "setup/script/image_size.h"
#include "setup/script/program_payload.h"
#include "setup/script/statement_data.h"
#include "setup/startup/setup_command_line.h"
#include "setup/startup/startup_windows.h"
#include "setup/startup/trace_log.h"
#include "setup/system/file_helpers.h"
#include "setup/system/mapped_file.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/support_folder.h"
#include "setup/variables/language_names.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

using platform::registry::HKEY_CLASSES_ROOT;
using platform::registry::HKEY_CURRENT_USER;

constexpr int kMessageResourceNotFound = 2;       // "Setup resource not found"
constexpr int kMessageDecompressionFailure = 3;   // "Setup resource decompression failure"
// The text ends in a colon and a space because the error's own words are appended to it.
constexpr int kMessageRuntimeErrorInInstall = 5;  // "Runtime error in install: "
constexpr std::string_view kDisplayDialog = "Display Dialog";
constexpr std::string_view kCompatibilityKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
    "Assistant\\Persisted";
/// The compatibility assistant's "this program ran as it should".
constexpr std::uint32_t kCompatibilityPersisted = 32;

// The minor number counts only when the major numbers are equal. For 6.1, version 10.0 passes on
// 10 > 6 although its minor is 0, while 6.0 fails because 0 is below 1.
bool atLeast(const platform::machine::OsFacts& facts, std::uint32_t major, std::uint32_t minor) {
  return facts.majorVersion > major || (facts.majorVersion == major && facts.minorVersion >= minor);
}

}  // namespace

SetupStartup::SetupStartup(const StartupParts& parts) : parts_(parts) {}

SetupStartup::~SetupStartup() = default;

void SetupStartup::trace(std::string_view line) {
  parts_.traceLog.AppendTraceLine(line);
}

void SetupStartup::report(std::string_view line) {
  if (parts_.startup.report) parts_.startup.report(line);
}

std::uint32_t SetupStartup::SetupMain(const std::vector<std::string>& arguments) {
  StartupState& startup = parts_.startup;
  ScriptVariables& vars = parts_.globals.variables;
  const SetupCommandLine line = parseSetupCommandLine(arguments);
  // A mistyped switch must not run the script as if it were not there.
  if (line.unknownArgument) {
    report("unknown argument \"" + *line.unknownArgument + "\"; " + std::string(kSetupUsage));
    return kExitUsage;
  }
  writeCompatibilityValues();
  vars.setSupportFolder("");
  findFolders();
  loadLanguageFile();
  // For C:\Setup\setup.exe this gives C:\Setup\setup.res. It relies on findFolders having filled
  // both parts.
  startup.archivePath = startup.programFolder + startup.baseName + ".res";
  const bool windowsShown = readCommandLine(line);

  trace("<Vorelant>");
  trace("    <SupportDir>");
  // Needs the temporary folder from findFolders. It stands outside the try block, so a failure
  // here reaches the caller without a box.
  vars.setSupportFolder(createSupportFolder(parts_.files, startup.temporaryFolder));
  trace("    </SupportDir>");
  trace("  <SetupSplash>");
  openStartupWindows(windowsShown);

  try {
    // An early code returns past cleanUp, which is what leaves the support folder in place after
    // those ends.
    if (std::optional<std::uint32_t> early = prepareAndRunScript()) return *early;
  } catch (const platform::forms::UnansweredPrompt&) {
    throw;  // a test's box nobody answered: never taken for a failure of the run
  } catch (const std::exception& error) {
    // One text serves both the box and the error output, so a silent run still reports what the
    // box would have said.
    std::string text = parts_.messages.text(kMessageRuntimeErrorInInstall) + error.what();
    init_.reset();  // the box has no owner
    splash_.reset();
    showErrorBox(text);
    report(text);
    // Replaces whatever code the script had set, then falls through to cleanUp so that the support
    // folder is removed after an error too.
    startup.exitCode = kExitRuntimeError;
  }
  cleanUp();
  // The flag wins over the exit code, including one set by the catch block above.
  return startup.anotherInstanceRunning ? 0 : startup.exitCode;
}

// ---- Before the support folder ----------------------------------------------

void SetupStartup::writeCompatibilityValues() {
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  std::string program = parts_.paths.ParamStrSafe(0);
  try {
    // Exactly one branch can apply: 6.1 and later get the host application value, 6.0 gets the
    // persisted number, and older versions such as 5.1 get neither. The first names its key after
    // the file name alone, the second names its value after the whole program path.
    if (atLeast(facts, 6, 1)) {
      parts_.registry.RegPutString(HKEY_CLASSES_ROOT, "Applications\\" + namePart(program),
                                   "IsHostApp", "");
    } else if (facts.majorVersion == 6 && facts.minorVersion == 0) {
      parts_.registry.RegPutDWord(HKEY_CURRENT_USER, kCompatibilityKey, program,
                                  kCompatibilityPersisted);
    }
  } catch (const std::exception&) {
    // The compatibility values are a courtesy to the system.
  }
}

void SetupStartup::findFolders() {
  StartupState& startup = parts_.startup;
  startup.programPath = parts_.paths.ParamStrSafe(0);
  startup.programFolder = folderPart(startup.programPath);
  startup.baseName = ExtractFileNameNoExt(startup.programPath);
  startup.temporaryFolder = AddBackslash(parts_.paths.GetTempPathSafe());
  parts_.files.createFolders(startup.temporaryFolder);
  // A medium that is gone can no longer say what it was: asked now.
  const bool removable = isOnRemovableMedium(parts_.files.hostPath(startup.programFolder));
  // Whether the medium is removable is fixed now, but EXEDIR is read at each call, so a later
  // change to that variable counts. The function captures this object and must not be called after
  // it is destroyed.
  startup.mediaEjected = [this, removable] {
    return removable &&
           !parts_.fileHelpers.DirectoryExistsAnsi(parts_.globals.variables.GetVariable("EXEDIR"));
  };
}

void SetupStartup::loadLanguageFile() {
  std::string library = parts_.startup.programFolder + std::string(kArchiveLibraryName);
  try {
    // The view in bytes points into the mapping, so it may be used only while file is alive.
    MappedFile file(parts_.files.hostPath(library));
    std::string_view bytes = file.bytes();
    std::uint64_t imageEnd = GetStubSize(bytes);
    // Nothing follows the image when its end is the end of the file. With an image of 1000 bytes
    // in a file of 1200, the last 200 bytes are the language text; with a file of 1000 bytes the
    // built-in texts stay.
    if (imageEnd >= bytes.size()) return;
    parts_.messages.loadLanguageText(bytes.substr(imageEnd),
                                     LcidToLanguageName(GetDefaultLcid(true, false)));
  } catch (const MappedFileError&) {
    // No library to read: the built-in texts stay.
  } catch (const ImageSizeError&) {
  } catch (const platform::winpath::FileError&) {
  }
}

bool SetupStartup::readCommandLine(const SetupCommandLine& line) {
  ScriptEngineGlobals& globals = parts_.globals;
  globals.commandLineText = line.commandLineText;
  globals.variables.setSilentMode(line.silent);
  // The log path is emptied first and set again only after the other paths are resolved, so the
  // path work in between runs without a log.
  globals.traceLogPath.clear();
  globals.groupPolicyPath.clear();
  if (!line.groupPolicyPath.empty())
    globals.groupPolicyPath = parts_.paths.SafeAnsiPath(line.groupPolicyPath, false);
  globals.selfExtractorPath.clear();
  if (!line.selfExtractorPath.empty()) {
    // Only the folder goes through SafeAnsiPath, and the file name is joined on again unchanged.
    // For c:\sfx\setup.exe the folder is passed as c:\sfx and gets its backslash back afterwards.
    // A bare file name has no folder and skips that step.
    std::string folder = folderPart(line.selfExtractorPath);
    if (!folder.empty())
      folder = AddBackslash(parts_.paths.SafeAnsiPath(RemoveBackslash(folder), false));
    globals.selfExtractorPath = folder + namePart(line.selfExtractorPath);
  }
  // From here on the start-up traces.
  globals.traceLogPath = line.traceLogPath;
  parts_.startup.cachedSetupFolder = line.cachedSetupOverride;
  globals.variables.setCommandLineOverrides(line.overrides);
  return !line.silent && !line.noStartupWindows;
}

// ---- The start-up windows ---------------------------------------------------

void SetupStartup::openStartupWindows(bool shown) {
  // Without windows both pointers stay null, which is why the later steps test init_ before they
  // use it.
  if (!shown) return;
  platform::forms::Desktop& desktop = parts_.desktop;
  splash_ = std::make_unique<TSetupSplash>(desktop);
  init_ = std::make_unique<TSetupInit>(desktop, parts_.files, parts_.messages,
                                       parts_.globals.variables.supportFolder());
  init_->load();
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  std::string picture = parts_.startup.programFolder + "setup.bmp";
  // Stays empty when there is no setup.bmp. The splash object then exists but is never loaded or
  // shown, and the placement works without a splash size.
  std::optional<PictureSize> splashSize;
  if (parts_.fileHelpers.FileExistsAnsi(picture)) {
    splash_->load();
    splash_->loadPicture(parts_.files, picture);
    // Window sizes are in twips while the placement counts in pixels, hence the division here and
    // px() on the way back.
    splashSize = PictureSize{splash_->width() / kTwipsPerPixel, splash_->height() / kTwipsPerPixel};
  }
  StartupWindowPlaces places = placeStartupWindows(facts, splashSize, kSetupInitSize);
  if (splashSize) {
    splash_->move(px(places.splashLeft), px(places.splashTop));
    splash_->show();
  }
  init_->move(px(places.windowLeft), px(places.windowTop));
  init_->showWindow();
  repaintWindows();
}

void SetupStartup::repaintWindows() {
  if (repaint) repaint();
}

void SetupStartup::closeStartupWindows() {
  // Runs before the script and again from cleanUp. The reset pointers make the second call do
  // nothing, and a run that failed during the preload still gets its windows closed.
  if (init_) {
    init_->hide();
    init_.reset();
  }
  if (splash_) {
    if (splash_->visible()) splash_->hide();
    splash_.reset();
  }
}

// ---- The error block ----------------------------------------------------------

std::optional<std::uint32_t> SetupStartup::prepareAndRunScript() {
  ScriptEngineGlobals& globals = parts_.globals;
  StartupState& startup = parts_.startup;
  trace("    <StubSize>");
  // A missing payload comes back as a problem text instead of an exception. The box shows the
  // general message only, and the reason goes to the error output.
  PayloadSearch found = findProgramPayload(parts_.files.hostPath(startup.programPath));
  if (!found.payload)
    return endEarly(kExitNoPayload, kNoPayloadMessage,
                    std::string(kNoPayloadMessage) + " (" + found.problem + ")");
  trace("    </StubSize>");
  trace("    <StubData>");
  trace("    </StubData>");
  trace("    <GlobalLists>");
  // The script moves into the globals, where preloadPages reads its statements; after the run it
  // is replaced by an empty one.
  globals.script = std::move(*found.payload);
  trace("    </GlobalLists>");

  if (std::optional<std::uint32_t> early = unpackSetupArchive()) return early;

  // Read after unpacking, because the logo that replaces the one loaded with the window may come
  // from the archive.
  std::string support = globals.variables.supportFolder();
  if (init_ && init_->AeroPngImage1()) {
    init_->loadLogo(support + std::string(kLogoFileName));
    repaintWindows();
  }
  trace("    <ResourcePath>");
  copyPackageBesidePages(".msi");
  copyPackageBesidePages(".msp");
  trace("    </ResourcePath>");
  startup.dataFolder = startup.programFolder + "data\\";

  trace("    <Dialogs>");
  // The pages load while the windows are still open, since the progress bar counts them. The
  // windows close before the script can show dialogs of its own.
  preloadPages();
  trace("    </Dialogs>");
  closeStartupWindows();
  trace("  </SetupSplash>");
  trace("  <RunScript>");
  // Names the copy in the support folder whether or not copyPackageBesidePages managed to make
  // one.
  startup.packagePath = support + startup.baseName + ".msi";
  parts_.interpreter.RunScript(startup.packagePath);
  trace("  </RunScript>");
  trace("  <Free>");
  globals.script = ScriptPayload();
  trace("  </Free>");
  return std::nullopt;
}

std::optional<std::uint32_t> SetupStartup::unpackSetupArchive() {
  StartupState& startup = parts_.startup;
  trace("    <ExtractArchive>");
  // Checked apart from the unpacking so that a missing archive and a damaged one end with
  // different codes and messages.
  if (!parts_.fileHelpers.FileExistsAnsi(startup.archivePath)) {
    std::string text = parts_.messages.text(kMessageResourceNotFound);
    return endEarly(kExitResourceNotFound, text, text + ": " + startup.archivePath);
  }
  ExtractRequest request;
  request.archive = startup.archivePath;
  request.destination = parts_.globals.variables.supportFolder();
  request.modeFlag = true;
  request.overwriteAnswer = true;
  ArchiveResult result = parts_.archive.ExtractArchiveFiles(request);
  // Stored on success as well, so an error text left from before does not survive a good unpack.
  startup.lastArchiveError = result.errorText;
  if (!result.ok) {
    std::string text = parts_.messages.text(kMessageDecompressionFailure);
    return endEarly(kExitResourceDecompression, text,
                    text + ": " + startup.archivePath + " (" + result.errorText + ")");
  }
  trace("    </ExtractArchive>");
  return std::nullopt;
}

void SetupStartup::copyPackageBesidePages(std::string_view extension) {
  const StartupState& startup = parts_.startup;
  std::string source = startup.programFolder + startup.baseName + std::string(extension);
  std::string copy =
      parts_.globals.variables.supportFolder() + startup.baseName + std::string(extension);
  try {
    // A setup without a package of this extension is an ordinary case and ends quietly here.
    if (!parts_.fileHelpers.FileExistsAnsi(source)) return;
    parts_.files.copyFile(source, copy, false);
    // Clears the attributes of the copy. A read-only mark, as files from a CD often carry, would
    // on Windows keep the file from being deleted with the support folder.
    parts_.files.setAttributes(copy, 0);
  } catch (const std::exception&) {
    // A package that cannot be copied is looked for where it is.
  }
}

void SetupStartup::preloadPages() {
  const ScriptPayload& script = parts_.globals.script;
  ScriptVariables& vars = parts_.globals.variables;
  auto isPage = [&](std::size_t i) {
    return script.statementNames.lineOr(i) == kDisplayDialog &&
           script.statementFlags.lineOr(i) != kDisabledFlag;
  };
  int pages = 0;
  // A first pass only counts, because the bar needs its upper end before the first page loads.
  // Disabled statements are left out by isPage in both passes.
  for (std::size_t i = 0; i < script.statementCount(); ++i) pages += isPage(i) ? 1 : 0;
  if (init_) {
    init_->ProgressBar.setRange(0, pages);
    // Starts at 1, so three pages would move the bar to 2, 3 and 4; the last step stays at the
    // upper end of 3.
    init_->ProgressBar.setValue(1);
  }
  parts_.wizard.InitDialogRuntime(vars.supportFolder());
  for (std::size_t i = 0; i < script.statementCount(); ++i) {
    if (!isPage(i)) continue;
    std::string page = GetStatementParam(script, script.statementGuids.lineOr(i), 1);
    // The page is known by its statement index, not by its place among the pages. With a disabled
    // statement between two dialogs the numbers are 0 and 2.
    parts_.wizard.PreloadWizardDialog(std::to_string(i), vars.FormFileName(page));
    if (init_) {
      init_->ProgressBar.setValue(init_->ProgressBar.value() + 1);
      repaintWindows();
    }
    if (onPagePreloaded) onPagePreloaded();
  }
}

// ---- The end ------------------------------------------------------------------

void SetupStartup::cleanUp() {
  closeStartupWindows();
  trace("  <CachedSupportDir>");
  // Comes after the windows are closed, as the start-up window was given this folder when it was
  // made.
  removeSupportFolder(parts_.files, parts_.fileHelpers, parts_.globals.variables.supportFolder());
  trace("  </CachedSupportDir>");
  trace("</Vorelant>");
}

std::uint32_t SetupStartup::endEarly(std::uint32_t code, const std::string& box,
                                     const std::string& detail) {
  showErrorBox(box);
  report(detail);
  return code;
}

void SetupStartup::showErrorBox(const std::string& text) {
  // Silent runs skip only the box; the callers report the text separately.
  if (parts_.globals.variables.silentMode()) return;
  platform::forms::MessageBoxRequest box;
  box.text = text;
  box.caption = parts_.view.wizardCaption();
  box.icon = platform::forms::MsgIcon::Critical;
  parts_.desktop.prompter().messageBox(box);
}

}  // namespace setup
