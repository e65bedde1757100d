#pragma once
// The Windows Installer database library (libmsi), loaded when a run first
// opens a package: most runs never do, and it brings GLib, GIO, libgsf and
// half a dozen more into the process. Only the calls setup makes are looked
// up.

#include <libmsi.h>

#include <functional>

namespace setup {

/// The library's calls (and the GLib calls setup makes on its objects and
/// messages), resolved at its first use.
struct MsiLibrary {
  decltype(&::libmsi_database_new) database_new;
  decltype(&::libmsi_database_commit) database_commit;
  decltype(&::libmsi_query_new) query_new;
  decltype(&::libmsi_query_execute) query_execute;
  decltype(&::libmsi_query_fetch) query_fetch;
  decltype(&::libmsi_query_close) query_close;
  decltype(&::libmsi_record_new) record_new;
  decltype(&::libmsi_record_get_field_count) record_get_field_count;
  decltype(&::libmsi_record_get_int) record_get_int;
  decltype(&::libmsi_record_get_string) record_get_string;
  decltype(&::libmsi_record_set_int) record_set_int;
  decltype(&::libmsi_record_set_string) record_set_string;
  decltype(&::libmsi_summary_info_new) summary_info_new;
  decltype(&::libmsi_summary_info_get_string) summary_info_get_string;
  decltype(&::libmsi_summary_info_set_int) summary_info_set_int;
  decltype(&::libmsi_summary_info_set_string) summary_info_set_string;
  decltype(&::libmsi_summary_info_persist) summary_info_persist;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_free) free;
  decltype(&::g_clear_error) clear_error;
  decltype(&::g_log_set_writer_func) log_set_writer_func;
  decltype(&::g_log_set_default_handler) log_set_default_handler;
  decltype(&::g_set_printerr_handler) set_printerr_handler;
};

/// The library, loaded by the first call, from any thread; it stays loaded.
/// Throws std::runtime_error naming the library when it cannot be loaded or
/// lacks a call (a later call tries again).
const MsiLibrary& msiLibrary();

/// Whether the library has been loaded (nothing is loaded to answer).
bool msiLibraryLoaded();

/// `call` is made once with the library as soon as it is loaded, before
/// any other use of it (now, when it already is): what must be set in GLib
/// before the library speaks (where its messages go). One call is kept; a
/// second replaces the first. From any thread; `call` must not throw.
void whenMsiLibraryLoads(std::function<void(const MsiLibrary&)> call);

}  // namespace setup
