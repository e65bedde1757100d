/*
 * Loads libmsi at run time and hands out its functions, with the GLib ones used beside them, as
 * one table of pointers. The three public functions share a single LoadOnce object, and only
 * msiLibrary passes it the loader, so asking whether the library is loaded or registering a
 * callback does not itself load anything.
 */
#include "setup/engines/installer/msi_library.h"

#include <string>
#include <utility>

#include "platform/dynlib/load_once.h"
#include "platform/dynlib/shared_library.h"

namespace setup {
namespace {

constexpr const char* kMsiLibraryFile = "libmsi.so.0";

// Fills the table by symbol name. A new call needs both a field in MsiLibrary and a line here,
// since a forgotten line leaves its pointer null. The compiler cannot check that a name belongs to
// its field.
MsiLibrary load() {
  const platform::dynlib::SharedLibrary library(
      std::string("the Windows Installer library ") + kMsiLibraryFile, kMsiLibraryFile);
  MsiLibrary calls{};
  library.resolve("libmsi_database_new", calls.database_new);
  library.resolve("libmsi_database_commit", calls.database_commit);
  library.resolve("libmsi_query_new", calls.query_new);
  library.resolve("libmsi_query_execute", calls.query_execute);
  library.resolve("libmsi_query_fetch", calls.query_fetch);
  library.resolve("libmsi_query_close", calls.query_close);
  library.resolve("libmsi_record_new", calls.record_new);
  library.resolve("libmsi_record_get_field_count", calls.record_get_field_count);
  library.resolve("libmsi_record_get_int", calls.record_get_int);
  library.resolve("libmsi_record_get_string", calls.record_get_string);
  library.resolve("libmsi_record_set_int", calls.record_set_int);
  library.resolve("libmsi_record_set_string", calls.record_set_string);
  library.resolve("libmsi_summary_info_new", calls.summary_info_new);
  library.resolve("libmsi_summary_info_get_string", calls.summary_info_get_string);
  library.resolve("libmsi_summary_info_set_int", calls.summary_info_set_int);
  library.resolve("libmsi_summary_info_set_string", calls.summary_info_set_string);
  library.resolve("libmsi_summary_info_persist", calls.summary_info_persist);
  // GLib comes with the library: looked up through it.
  library.resolve("g_object_unref", calls.object_unref);
  // Texts returned by record_get_string are released with this, so it must come from the same GLib
  // that libmsi uses.
  library.resolve("g_free", calls.free);
  library.resolve("g_clear_error", calls.clear_error);
  library.resolve("g_log_set_writer_func", calls.log_set_writer_func);
  library.resolve("g_log_set_default_handler", calls.log_set_default_handler);
  library.resolve("g_set_printerr_handler", calls.set_printerr_handler);
  return calls;
}

// A function-local static is built on first use, even when several threads arrive together, so
// callers do not depend on the initialization order of other files.
platform::dynlib::LoadOnce<MsiLibrary>& once() {
  static platform::dynlib::LoadOnce<MsiLibrary> library;
  return library;
}

}  // namespace

const MsiLibrary& msiLibrary() {
  return once().get(load);
}

bool msiLibraryLoaded() {
  return once().loaded();
}

void whenMsiLibraryLoads(std::function<void(const MsiLibrary&)> call) {
  once().whenLoaded(std::move(call));
}

}  // namespace setup
