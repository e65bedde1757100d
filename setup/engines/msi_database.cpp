#include "setup/engines/msi_database.h"

namespace setup {
namespace {

/// A record of `values`, or none for no values.
GPtr<LibmsiRecord> msiRecordOf(const std::vector<MsiField>& values) {
  GPtr<LibmsiRecord> record(values.empty() ? nullptr : libmsi_record_new(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    guint field = static_cast<guint>(i + 1);
    if (const auto* text = std::get_if<std::string>(&values[i]))
      libmsi_record_set_string(record.get(), field, text->c_str());
    else
      libmsi_record_set_int(record.get(), field, std::get<int>(values[i]));
  }
  return record;
}

}  // namespace

MsiPackageFile::MsiPackageFile(const std::string& hostPath) {
  GError* error = nullptr;
  db_.reset(libmsi_database_new(hostPath.c_str(), 0, hostPath.c_str(), &error));
  g_clear_error(&error);
}

MsiPackageFile MsiPackageFile::openReadOnly(const std::string& hostPath) {
  GError* error = nullptr;
  GPtr<LibmsiDatabase> db(
      libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
  g_clear_error(&error);
  return MsiPackageFile(std::move(db));
}

void MsiPackageFile::run(const char* sql, const std::vector<MsiField>& values) {
  if (!db_) return;
  GError* error = nullptr;
  GPtr<LibmsiQuery> query(libmsi_query_new(db_.get(), sql, &error));
  g_clear_error(&error);
  if (!query) return;
  GPtr<LibmsiRecord> record = msiRecordOf(values);
  libmsi_query_execute(query.get(), record.get(), &error);
  g_clear_error(&error);
  libmsi_query_close(query.get(), &error);
  g_clear_error(&error);
}

std::optional<std::vector<std::vector<std::string>>> MsiPackageFile::select(
    const char* sql, const std::vector<MsiField>& values, guint columns, guint integerColumn) {
  if (!db_) return std::nullopt;
  GError* error = nullptr;
  GPtr<LibmsiQuery> query(libmsi_query_new(db_.get(), sql, &error));
  g_clear_error(&error);
  if (!query) return std::nullopt;
  GPtr<LibmsiRecord> record = msiRecordOf(values);
  if (!libmsi_query_execute(query.get(), record.get(), &error)) {
    g_clear_error(&error);
    libmsi_query_close(query.get(), nullptr);
    return std::nullopt;
  }
  std::vector<std::vector<std::string>> out;
  while (GPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), &error)}) {
    std::vector<std::string> fields;
    for (guint f = 1; f <= columns; ++f) {
      if (f == integerColumn) {
        fields.push_back(std::to_string(libmsi_record_get_int(row.get(), f)));
        continue;
      }
      gchar* text = libmsi_record_get_string(row.get(), f);
      fields.push_back(text ? text : "");
      g_free(text);
    }
    out.push_back(std::move(fields));
  }
  g_clear_error(&error);
  libmsi_query_close(query.get(), &error);
  g_clear_error(&error);
  return out;
}

void MsiPackageFile::commit() {
  if (!db_) return;
  GError* error = nullptr;
  libmsi_database_commit(db_.get(), &error);
  g_clear_error(&error);
}

}  // namespace setup
