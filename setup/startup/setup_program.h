#pragma once
// The program `setup`: it carries its install script after its own program
// image, unpacks the setup archive <name>.res beside it with the archive
// library kiv.lib (also beside it) and runs the script.
//
// This is the composition root: the one place that makes the parts of a run
// and wires the engines, the wizard and the statements to the interfaces
// the interpreter declares; the start-up itself is SetupStartup
// (setup_startup.h). Message boxes ask on the terminal; the trace goes to
// the trace log that "/l=" names, with a last line that gives the whole
// exit code (the process status carries its low 8 bits); why a run ended
// early also goes to standard error.

namespace setup {

/// The program from its command line to its process status.
int setupProgramMain(int argc, char** argv);

}  // namespace setup
