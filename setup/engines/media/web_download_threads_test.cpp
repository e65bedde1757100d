#include "setup/engines/media/web_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/media/loopback_http_server_test_util.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

namespace reg = platform::registry;
using testing::loopbackBody;
using testing::LoopbackHttpServer;

TEST(WebDownloadTextsTest, SplitUrlCredentials) {
  struct Case {
    std::string address, wantAddress, wantUser, wantPassword;
  };
  const std::vector<Case> cases = {
      {"https://me:pw@host/a.7zip", "https://host/a.7zip", "me", "pw"},
      {"HTTP://me:p:w@host/x", "HTTP://host/x", "me", "p:w"},
      {"http://host/a@b:c", "http://host/a@b:c", "", ""},  // "@" after the first "/"
      {"http://me@host/x", "http://me@host/x", "", ""},    // no ":" before "@"
      {"ftp://me:pw@host/x", "ftp://me:pw@host/x", "", ""},
      {"http://me:pw@host", "http://me:pw@host", "", ""},  // no "/" at all
  };
  for (const auto& c : cases) {
    std::string address = c.address, user = "x", password = "y";
    SplitUrlCredentials(address, user, password);
    EXPECT_EQ(address, c.wantAddress) << c.address;
    EXPECT_EQ(user, c.wantUser) << c.address;
    EXPECT_EQ(password, c.wantPassword) << c.address;
  }
  EXPECT_EQ(maskUrlCredentials("https://me:pw@host/a"), "https://me:********@host/a");
  EXPECT_EQ(maskUrlCredentials("http://host/a"), "http://host/a");
  EXPECT_EQ(maskUrlCredentials("http://me:pw@host"), "http://me:********@host");
}

TEST(WebDownloadTextsTest, FormatThousandsAndResumeOffsets) {
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(FormatThousands(3000000000LL), "3,000,000,000");
  struct Case {
    std::int64_t partial;
    bool resume;
    std::int64_t offset;
  };
  for (auto c : std::vector<Case>{
           {5000, true, 2952}, {5000, false, 0}, {2048, true, 0}, {2049, true, 1}, {0, true, 0}})
    EXPECT_EQ(resumeOffset(c.partial, c.resume), c.offset) << c.partial;
}

TEST(WebDownloadTextsTest, ContentRangeStart) {
  struct Case {
    const char* value;
    std::int64_t start;
  };
  const Case cases[] = {
      {"bytes 2952-299999/300000", 2952},
      {"bytes=0-9/10", 0},
      {"bytes 2147483646-2147483646/2147483647", 2147483646},
      {"bytes 2147483647-2147483647/2147483648", -1},  // past any file a download holds
      {"bytes 99999999999999999999999999-1/2", -1},    // no overflow
      {"bytes */300000", -1},
      {"bytes 12", -1},
      {"items 1-2/3", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.start, contentRangeStart(c.value)) << c.value;
}

class WebDownloadTest : public ::testing::Test {
 protected:
  WebDownloadTest()
      : body(loopbackBody(300000)),
        server(body),
        registry(reg::memoryRegistry()),
        download({machine.fs(), *registry, messages, "C:\\Cache\\Internet",
                  [this](std::string_view line) { traces.emplace_back(line); }}) {
    download.setStallSeconds(1);
    download.setTimeoutSeconds(1);
  }

  bool fetch(const std::string& path, bool resume = false) {
    MediaDownload d;
    d.address = server.url(path);
    d.target = "C:\\Data\\web1.7zip";
    d.resume = resume;
    machine.mkdir("drive_c/Data");
    return download.DownloadMediaFile(d, [this](int percent, const std::string& text) {
      percents.push_back(percent);
      texts.push_back(text);
      return keepGoing;
    });
  }
  std::string target() { return machine.hostRead("drive_c/Data/web1.7zip"); }
  void useHttpClient() {
    download.setBinding([] { return false; });
  }

  std::string body;
  LoopbackHttpServer server;
  platform::winpath::TempMachine machine;
  std::unique_ptr<reg::Registry> registry;
  RuntimeMessages messages;
  std::vector<std::string> traces;
  WebDownload download;
  std::vector<int> percents;
  std::vector<std::string> texts;
  bool keepGoing = true;
};

TEST_F(WebDownloadTest, HttpClientOutcomes) {
  struct Case {
    std::string path;
    std::string partial;  // "" for no partial file
    bool resume;
    bool ok;
    std::string range;  // the GET's Range header
  };
  const std::string garbage(5000, 'g');
  const std::vector<Case> cases = {
      {"/file", "", false, true, ""},
      {"/file", body.substr(0, 5000), true, true, "bytes=2952-"},
      {"/file", garbage, false, true, ""},
      {"/file", body.substr(0, 2000), true, true, ""},
      {"/nolength", "", false, true, ""},
      {"/redirect", "", false, true, ""},
      // The server ignores the range: the file is written again from its start.
      {"/norange", garbage, true, true, "bytes=2952-"},
      // A part other than the one asked for, a cut body, a stall: failures.
      {"/badrange", body.substr(0, 5000), true, false, "bytes=2952-"},
      {"/shiftrange", body.substr(0, 5000), true, false, "bytes=2952-"},
      // A body shorter than the length announced before it, ended cleanly.
      {"/shrunk", "", false, false, ""},
      {"/cut", "", false, false, ""},
      {"/stall", "", false, false, ""},
      {"/missing", "", false, false, ""},
  };
  useHttpClient();
  std::size_t seen = 0;
  for (const auto& c : cases) {
    machine.put("drive_c/Data/web1.7zip", c.partial);
    if (c.partial.empty()) std::filesystem::remove(machine.root() + "/drive_c/Data/web1.7zip");
    percents.clear();
    bool ok = fetch(c.path, c.resume);
    EXPECT_EQ(ok, c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(target(), body) << c.path;
      if (c.path != "/nolength") EXPECT_EQ(percents.back(), 100) << c.path;
    }
    auto requests = server.requests();
    std::string getRange = "none";
    for (std::size_t i = seen; i < requests.size(); ++i)
      if (requests[i].method == "GET") getRange = requests[i].range;
    if (c.path != "/missing") EXPECT_EQ(getRange, c.range) << c.path;
    if (c.path == "/missing") EXPECT_EQ(getRange, "none") << "a 404 on HEAD ends it";
    seen = requests.size();
  }
  EXPECT_FALSE(download.monikerAvailable());
}

TEST_F(WebDownloadTest, UnknownLengthKeepsTheBarMovingWithoutPercentText) {
  useHttpClient();
  ASSERT_TRUE(fetch("/nolength"));
  ASSERT_GE(percents.size(), 2u);
  for (std::size_t i = 0; i < percents.size(); ++i)
    EXPECT_EQ(percents[i], static_cast<int>((i + 1) % 101));
  EXPECT_EQ(texts.back(), FormatThousands(300000) + " bytes received");
}

TEST_F(WebDownloadTest, CancelFromTheProgressEndsTheDownload) {
  keepGoing = false;
  useHttpClient();
  EXPECT_FALSE(fetch("/file"));
  download.setBinding({});
  WebDownload service({machine.fs(), *registry, messages, "C:\\Cache\\Internet", {}});
  MediaDownload d{server.url("/file"), "C:\\Data\\w.7zip", "", "", "", "", false};
  EXPECT_FALSE(service.DownloadMediaFile(d, [](int, const std::string&) { return false; }));
  EXPECT_TRUE(service.monikerAvailable());
}

TEST_F(WebDownloadTest, ServiceRouteCopiesTheCacheFileAndReportsItsStatuses) {
  ASSERT_TRUE(fetch("/file"));
  EXPECT_EQ(target(), body);
  EXPECT_TRUE(download.monikerAvailable());
  EXPECT_EQ(download.lastCacheFile(), "C:\\Cache\\Internet\\file");
  EXPECT_EQ(texts.front(), "Locating resource 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      FormatThousands(300000) + " bytes received, 100% complete"),
            texts.end());
  EXPECT_EQ(texts.back(), "Finishing data transfer");
  // A failure through the service does not try the HTTP client.
  std::size_t before = server.requests().size();
  EXPECT_FALSE(fetch("/missing"));
  EXPECT_EQ(server.requests().size(), before + 1);
  EXPECT_FALSE(fetch("/cut"));
}

TEST_F(WebDownloadTest, AFileLargerThanADownloadMayHoldIsRefusedBeforeTheTargetIsTouched) {
  // The HTTP client asks HEAD first: the target, a part of an earlier
  // download, stays as it was; nothing is asked with GET.
  useHttpClient();
  machine.put("drive_c/Data/web1.7zip", "partial");
  EXPECT_FALSE(fetch("/huge", true));
  EXPECT_EQ("partial", target());
  for (const testing::LoopbackRequest& request : server.requests()) {
    EXPECT_NE("GET", request.method);
  }
  EXPECT_NE(traces.end(), std::find_if(traces.begin(), traces.end(), [](const std::string& line) {
              return line.find("10995116277760 bytes, more than the 2147483646") !=
                     std::string::npos;
            }));
}

TEST_F(WebDownloadTest, AFailedServiceDownloadLeavesNoPartOfAFile) {
  // Through the URL download service nothing is resumed: the cache file of
  // a failed transfer goes, and the target is never written.
  for (const char* path : {"/cut", "/huge", "/stall"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fetch(path));
    EXPECT_FALSE(machine.hostExists("drive_c/Cache/Internet/" + std::string(path + 1)));
    EXPECT_FALSE(machine.hostExists("drive_c/Data/web1.7zip"));
  }
  ASSERT_TRUE(fetch("/file"));
  EXPECT_TRUE(machine.hostExists("drive_c/Cache/Internet/file"));
}

TEST_F(WebDownloadTest, ServiceRouteUsesAddressCredentialsForThatTransferOnly) {
  MediaDownload d;
  d.address = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/auth";
  d.target = "C:\\Data\\a.7zip";
  ASSERT_TRUE(download.DownloadMediaFile(d, [this](int, const std::string& text) {
    texts.push_back(text);
    return true;
  }));
  EXPECT_EQ(server.requests().back().authorization, "Basic dXNlcjpzZWNyZXQ=");
  d.address = server.url("/auth");
  EXPECT_FALSE(download.DownloadMediaFile(d, {}));
  EXPECT_EQ(server.requests().back().authorization, "");
  for (const auto& line : traces) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  for (const auto& line : texts) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// Whatever stood there before (nothing, a DWORD, even the largest one, or a
// value of another type and length) stands there again, type and bytes.
TEST_F(WebDownloadTest, ReceiveTimeoutIsSetForTheDownloadAndRestored) {
  struct Case {
    const char* what;
    bool before;
    reg::DWORD type;
    std::string bytes;
  };
  const Case cases[] = {
      {"absent", false, 0, ""},
      {"a DWORD", true, reg::REG_DWORD, std::string("\x88\x13\0\0", 4)},
      {"the largest DWORD", true, reg::REG_DWORD, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"a text", true, reg::REG_SZ, std::string("30\0", 3)},
      {"a text of four bytes", true, reg::REG_SZ, std::string("120\0", 4)},
      {"a long binary", true, reg::REG_BINARY, std::string(40, '\x01')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reg::HKEY key = 0;
    ASSERT_EQ(registry->RegCreateKeyExA(reg::HKEY_CURRENT_USER, kInternetSettingsKey, 0,
                                        reg::KEY_ALL_ACCESS, &key),
              reg::ERROR_SUCCESS);
    if (c.before)
      registry->RegSetValueExA(key, kReceiveTimeoutValue, c.type,
                               reinterpret_cast<const reg::BYTE*>(c.bytes.data()),
                               static_cast<reg::DWORD>(c.bytes.size()));
    auto read = [&](reg::DWORD& type, std::string& bytes) {
      std::vector<reg::BYTE> data(256);
      reg::DWORD size = static_cast<reg::DWORD>(data.size());
      reg::LONG result =
          registry->RegQueryValueExA(key, kReceiveTimeoutValue, &type, data.data(), &size);
      bytes.assign(data.begin(), data.begin() + (result == reg::ERROR_SUCCESS ? size : 0));
      return result;
    };
    reg::DWORD type = 0;
    std::string during;
    download.setTimeoutSeconds(30);
    MediaDownload d{server.url("/file"), "C:\\Data\\t.7zip", "", "", "", "", false};
    ASSERT_TRUE(download.DownloadMediaFile(d, [&](int, const std::string&) {
      read(type, during);
      return true;
    }));
    EXPECT_EQ(reg::REG_DWORD, type);
    EXPECT_EQ(std::string("\x30\x75\0\0", 4), during) << "30000";
    std::string after;
    if (c.before) {
      EXPECT_EQ(read(type, after), reg::ERROR_SUCCESS);
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.bytes, after);
    } else {
      EXPECT_NE(read(type, after), reg::ERROR_SUCCESS) << "deleted again";
    }
    registry->RegDeleteValueA(key, kReceiveTimeoutValue);
    registry->RegCloseKey(key);
  }
}

TEST_F(WebDownloadTest, AfterABindingFailureTheRunUsesTheHttpClient) {
  int binds = 0;
  download.setBinding([&] {
    ++binds;
    return false;
  });
  ASSERT_TRUE(fetch("/file"));
  ASSERT_TRUE(fetch("/file"));
  EXPECT_EQ(binds, 1);
  EXPECT_FALSE(download.monikerAvailable());
  int heads = 0;
  for (const auto& r : server.requests()) heads += r.method == "HEAD";
  EXPECT_EQ(heads, 2);
}

}  // namespace
}  // namespace setup
