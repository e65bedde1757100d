// setup: the installer engine. Its parts are made and wired together in
// setup/startup (setup_program.h).

#include "setup/startup/setup_program.h"

int main(int argc, char** argv) {
  return setup::setupProgramMain(argc, argv);
}
