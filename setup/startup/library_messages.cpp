/*
 * Routes GLib's log and printerr output to the current sink. Three callbacks, registered once when
 * the Windows Installer library loads, reduce each message to domain, level and text and pass it
 * to deliver, which trims line ends, formats the line and calls the sink. The constructor installs
 * a sink and the destructor removes it, while the callbacks stay registered and their messages are
 * dropped when no sink is set.
 */
#include "setup/startup/library_messages.h"

#include <glib.h>

#include <memory>
#include <mutex>

#include "setup/engines/installer/msi_library.h"

namespace setup {
namespace {

std::mutex sinkMutex;
std::unique_ptr<LibraryMessages::Sink> currentSink;  // guarded by sinkMutex

void deliver(std::string_view domain, std::string_view level, std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Held during the sink call too, so the destructor waits for a running delivery before the sink
  // is destroyed. The mutex is not recursive: a sink must not log through GLib itself.
  std::lock_guard lock(sinkMutex);
  if (!currentSink) return;
  try {
    (*currentSink)(libraryMessageLine(domain, level, text));
  } catch (...) {
    // A message that cannot be traced is dropped: it never stops the library.
  }
}

// GLib's level is a set of bits that can also carry flags such as fatal, so single bits are
// tested, the most severe first.
const char* levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "ERROR";
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  if (level & G_LOG_LEVEL_WARNING) return "WARNING";
  if (level & G_LOG_LEVEL_MESSAGE) return "MESSAGE";
  if (level & G_LOG_LEVEL_INFO) return "INFO";
  return "DEBUG";
}

// Custom log levels have none of these four bits either, so they are dropped along with info and
// debug.
bool dropped(GLogLevelFlags level) {
  return (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                   G_LOG_LEVEL_MESSAGE)) == 0;
}

void logHandler(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (dropped(level)) return;
  // A null pointer becomes "", since a string_view must not be built from null.
  deliver(domain ? domain : "", levelName(level), message ? message : "");
}

GLogWriterOutput structuredWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer) {
  if (dropped(level)) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    // GLib marks null-terminated text with a negative length; a field with an explicit length may
    // lack the terminator and cannot be read as a C string.
    if (fields[i].length >= 0 || !fields[i].value) continue;  // texts only
    const char* value = static_cast<const char*>(fields[i].value);
    if (key == "GLIB_DOMAIN") domain = value;
    if (key == "MESSAGE") message = value;
  }
  deliver(domain, levelName(level), message);
  return G_LOG_WRITER_HANDLED;
}

void printerrHandler(const gchar* text) {
  deliver("", "PRINTERR", text ? text : "");
}

}  // namespace

std::string libraryMessageLine(std::string_view domain, std::string_view level,
                               std::string_view text) {
  std::string line = "      <LibraryMessage>";
  if (!domain.empty()) line += std::string(domain) + " ";
  return line + std::string(level) + ": " + std::string(text) + "</LibraryMessage>";
}

LibraryMessages::LibraryMessages(Sink sink) {
  // GLib comes with the Windows Installer library, loaded on first use: the
  // handlers are set then. Set once for the process: GLib allows one
  // writer, and the handlers stay, delivering to whichever sink is current.
  static std::once_flag once;
  std::call_once(once, [] {
    whenMsiLibraryLoads([](const MsiLibrary& msi) {
      msi.log_set_writer_func(structuredWriter, nullptr, nullptr);
      msi.log_set_default_handler(logHandler, nullptr);
      msi.set_printerr_handler(printerrHandler);
    });
  });
  std::lock_guard lock(sinkMutex);
  // Replaces any sink already set, and the destructor clears whichever is current, so the
  // lifetimes of two objects must not overlap.
  currentSink = std::make_unique<Sink>(std::move(sink));
}

LibraryMessages::~LibraryMessages() {
  std::lock_guard lock(sinkMutex);
  currentSink.reset();
}

}  // namespace setup
