#include "setup/engines/installer/msi_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace setup {
namespace {

constexpr const char* kMsiLibraryFile = "libmsi.so.0";

template <class Call>
void resolve(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call)
    throw std::runtime_error(std::string("the Windows Installer library ") + kMsiLibraryFile +
                             " lacks " + name);
}

MsiLibrary load() {
  void* library = ::dlopen(kMsiLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("the Windows Installer library ") + kMsiLibraryFile +
                             " cannot be loaded: " + (error ? error : "not found"));
  }
  MsiLibrary calls{};
  resolve(library, "libmsi_database_new", calls.database_new);
  resolve(library, "libmsi_database_commit", calls.database_commit);
  resolve(library, "libmsi_query_new", calls.query_new);
  resolve(library, "libmsi_query_execute", calls.query_execute);
  resolve(library, "libmsi_query_fetch", calls.query_fetch);
  resolve(library, "libmsi_query_close", calls.query_close);
  resolve(library, "libmsi_record_new", calls.record_new);
  resolve(library, "libmsi_record_get_field_count", calls.record_get_field_count);
  resolve(library, "libmsi_record_get_int", calls.record_get_int);
  resolve(library, "libmsi_record_get_string", calls.record_get_string);
  resolve(library, "libmsi_record_set_int", calls.record_set_int);
  resolve(library, "libmsi_record_set_string", calls.record_set_string);
  resolve(library, "libmsi_summary_info_new", calls.summary_info_new);
  resolve(library, "libmsi_summary_info_get_string", calls.summary_info_get_string);
  resolve(library, "libmsi_summary_info_set_int", calls.summary_info_set_int);
  resolve(library, "libmsi_summary_info_set_string", calls.summary_info_set_string);
  resolve(library, "libmsi_summary_info_persist", calls.summary_info_persist);
  // GLib comes with the library: looked up through it.
  resolve(library, "g_object_unref", calls.object_unref);
  resolve(library, "g_free", calls.free);
  resolve(library, "g_clear_error", calls.clear_error);
  resolve(library, "g_log_set_writer_func", calls.log_set_writer_func);
  resolve(library, "g_log_set_default_handler", calls.log_set_default_handler);
  resolve(library, "g_set_printerr_handler", calls.set_printerr_handler);
  return calls;
}

std::mutex loadMutex;
MsiLibrary loaded{};  // written once, under loadMutex, before `ready`
std::atomic<const MsiLibrary*> ready{nullptr};
std::function<void(const MsiLibrary&)> onLoad;  // guarded by loadMutex

}  // namespace

const MsiLibrary& msiLibrary() {
  if (const MsiLibrary* calls = ready.load(std::memory_order_acquire)) return *calls;
  std::lock_guard lock(loadMutex);
  if (!ready.load(std::memory_order_relaxed)) {
    loaded = load();
    if (onLoad) onLoad(loaded);
    ready.store(&loaded, std::memory_order_release);
  }
  return loaded;
}

bool msiLibraryLoaded() {
  return ready.load(std::memory_order_acquire) != nullptr;
}

void whenMsiLibraryLoads(std::function<void(const MsiLibrary&)> call) {
  std::lock_guard lock(loadMutex);
  onLoad = std::move(call);
  if (ready.load(std::memory_order_relaxed) && onLoad) onLoad(loaded);
}

}  // namespace setup
