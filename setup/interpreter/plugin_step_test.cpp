#include "setup/interpreter/plugin_step.h"

#include <gtest/gtest.h>

#include "setup/interpreter/interpreter_test_util.h"

namespace setup {
namespace {

using platform::forms::Answer;

constexpr const char* kPluginFields = "plugin-statement Call Plugin\n";

struct PluginBench : InterpreterBench {
  PluginBench() {
    globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
    machine.put("drive_c/Temp/kiv1/plug.dll", "library");
  }
  /// A script of `lines` whose plug-in statement has the media location
  /// OFFLINE\ when `withMedia`.
  void loadPlugin(std::vector<std::string> lines, bool withMedia = false,
                  const std::string& fields = "media-mode 2\n") {
    std::string text = describe(lines, kPluginFields + fields);
    if (withMedia) {
      const std::string statement = "\nstatement Call Plugin\n";
      text.insert(text.find(statement) + statement.size(), "media OFFLINE\\\n");
    }
    globals.script = scriptbuild::parseDescription(text, "test.kiv");
  }
};

TEST(PluginStep, WithoutMediaLocationTheLibraryComesFromTheSupportFolderEvenInMediaMode2) {
  PluginBench b;
  b.plugins.plugin = [](const PluginCall&) { return std::string("ADDED,new,KEEP,kept"); };
  b.loadPlugin({"Set|KEEP|kept", "Set|DROPPED|x", "Call Plugin|$KEEP$ raw|C:\\Anywhere\\plug.dll"});
  b.run();
  ASSERT_EQ(1u, b.plugins.calls.size());
  const PluginCall& call = b.plugins.calls[0];
  EXPECT_EQ(b.globals.variables.supportFolder() + "plug.dll", call.library);
  EXPECT_EQ("$KEEP$ raw", call.parameter) << "parameter 1 goes as stored";
  EXPECT_NE(std::string::npos, call.variables.find("DROPPED"));
  EXPECT_TRUE(call.redirectionOff);
  EXPECT_EQ("new", b.var("ADDED"));
  EXPECT_EQ("kept", b.var("KEEP"));
  EXPECT_FALSE(b.globals.variables.VariableDefined("DROPPED"))
      << "the result replaces every variable";
}

TEST(PluginStep, AnEmptyResultFailsTheStatementOnlyWithAbortOnError) {
  for (const char* abort : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(abort);
    PluginBench b;
    b.plugins.plugin = [](const PluginCall&) { return std::string(); };
    b.loadPlugin({"Set|ABORTONERROR|" + std::string(abort), "Set|KEEP|kept",
                  "Call Plugin||plug.dll", "Say|after"});
    if (std::string(abort) == "TRUE")
      b.forms.prompter.expectBox(Answer::OK, "General setup failure");
    b.runToEnd();
    if (std::string(abort) == "TRUE") {
      EXPECT_EQ(kExitScriptError, b.startup.exitCode);
      EXPECT_EQ("", b.said);
    } else {
      EXPECT_EQ(0u, b.startup.exitCode);
      EXPECT_EQ("after ", b.said);
      EXPECT_EQ("kept", b.var("KEEP"));
    }
  }
}

TEST(PluginStep, AMissingLibraryIsToldAndSkippedUnlessSilent) {
  for (bool silent : {false, true}) {
    PluginBench b;
    b.globals.variables.setSilentMode(silent);
    if (!silent) b.forms.prompter.expectBox(Answer::OK, "Unable to load plug-in library");
    b.loadPlugin({"Call Plugin||missing.dll", "Say|after"});
    b.run();
    EXPECT_TRUE(b.plugins.calls.empty());
    EXPECT_EQ(silent ? 0u : 1u, b.forms.prompter.shown().size());
    EXPECT_EQ("after ", b.said);
  }
}

TEST(PluginStep, SilentWithoutSourcesFailsWithMessage18UnderAbortOnErrorElseSkips) {
  for (const char* abort : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(abort);
    PluginBench b;
    b.globals.variables.setSilentMode(true);
    b.loadPlugin({"Set|ABORTONERROR|" + std::string(abort), "Call Plugin||plug.dll", "Say|after"},
                 true, "media-mode 1\n");
    b.runToEnd();
    EXPECT_TRUE(b.plugins.calls.empty());
    EXPECT_TRUE(b.forms.prompter.shown().empty());
    if (std::string(abort) == "TRUE") {
      EXPECT_EQ(kExitScriptError, b.startup.exitCode);
      ASSERT_FALSE(b.reported.empty());
      EXPECT_NE(std::string::npos, b.reported.back().find("Original setup sources required"))
          << b.reported.back();
    } else {
      EXPECT_EQ(0u, b.startup.exitCode);
      EXPECT_EQ("after ", b.said);
    }
  }
}

TEST(PluginStep, ACancelDuringThePluginIsSettledOnceAndKeepsTheVariables) {
  PluginBench b;
  b.plugins.plugin = [&](const PluginCall& call) {
    b.globals.variables.SetVariable("KOLV_IsCancelled", "TRUE", "test");
    return call.variables;
  };
  b.forms.prompter.expectBox(Answer::OK, "Setup cancelled");
  b.loadPlugin(
      {"Set|ABORTONERROR|FALSE", "Call Plugin||plug.dll", "Call Plugin||plug.dll", "Say|after"});
  b.run();
  EXPECT_EQ(2u, b.plugins.calls.size());
  EXPECT_EQ(1u, b.forms.prompter.shown().size()) << "ABORTEDONERROR stops the second box";
  EXPECT_EQ("TRUE", b.var("ABORTEDONERROR"));
  EXPECT_EQ("after ", b.said);
}

}  // namespace
}  // namespace setup
