/*
 * Pins which names count as secret and how their values are masked, in free text and in name and
 * value lists. Two tests run tables of input and expected output, with a trace naming the failing
 * row; the third checks a single list.
 */
#include "setup/variables/secret_values.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(SecretValues, SecretNames) {
  struct Case {
    const char* name;
    const char* hidden;
    bool secret;
  };
  // "X; ApiKey ;Y" shows that blanks around a listed name do not count, and APIKEYS that a listed
  // name must match whole, unlike the built-in words.
  const Case cases[] = {
      {"PASSWORD", "", true},       {"DbPassword", "", true},
      {"PROXYPASSWD", "", true},    {"SQLPWD", "", true},
      {"client_secret", "", true},  {"TARGETDIR", "", false},
      {"PASS", "", false},          {"", "", false},
      {"APIKEY", "APIKEY", true},   {"apikey", "X; ApiKey ;Y", true},
      {"APIKEYS", "APIKEY", false}, {"X", ";;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.hidden);
    EXPECT_EQ(c.secret, isSecretName(c.name, c.hidden));
    EXPECT_EQ(c.secret ? "********" : "value", traceableValue(c.name, "value", c.hidden));
  }
}

TEST(SecretValues, AssignmentsInATextAreMaskedByTheirNames) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // In "a==PASSWORD=x" the value of the plain name "a" is not skipped, so the secret assignment
  // inside it is still found.
  const Case cases[] = {
      {"TARGETDIR=C:\\App PASSWORD=hunter2 SILENT=1",
       "TARGETDIR=C:\\App PASSWORD=******** SILENT=1"},
      {"msiexec /i x.msi DBPWD=\"a b \"\"c\" NEXT=1", "msiexec /i x.msi DBPWD=******** NEXT=1"},
      {"  < SQL_SECRET=x=y >", "  < SQL_SECRET=******** >"},
      {"PWD=", "PWD=********"},
      {"a==PASSWORD=x", "a==PASSWORD=********"},
      {"PASSWORD=\"unterminated", "PASSWORD=********"},
      {"KEY=1 key=2", "KEY=******** key=********"},
      {"no assignment here", "no assignment here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.masked, maskSecretAssignments(c.text, "KEY"));
  }
}

TEST(SecretValues, PairsKeepTheirNames) {
  // Seven strings make three pairs and a last name without value.
  EXPECT_EQ(
      (std::vector<std::string>{"USER", "me", "PASSWORD", "********", "TOKEN", "********", "LAST"}),
      maskSecretPairs({"USER", "me", "PASSWORD", "p", "TOKEN", "t", "LAST"}, "token"));
}

}  // namespace
}  // namespace setup
