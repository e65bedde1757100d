/*
 * Wraps readProgramPayload so that a caller need only test `payload`: an empty result and the
 * payload, image size and mapped file errors become text in `problem`; other exceptions pass
 * through.
 */
#include "setup/script/program_payload.h"

#include "setup/script/image_size.h"
#include "setup/system/mapped_file.h"

namespace setup {

PayloadSearch findProgramPayload(const std::string& programHostPath) {
  PayloadSearch search;
  try {
    search.payload = readProgramPayload(programHostPath);
    if (!search.payload) search.problem = "nothing follows the program image";
  } catch (const PayloadError& e) {
    search.problem = e.what();
  } catch (const ImageSizeError& e) {
    search.problem = e.what();
  } catch (const MappedFileError& e) {
    search.problem = e.what();
  }
  return search;
}

}  // namespace setup
