/*
 * Builds one fixed payload in which the lists that belong together agree: three statements, with a
 * GUID and a flag line for each at the same index. Each call returns a fresh value, so a test can
 * change its copy without touching another test's. The parameter records are tied to the
 * statements by GUID, not by index.
 */
#pragma once
// A small payload with every item filled, for the tests of setup/script.

#include "setup/script/script_payload.h"

namespace setup::testing {

inline ScriptPayload samplePayload() {
  ScriptPayload p;
  p.statementNames = TextList(Lookup::Plain, {"Set Variable", "End", "Install Files"});
  p.statementGuids = TextList(Lookup::Hashed, {"{11111111-1111-1111-1111-111111111111}",
                                               "{22222222-2222-2222-2222-222222222222}",
                                               "{33333333-3333-3333-3333-333333333333}"});
  // A record is a GUID line and the parameters after it, up to the next statement's GUID. "Set
  // Variable" and "Install Files" hold three parameters each; "End" has no record at all.
  p.parameterRecords =
      TextList(Lookup::Hashed,
               {"{11111111-1111-1111-1111-111111111111}", "TARGETDIR", "$", "C:\\App",
                "{33333333-3333-3333-3333-333333333333}", "OFFLINE\\", "*.*", "$TARGETDIR$"});
  p.statementFlags = TextList(Lookup::Plain, {"", "C", ""});
  p.productCode = "{AAAAAAAA-0000-0000-0000-000000000001}";
  p.title = "Kevarun";
  p.plugInStatements = TextList(Lookup::Plain, {"My Plugin Statement"});
  p.company = "Shop Tools";
  p.contact = "Support";
  p.helpLink = "http://example.invalid/help";
  p.updateLink = "http://example.invalid/update";
  p.comments = " leading blank kept";
  p.version = "1.2.3";
  p.webMediaBlocks = TextList(Lookup::Plain, {"offline", "0A1B"});
  p.mediaLocations = TextList(Lookup::Plain, {"", "", "OFFLINE\\"});
  p.mediaCacheMode = 1;
  p.componentSizes = TextList(Lookup::Plain, {"KOLV-PREDEF-COMPONENT", "1048576"});
  p.revisionCode = "{BBBBBBBB-0000-0000-0000-000000000002}";
  p.mediaFiles = TextList(Lookup::Hashed, {"OFFLINE", "0000000A\\a.txt", "OFFLINE\\1\\0000000A\\"});
  p.languageChoice = "FALSE";
  p.defaultLanguage = "Italian";
  p.commandHeaders = TextList(Lookup::Hashed, {"0A0B0C0D", "2"});
  p.buildConstants = TextList(Lookup::Hashed, {"BUILDMODE", "SFX", "TITLE", "Kevarun"});
  p.archiveCodePage = 1252;
  p.sourceLocations =
      TextList(Lookup::Hashed, {"C:\\proj\\kr.kiv*0", "C:\\proj\\kr.kiv*1", "C:\\proj\\kr.kiv*2"});
  // Larger than 32 bits can hold, so a narrower type on the way would change it.
  p.progressTotal = 5000000000LL;
  p.nativeFileHeaders =
      TextList(Lookup::Hashed, {"00000001", "NEWHEADER", "OFFLINE\\1\\2\\a.txt", ""});
  return p;
}

}  // namespace setup::testing
