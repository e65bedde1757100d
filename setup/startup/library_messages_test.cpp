/*
 * Sends real GLib messages through each hooked path and compares the exact lines that reach the
 * sink, then checks that a throwing sink does no harm.
 */
#include "setup/startup/library_messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/engines/installer/msi_library.h"

namespace setup {
namespace {

TEST(LibraryMessages, GLibsMessagesGoToTheSinkUntilItGoes) {
  // Declared outside the block because the sink holds it by reference and it is read after the
  // sink has gone.
  std::vector<std::string> lines;
  {
    LibraryMessages messages([&](std::string_view line) { lines.emplace_back(line); });
    // The handlers are set when the library loads, so this has to come before the first message.
    msiLibrary();
    g_warning("open failed for %s\n", "/tmp/x/setup.msi");  // its line end goes
    g_log("GLib-GIO", G_LOG_LEVEL_CRITICAL, "no %s", "volume");
    // Takes the structured writer's path, unlike g_log above; both must yield the same form of
    // line.
    g_log_structured("Libmsi", G_LOG_LEVEL_WARNING, "MESSAGE", "a %s one", "structured");
    g_message("note");
    g_debug("debug is dropped");
    g_info("so is info");
    g_printerr("printed %d\n", 7);
  }
  g_warning("after it went");  // dropped: nothing is left to take it
  EXPECT_EQ((std::vector<std::string>{
                "      <LibraryMessage>WARNING: open failed for /tmp/x/setup.msi</LibraryMessage>",
                "      <LibraryMessage>GLib-GIO CRITICAL: no volume</LibraryMessage>",
                "      <LibraryMessage>Libmsi WARNING: a structured one</LibraryMessage>",
                "      <LibraryMessage>MESSAGE: note</LibraryMessage>",
                "      <LibraryMessage>PRINTERR: printed 7</LibraryMessage>",
            }),
            lines);
}

TEST(LibraryMessages, ASinkThatThrowsStopsNothing) {
  // The exception has to be caught before it can unwind through GLib's C code.
  LibraryMessages messages([](std::string_view) { throw std::runtime_error("no log"); });
  msiLibrary();
  g_warning("still fine");
  SUCCEED();
}

}  // namespace
}  // namespace setup
