#pragma once
// The C calling contract of the IIS 7 helper libraries: the signature of
// each export. Texts are NUL-terminated code-page texts; numbers 32-bit
// signed; flags 32-bit values holding 0 or 1; a flag result is read from the
// low byte of the return value. A buffer export writes a NUL-terminated text
// of at most `size` bytes, its NUL included. Shared by setup, which calls
// the exports, and the libraries, which define them.

#include <cstdint>

namespace setup::iis_helper {

using Int = std::int32_t;
using Text = const char*;

/// CreateIISSite(description, site number text, IP, host header, port,
/// secure port, time-out, keep-alive, logging, ASP, executables,
/// unlimited connections, the helper flag, maximum connections, server
/// size).
using CreateIISSite = Int (*)(Text, Text, Text, Text, Text, Text, Int, Int, Int, Int, Int, Int, Int,
                              Int, Int);
/// GetIISSiteList(buffer, size), GetIISAnonUser(buffer, size).
using TextInBuffer = Int (*)(char*, Int);
/// GetIISProperty(site, folder path, property, buffer, size), and
/// GetIISPropertyEx.
using GetIISProperty = Int (*)(Int, Text, Text, char*, Int);
/// SetIISProperty(site, folder path, property, value), and
/// SetIISPropertyEx.
using SetIISProperty = Int (*)(Int, Text, Text, Text);
/// CreateIISSiteFolder(folder path, site, physical path, source access,
/// read, write, directory browsing, log visits, index, protection, execute
/// level, default-document flag, default documents, footer, anonymous,
/// NTLM, basic, MIME map, application pool, framework code).
using CreateIISSiteFolder = Int (*)(Text, Int, Text, Int, Int, Int, Int, Int, Int, Int, Int, Int,
                                    Text, Text, Int, Int, Int, Text, Text, Int);
/// DeleteIISSiteFolder(site, folder path).
using DeleteIISSiteFolder = Int (*)(Int, Text);
/// DeleteIISSite(site).
using DeleteIISSite = Int (*)(Int);
/// GetIISSiteState(site, out state).
using GetIISSiteState = Int (*)(Int, Int*);
/// ControlIISSite(site, operation).
using ControlIISSite = Int (*)(Int, Int);
/// GetIISSiteIndex(description, out site).
using GetIISSiteIndex = Int (*)(Text, Int*);
/// GetIISUniqueAccountID(out site).
using GetIISUniqueAccountID = Int (*)(Int*);

}  // namespace setup::iis_helper
