/*
 * Keeps one constant row per job kind and finds a row by using the enum value as its index.
 */
#include "setup/engines/jobs/job_kinds.h"

namespace setup {

namespace {

// Rows must stand in the order of JobKindId, as nothing compares `id` with the index. A new kind
// needs its enum value, a higher kJobKindCount and a row at the same position; with the count
// raised but no row added, the last element would still compile, zero-initialised as Native with
// no kill rule.
constexpr std::array<JobKindInfo, kJobKindCount> kKinds = {{
    {JobKindId::Native, "TNativeThread", "spoolTimer", KillRule::Compare, WakeUp::Application,
     true},
    {JobKindId::WindowsInstaller, "TMSIThread", "", KillRule::None, WakeUp::None, false},
    {JobKindId::Script, "TScriptThread", "plugTimer", KillRule::Compare, WakeUp::Application,
     false},
    {JobKindId::FindAllFiles, "TFindAllFilesThread", "tfafTimer", KillRule::Compare,
     WakeUp::Application, false},
    {JobKindId::RunApp, "TRunApp", "traTimer", KillRule::Immediate, WakeUp::Application, false},
    {JobKindId::RunAs, "TRunAs", "traxTimer", KillRule::Immediate, WakeUp::Application, false},
    {JobKindId::DirectExtract, "TDirectExtractMedia", "tdemTimer", KillRule::Compare,
     WakeUp::PageThenApplication, false},
    {JobKindId::ExtractMedia, "TExtractMedia", "thxTimer", KillRule::Compare,
     WakeUp::PageThenApplication, false},
    {JobKindId::GrabMedia, "TGrabMedia", "thyTimer", KillRule::Compare, WakeUp::Application, false},
    {JobKindId::CopyMedia, "TCopyMedia", "thzTimer", KillRule::Compare, WakeUp::PageThenApplication,
     false},
}};

}  // namespace

const JobKindInfo& jobKindInfo(JobKindId kind) {
  // at() throws std::out_of_range for a value outside 0 to 9.
  return kKinds.at(static_cast<std::size_t>(kind));
}

const std::array<JobKindInfo, kJobKindCount>& jobKinds() {
  return kKinds;
}

}  // namespace setup
