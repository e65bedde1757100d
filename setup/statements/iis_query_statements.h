#pragma once
// The statements that read and change existing IIS sites and virtual
// folders at once: "Get IIS Site List", "Get IIS Site Index", "Get IIS
// Property", "Set IIS Property", "Delete IIS Site", "Delete Virtual Folder",
// "Control IIS Site" and "IIS Anonymous User". Each sets `IisHostName` from
// `IISHOST` first.

namespace setup {

class StatementHandlers;

/// The three queries store their result under the name between the "$"
/// marks of their result parameter, or the parameter as written,
/// upper-cased (`DefineVariable`, context "<name> Action"):
/// "Get IIS Site List" (p1) the sites' descriptions joined by "$NEWLINE$";
/// "Get IIS Site Index" (p2) the number of the site described by p1
/// (translated), "0" for none; "Get IIS Property" (p6) the property p5 of
/// the site p3 (before "|"; a true flag after it asks for the extended
/// call) itself (p1) or of its folder p4, "!ERROR!" when anything fails.
/// "Set IIS Property" writes p6 the same way; "Delete IIS Site" (p1),
/// "Delete Virtual Folder" (p1, p2) and "Control IIS Site" (p1, operation
/// p2 as written) report nothing and end silently on an error.
/// "IIS Anonymous User" stores the anonymous account in the variable p1 as
/// result statements do; nothing happens when p1 is empty.
/// The property statements and "Delete Virtual Folder" switch redirection
/// off meanwhile.
void addIisQueryStatements(StatementHandlers& handlers);

}  // namespace setup
