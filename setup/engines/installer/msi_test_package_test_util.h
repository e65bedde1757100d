/*
 * Builds a small installer database on disk from a plain struct and reads parts of it back as
 * strings, so a test can describe a package, write it and look at the result. makeMsiTestPackage
 * creates the database, sends its SQL through runSql, then writes the summary information and
 * commits; a table must exist before its rows, and the commit comes last. The two readers open the
 * finished file read-only through a handle of their own. Failures that reach check become
 * std::runtime_error, whose text starts with the step or the SQL that failed.
 */
#pragma once
// Small Windows Installer packages made with libmsi for the tests: a
// Property table (ProductCode, ProductName, ProductVersion), a Component
// table, a File table, Shortcut and ProgId tables, the assembly tables when
// asked, and the summary information's template. Nothing of them is kept in the repository.

#include <libmsi.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace setup::test {

// One Component row. `name` is the table's primary key, so it must be unique within a package;
// `attributes` goes into a SHORT column.
struct MsiTestComponent {
  std::string name;
  std::string id;
  int attributes = 0;
};

// The defaults describe a complete package, so a test sets just the fields it is about.
// productCode goes into the Property table, while packageCode and templ go into the summary
// information.
struct MsiTestPackage {
  std::string productCode = "{11111111-2222-3333-4444-555555555555}";
  std::string productName = "Demo";
  std::string templ = "Intel;1033";
  std::string packageCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  // File rows and the shortcut name the component Main whatever this list holds, so a list without
  // it leaves them pointing at no Component row.
  std::vector<MsiTestComponent> components = {
      {"Main", "{C0000000-0000-0000-0000-000000000001}", 0},
      {"Kept", "{C0000000-0000-0000-0000-000000000002}", 0x200}};
  /// File rows: name and size.
  std::vector<std::pair<std::string, int>> files = {{"app.exe", 4000}, {"readme.txt", 1000}};
  /// MsiAssembly and MsiAssemblyName rows (component, name, version); the
  /// tables are made only when there is one.
  struct Assembly {
    std::string component, name, version;
  };
  std::vector<Assembly> assemblies;
};

namespace msi_test_detail {
// Turns a libmsi outcome into an exception. Either sign of failure is enough: a false `ok` or a
// set `error`. The message is copied before g_clear_error frees the error it comes from; with no
// error set it reads, for example, "summary: failed".
inline void check(bool ok, GError*& error, const std::string& what) {
  if (ok && !error) return;
  std::string message = what + ": " + (error ? error->message : "failed");
  g_clear_error(&error);
  throw std::runtime_error(message);
}
// Runs one statement whose rows, if it had some, are not fetched. `values` fill the ? placeholders
// in order, so a name needs no quoting; the callers put numbers into the statement text
// themselves.
inline void runSql(LibmsiDatabase* db, const std::string& sql,
                   const std::vector<std::string>& values = {}) {
  GError* error = nullptr;
  LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), &error);
  check(query != nullptr, error, sql);
  LibmsiRecord* record = nullptr;
  if (!values.empty()) {
    record = libmsi_record_new(values.size());
    // Record fields count from 1, so values[0] goes into field 1 and fills the first placeholder.
    for (std::size_t i = 0; i < values.size(); ++i)
      libmsi_record_set_string(record, static_cast<guint>(i + 1), values[i].c_str());
  }
  // The result is held until the record and the query are released, so a failing statement throws
  // without leaking either.
  bool ok = libmsi_query_execute(query, record, &error);
  if (record) g_object_unref(record);
  libmsi_query_close(query, nullptr);
  g_object_unref(query);
  check(ok, error, sql);
}
}  // namespace msi_test_detail

/// Writes the package to `hostPath`.
inline void makeMsiTestPackage(const std::string& hostPath, const MsiTestPackage& p = {}) {
  using msi_test_detail::runSql;
  GError* error = nullptr;
  LibmsiDatabase* db =
      libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_CREATE, hostPath.c_str(), &error);
  msi_test_detail::check(db != nullptr, error, "create " + hostPath);
  runSql(db,
         "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
         "LOCALIZABLE PRIMARY KEY `Property`)");
  // The first element spells out the pair type because the loop deduces its list type from it; the
  // braces after it then convert to the same type.
  for (auto [name, value] : {std::pair<std::string, std::string>{"ProductCode", p.productCode},
                             {"ProductName", p.productName},
                             {"ProductVersion", "1.0.0"},
                             {"Manufacturer", "Tavoren"}})
    runSql(db, "INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", {name, value});
  runSql(db,
         "CREATE TABLE `Component` (`Component` CHAR(72) NOT NULL, `ComponentId` CHAR(38), "
         "`Directory_` CHAR(72) NOT NULL, `Attributes` SHORT NOT NULL, `Condition` CHAR(255), "
         "`KeyPath` CHAR(72) PRIMARY KEY `Component`)");
  // The attributes are written in decimal, so the default 0x200 reaches the table as 512.
  // Condition and KeyPath are left null.
  for (const MsiTestComponent& c : p.components)
    runSql(db,
           "INSERT INTO `Component` (`Component`, `ComponentId`, `Directory_`, `Attributes`) "
           "VALUES (?, ?, 'TARGETDIR', " +
               std::to_string(c.attributes) + ")",
           {c.name, c.id});
  runSql(db,
         "CREATE TABLE `File` (`File` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, "
         "`FileName` CHAR(255) NOT NULL, `FileSize` LONG NOT NULL, `Version` CHAR(72), "
         "`Language` CHAR(20), `Attributes` SHORT, `Sequence` SHORT NOT NULL PRIMARY KEY `File`)");
  // Numbers the files from 1 in list order: by default app.exe gets 1 and readme.txt gets 2. The
  // name serves as both key and FileName, so a name can be listed once.
  int sequence = 1;
  for (const auto& [name, size] : p.files)
    runSql(db,
           "INSERT INTO `File` (`File`, `Component_`, `FileName`, `FileSize`, `Sequence`) "
           "VALUES (?, 'Main', ?, " +
               std::to_string(size) + ", " + std::to_string(sequence++) + ")",
           {name, name});
  runSql(db,
         "CREATE TABLE `Shortcut` (`Shortcut` CHAR(72) NOT NULL, `Directory_` CHAR(72) NOT NULL, "
         "`Name` CHAR(128) NOT NULL, `Component_` CHAR(72) NOT NULL, `Target` CHAR(72) NOT NULL, "
         "`Description` CHAR(255) PRIMARY KEY `Shortcut`)");
  runSql(
      db,
      "INSERT INTO `Shortcut` (`Shortcut`, `Directory_`, `Name`, `Component_`, `Target`, "
      "`Description`) VALUES ('AppLink', 'ProgramMenuDir', 'App', 'Main', 'app.exe', 'The app')");
  runSql(db,
         "CREATE TABLE `ProgId` (`ProgId` CHAR(255) NOT NULL, `Description` CHAR(255) "
         "PRIMARY KEY `ProgId`)");
  runSql(db, "INSERT INTO `ProgId` (`ProgId`, `Description`) VALUES ('Demo.Doc', 'Document')");
  if (!p.assemblies.empty()) {
    runSql(db,
           "CREATE TABLE `MsiAssembly` (`Component_` CHAR(72) NOT NULL, `Feature_` CHAR(38) "
           "PRIMARY KEY `Component_`)");
    runSql(db,
           "CREATE TABLE `MsiAssemblyName` (`Component_` CHAR(72) NOT NULL, `Name` CHAR(255) NOT "
           "NULL, `Value` CHAR(255) PRIMARY KEY `Component_`, `Name`)");
  }
  // MsiAssembly is keyed by component, so a component can have one assembly. Its name and version
  // become two MsiAssemblyName rows, told apart by the second key column.
  for (const MsiTestPackage::Assembly& a : p.assemblies) {
    runSql(db, "INSERT INTO `MsiAssembly` (`Component_`, `Feature_`) VALUES (?, 'F')",
           {a.component});
    for (auto [name, value] :
         {std::pair<std::string, std::string>{"Name", a.name}, {"Version", a.version}})
      runSql(db, "INSERT INTO `MsiAssemblyName` (`Component_`, `Name`, `Value`) VALUES (?, ?, ?)",
             {a.component, name, value});
  }
  // The second argument is the number of property changes to make room for; the three made below
  // fit. The reader further down passes 0 because it changes nothing.
  LibmsiSummaryInfo* si = libmsi_summary_info_new(db, 10, &error);
  msi_test_detail::check(si != nullptr, error, "summary");
  libmsi_summary_info_set_string(si, LIBMSI_PROPERTY_TEMPLATE, p.templ.c_str(), &error);
  libmsi_summary_info_set_string(si, LIBMSI_PROPERTY_UUID, p.packageCode.c_str(), &error);
  libmsi_summary_info_set_int(si, LIBMSI_PROPERTY_SOURCE, 2, &error);
  // Persisting puts the properties into the open database, and the commit carries them to the
  // file, so the commit has to follow.
  libmsi_summary_info_persist(si, &error);
  msi_test_detail::check(true, error, "summary");
  g_object_unref(si);
  // The handle is released before the result is checked, so a failed commit throws with nothing
  // left open.
  bool ok = libmsi_database_commit(db, &error);
  g_object_unref(db);
  msi_test_detail::check(ok, error, "commit " + hostPath);
}

/// Reads rows of a SELECT from a package (fields as text; `intColumns`
/// lists 1-based columns read as integers).
inline std::vector<std::vector<std::string>> readMsiRows(const std::string& hostPath,
                                                         const std::string& sql, guint columns,
                                                         std::vector<guint> intColumns = {}) {
  GError* error = nullptr;
  LibmsiDatabase* db =
      libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
  msi_test_detail::check(db != nullptr, error, "open " + hostPath);
  LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), &error);
  msi_test_detail::check(query != nullptr, error, sql);
  libmsi_query_execute(query, nullptr, &error);
  std::vector<std::vector<std::string>> rows;
  while (LibmsiRecord* record = libmsi_query_fetch(query, nullptr)) {
    std::vector<std::string> row;
    for (guint f = 1; f <= columns; ++f) {
      bool isInt = false;
      // With `intColumns` {2}, a row of File and FileSize comes back as {"app.exe", "4000"}: field
      // 2 is read as an integer and then written out as text.
      for (guint c : intColumns) isInt = isInt || c == f;
      if (isInt) {
        row.push_back(std::to_string(libmsi_record_get_int(record, f)));
      } else {
        // The string is a copy that g_free must release. A null field becomes "", so null and
        // empty look alike to the test.
        gchar* text = libmsi_record_get_string(record, f);
        row.push_back(text ? text : "");
        g_free(text);
      }
    }
    rows.push_back(row);
    g_object_unref(record);
  }
  g_clear_error(&error);
  libmsi_query_close(query, nullptr);
  g_object_unref(query);
  g_object_unref(db);
  return rows;
}

/// A summary information property of a package: text, or an integer as text.
inline std::string readMsiSummary(const std::string& hostPath, LibmsiProperty property) {
  GError* error = nullptr;
  LibmsiDatabase* db =
      libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
  msi_test_detail::check(db != nullptr, error, "open " + hostPath);
  LibmsiSummaryInfo* si = libmsi_summary_info_new(db, 0, &error);
  std::string out;
  // Missing summary information leaves `out` empty, whereas a package that cannot be opened throws
  // above.
  if (si) {
    LibmsiPropertyType type = libmsi_summary_info_get_property_type(si, property, &error);
    // The integer 2 stored by makeMsiTestPackage comes back as "2". Types other than integer are
    // read as a string.
    if (type == LIBMSI_PROPERTY_TYPE_INT) {
      out = std::to_string(libmsi_summary_info_get_int(si, property, &error));
    } else {
      // This text belongs to `si` and is not freed here, so it is copied into `out` before `si` is
      // released.
      const gchar* text = libmsi_summary_info_get_string(si, property, &error);
      out = text ? text : "";
    }
    g_object_unref(si);
  }
  g_clear_error(&error);
  g_object_unref(db);
  return out;
}

}  // namespace setup::test
