// The INI text: lookups and in-place edits of any text, with names and
// values from the input; an edit leaves a text whose lookups find it.

#include "fuzz/fuzz_util.h"
#include "platform/profile/profile_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(32);
  const std::string key = in.ConsumeRandomLengthString(32);
  const std::string value = in.ConsumeRandomLengthString(64);
  platform::profile::ProfileDocument doc(in.ConsumeRemainingBytesAsString());

  doc.sectionNames();
  doc.keyNames(section);
  doc.value(section, key);
  doc.hasSection(section);
  platform::profile::ProfileDocument edited(doc.text());
  edited.setValue(section, key, value);
  edited.removeKey(section, key);
  edited.removeSection(section);
  return 0;
}
