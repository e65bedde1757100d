#pragma once
// Everything a run of the interpreter reaches, handed in by the program (its
// composition root, setup/startup) as references; each must outlive the
// interpreter. The statements get the same set through Statement::parts().
// The engines are reached through one small interface per subsystem the
// statements call; a subsystem gets its interface with its first caller.

namespace platform::forms {
class Desktop;
}
namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

struct ScriptEngineGlobals;
struct StartupState;
struct InstanceIdentity;
class FileHelpers;
class Wow64;
class RegistryViewMask;
class RuntimeMessages;
class ScriptView;
class WizardPort;
class DialogServices;
class EngineServices;
class InstanceServices;
class ComponentServices;
class FileServices;
class InstallerServices;
class TaskbarServices;
class SystemQueries;
class SystemHelperServices;
class NativeLogServices;
class AssemblyCacheTools;
class AccountServices;
class ShareServices;
class AccessControlServices;
class IisServices;
class ProgramStarter;
class XmlFileServices;
class TaskSchedulerComponent;
class PermissionOverride;
class RestorePoints;
class GameExplorerServices;
class NativeEngineServices;
class PinOptionTimerPort;
class StatementJobs;
class ProcessServices;
class PluginJobs;
class PackageRunServices;

struct InterpreterParts {
  ScriptEngineGlobals& globals;       // the payload, the variables, the lists
  StartupState& startup;              // start-up values; the exit code
  InstanceIdentity& identity;         // product, revision, title, cache
  platform::forms::Desktop& desktop;  // the loop and the prompter
  platform::winpath::FileSystem& files;
  FileHelpers& fileHelpers;
  platform::registry::Registry& registry;
  Wow64& wow64;  // platform text, registry view
  RegistryViewMask& viewMask;
  RuntimeMessages& messages;
  ScriptView& view;  // what the wizard sees of the script
  WizardPort& wizard;
  DialogServices& dialogs;
  EngineServices& engines;        // the run's own: its trace log
  InstanceServices& instance;     // the instance's identity, the installer cache
  ComponentServices& components;  // the component table and its state file
  FileServices& fileServices;     // folders made level by level, compression
  InstallerServices& installer;   // what the Windows Installer run is given
  TaskbarServices& taskbar;       // the taskbar button's state
  SystemQueries& systemQueries;   // what the machine says of paths ...
  SystemHelperServices& systemHelpers;  // environment, restart, self-registration
  NativeLogServices& nativeLog;         // the undo log's files
  AssemblyCacheTools& assemblyTools;    // the .NET assembly-cache tools

  AccountServices& accounts;             // local users and groups
  ShareServices& shares;                 // network shares
  AccessControlServices& accessControl;  // access lists of files, keys, shares...
  IisServices& iis;                      // IIS web sites and virtual folders
  ProgramStarter& programs;              // programs started through the shell

  XmlFileServices& xmlFiles;              // XML files read, queried and edited
  TaskSchedulerComponent& taskScheduler;  // the scheduled tasks
  PermissionOverride& permissions;        // security saved and put back around a change
  RestorePoints& restorePoints;           // System Restore
  GameExplorerServices& gameExplorer;     // Game Explorer registration
  NativeEngineServices& nativeEngine;    // the native engine's actions and rollback
  PinOptionTimerPort& pinTimer;          // start pins of new shortcuts
  StatementJobs& jobs;                   // the statements' worker jobs
  ProcessServices& processes;            // services, processes and windows
  PluginJobs& plugins;                   // the plug-in libraries' job
  PackageRunServices& packageRuns;       // the package run, the native jobs, the tags
};

}  // namespace setup
