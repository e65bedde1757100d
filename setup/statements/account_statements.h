#pragma once
// The statements that change local accounts, shares and access lists at
// once when they are reached (no undo entry): "Create Group", "Create
// User", "Delete User", "Delete Group", "Create Share", "Delete Share" and
// "Set Access Control". None stores a result and none reports a refusal:
// what the system refuses stays as it was and the script goes on.

namespace setup {

class StatementHandlers;

/// "Create Group": AddLocalGroup(computer p3, group p1, comment p2), the
/// names expanded, the comment translated first.
/// "Create User": CreateLocalUser with the user p1, full name p2, comment
/// p3, password p4, the flags p5 (cannot change the password), p6 (never
/// expires), p7 (disabled), the computer p8 and the groups p9: a comma
/// text whose items are comma texts, each giving its first element.
/// "Delete User", "Delete Group": (computer p2, name p1).
/// "Create Share": the folder of p1 (before "|"; the computer after it)
/// without a trailing backslash (a bare drive keeps one), the share name p2
/// and remark p3; redirection off meanwhile. "Delete Share": the share of
/// p1 before "|" on the computer after it.
/// "Set Access Control": the object p1 (a path, share, service or printer
/// name, or a key path after "HKCR\", "HKCU\", "HKLM\", "HKU\" or "HKCC\",
/// spelt so), made for each kind flag p12 to p16 in turn (file, share, key,
/// service, printer; the last one made is changed; none: nothing is). With
/// p9 each chosen account (p2 Everyone, p3 the setup's own, p4
/// Authenticated Users, p5 the account named by p6) gets the read grant (p7)
/// and then the full one (p8), each replacing its entries, the list
/// written back after each; else p10 leaves an empty list (nobody has
/// access) and p11 no list (everybody has). A key outside those roots, or
/// one that cannot be opened, is left alone. p14 switches the registry view
/// to the script's platform for the statement.
void addAccountStatements(StatementHandlers& handlers);

}  // namespace setup
