/*
 * Tests the registry file as several processes meet it: one after another, at the same time, while
 * a lock is held, and after a process is killed. A separate writer program is started on the same
 * file, and its results are read back through a registry opened here. The tests use the 64-bit
 * view for the shared key, so this process must pass KEY_WOW64_64KEY wherever it looks for the
 * writer's work. Each test gets a fixture, and with it a folder, of its own.
 */
#include "platform/registry/sqlite_registry_store.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry_test_util.h"

// POSIX leaves this declaration to the program; it hands the writer this process's environment.
extern char** environ;

namespace platform::registry {
namespace {

/// Starts the writer program (registry_test_writer.cpp) on the file.
pid_t startWriter(const std::string& file, const std::string& tag, int count) {
  std::string countText = std::to_string(count);
  // The argument list must end with a null pointer, and the strings it points into must live until
  // posix_spawn returns.
  const char* argv[] = {REGISTRY_TEST_WRITER, file.c_str(), tag.c_str(), countText.c_str(),
                        nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so anything but zero means that
  // no process was started.
  if (posix_spawn(&pid, REGISTRY_TEST_WRITER, nullptr, nullptr, const_cast<char**>(argv), environ))
    throw std::runtime_error("cannot start the writer");
  return pid;
}

/// The writer's exit code.
int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A writer ended by a signal has no exit code; -1 keeps it from passing for a success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the number in the host's byte order. Data shorter than four bytes fills only the first
// ones and the rest stay zero, so a short value gives a failed comparison instead of a read past
// its end.
DWORD dwordOf(const std::string& data) {
  DWORD value = 0;
  std::memcpy(&value, data.data(), std::min<std::size_t>(4, data.size()));
  return value;
}

class SqliteRegistryFileTest : public ::testing::Test {
 protected:
  // Must stay above file, whose initialiser uses the folder's path: members are made in order of
  // declaration.
  TempFolder folder;
  std::string file = registryFilePath(folder.path());
};

TEST_F(SqliteRegistryFileTest, ALaterProcessSeesWhatAnEarlierOneWrote) {
  ASSERT_EQ(0, waitFor(startWriter(file, "first", 3)));
  auto registry = openRegistryFile(file, Bitness{});
  RegistryVerbs v(*registry);
  HKEY shared = v.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  EXPECT_EQ((std::vector<std::string>{"first_0", "first_1", "first_2"}), v.valueNames(shared));
  // Asked for in another case than it was written in, so this also checks the lookup by folded
  // name.
  ReadValue two = v.read(shared, "FIRST_2");
  EXPECT_EQ(REG_DWORD, two.type);
  EXPECT_EQ(2u, dwordOf(two.data));

  // And the other way: this process writes, a new process adds to it.
  v.set(shared, "mine", REG_SZ, "kept");
  // Closes this process's registry before the second writer starts, so what the writer finds must
  // come from the file. The handle in shared goes with it, which is why the key is opened anew
  // below.
  registry.reset();
  ASSERT_EQ(0, waitFor(startWriter(file, "second", 1)));
  registry = openRegistryFile(file, Bitness{});
  RegistryVerbs again(*registry);
  EXPECT_EQ("kept", again.get(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", "mine", KEY_WOW64_64KEY));
  // Three values of the first writer, "mine", and one of the second writer make five.
  EXPECT_EQ(5u, again
                    .valueNames(again.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared",
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY))
                    .size());
}

TEST_F(SqliteRegistryFileTest, ProcessesWritingAtOnceLoseNoWrite) {
  constexpr int kEach = 150;
  // This process holds the file open and writes too, while two writers run.
  auto registry = openRegistryFile(file, Bitness{});
  RegistryVerbs v(*registry);
  pid_t a = startWriter(file, "a", kEach);
  pid_t b = startWriter(file, "b", kEach);
  for (int i = 0; i < kEach; ++i) {
    std::string name = "c_" + std::to_string(i);
    // These values sit in keys of their own below Tree, so they add to the 450 subkeys counted
    // there but not to the 300 values counted in Shared.
    v.put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared\\Tree\\" + name, "v", name, KEY_WOW64_64KEY);
  }
  EXPECT_EQ(0, waitFor(a));
  EXPECT_EQ(0, waitFor(b));
  HKEY shared = v.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  EXPECT_EQ(2u * kEach, v.valueNames(shared).size());
  auto tree = v.subkeys(v.create(shared, "Tree"));
  EXPECT_EQ(3u * kEach, tree.size());
  // Subkeys are listed by folded name, not in the order they were made. The names start with a
  // lower-case tag letter, so folding does not change their order.
  EXPECT_TRUE(std::is_sorted(tree.begin(), tree.end()));
}

TEST_F(SqliteRegistryFileTest, ProcessesOpeningANewFileAtOnceAllGetIt) {
  // The first opening makes the file a WAL database; others that meet it
  // doing so wait instead of failing.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The -wal and -shm files belong to the database beside them and have to go with it, so that
    // each round starts from no file at all.
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    std::vector<pid_t> writers;
    // All six are started before the first is waited for; otherwise they would open the file in
    // turn and never meet.
    for (int i = 0; i < 6; ++i) writers.push_back(startWriter(file, "w" + std::to_string(i), 1));
    for (pid_t writer : writers) EXPECT_EQ(0, waitFor(writer));
  }
}

TEST_F(SqliteRegistryFileTest, WhatIsThereOpensWhileAnotherProcessHoldsTheWriteLock) {
  {
    auto first = openRegistryFile(file, Bitness{});
    first->RegCloseKey(RegistryVerbs(*first).create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop"));
  }
  // Another writer in the middle of its change (a connection of its own is
  // another process to SQLite's locks).
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &writer));
  // IMMEDIATE takes the write lock at once, without any change being made.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  // The file opens, and a key that is there is opened by a create, without
  // waiting for that writer.
  auto registry = openRegistryFile(file, Bitness{});
  HKEY key = 0;
  DWORD disposition = 0;
  // The lock is held by this very thread until the ROLLBACK below. A create that asked for the
  // write lock here would sit out the busy time-out of ten seconds and fail.
  EXPECT_EQ(ERROR_SUCCESS, registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\SHOP", 0,
                                                     KEY_ALL_ACCESS, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  EXPECT_EQ(ERROR_SUCCESS, registry->RegCloseKey(key));
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  // A new key still waits its turn and is made.
  EXPECT_EQ(ERROR_SUCCESS, registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\New", 0,
                                                     KEY_ALL_ACCESS, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
}

TEST_F(SqliteRegistryFileTest, AFileThatIsNoRegistryIsRefusedAndLeftAsItWas) {
  const std::string garbage = "this is not a database, it is someone's notes\n";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // it is opened as a registry.
  std::ofstream(file, std::ios::binary) << garbage;
  try {
    openRegistryFile(file, Bitness{});
    FAIL() << "opened";
  } catch (const RegistryStoreError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find(file)) << e.what();
  }
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(garbage, std::string(std::istreambuf_iterator<char>(in), {}));

  // Another program's SQLite database is not taken over either.
  std::string other = folder.path() + "/other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(other.c_str(), &db));
  // Leaves user_version at 0 but adds a table. Version 0 alone would pass for a new file; together
  // with a table it marks a foreign database.
  sqlite3_exec(db, "CREATE TABLE notes (text)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(SqliteRegistryStore{other}, RegistryStoreError);
  // SQLite creates a missing file but not the folders above it.
  EXPECT_THROW(SqliteRegistryStore{folder.path() + "/no/such/folder/x.db"}, RegistryStoreError);
}

TEST_F(SqliteRegistryFileTest, AWriterKilledMidWayLeavesAWholeRegistry) {
  // The count is far more than the writer can finish before the kill, so it is still busy then.
  pid_t writer = startWriter(file, "k", 1000000);
  // Wait (in real time: another process) until it has written something.
  std::size_t seen = 0;
  // Gives up after 500 pauses of 10 ms, about five seconds of waiting; the ASSERT_GE below then
  // reports that too little was written.
  for (int i = 0; i < 500 && seen < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Opening would create the file, and that is left to the writer.
    if (!std::filesystem::exists(file)) continue;
    auto registry = openRegistryFile(file, Bitness{});
    RegistryVerbs v(*registry);
    HKEY key = 0;
    // Opens instead of creating, so that polling adds nothing to the registry. Until the writer
    // has made the key this fails and seen stays as it was.
    if (registry->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0,
                                KEY_READ | KEY_WOW64_64KEY, &key) == 0)
      seen = v.valueNames(key).size();
  }
  // SIGKILL cannot be caught, so the writer gets no chance to finish or roll back its work.
  kill(writer, SIGKILL);
  // Once the process is gone the system has dropped its file locks, and the counts below can no
  // longer change.
  waitFor(writer);
  ASSERT_GE(seen, 20u);

  auto registry = openRegistryFile(file, Bitness{});
  RegistryVerbs v(*registry);
  HKEY shared = v.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  std::size_t values = v.valueNames(shared).size();
  std::size_t keys = v.subkeys(v.create(shared, "Tree")).size();
  EXPECT_GE(values, seen);
  // The writer makes an item's key and its value in separate steps, key first. A kill between them
  // leaves one key more: 57 values go with 57 or 58 keys, and any other difference means a lost or
  // half-made change.
  EXPECT_TRUE(keys == values || keys == values + 1) << keys << " keys, " << values << " values";
  v.set(shared, "after", REG_SZ, "still writable");
  EXPECT_EQ((ReadValue{0, REG_SZ, "still writable"}), v.read(shared, "after"));
}

}  // namespace
}  // namespace platform::registry
