#pragma once
// The Win32 registry's numbers: handle, type, access and error values as the
// 32-bit programs see them (the Windows names, for grep).

#include <cstdint>
#include <string_view>

namespace platform::registry {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using REGSAM = std::uint32_t;
using BYTE = std::uint8_t;

/// A key handle: 32 bits, as in the 32-bit programs. The predefined roots
/// have their real values, so that a root written as a signed number
/// (-2147483646 for HKEY_LOCAL_MACHINE) reads back as the same root.
using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

/// True for the five roots above.
bool isPredefinedKey(HKEY key);
/// "HKEY_LOCAL_MACHINE" ...; "" for any other handle.
std::string_view rootName(HKEY key);
/// The root as its signed 32-bit number (HKEY_LOCAL_MACHINE: -2147483646).
inline std::int32_t rootCode(HKEY key) {
  return static_cast<std::int32_t>(key);
}
/// The inverse of rootCode.
inline HKEY rootFromCode(std::int32_t code) {
  return static_cast<HKEY>(code);
}

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;

// Options and dispositions of RegCreateKeyExA.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Error codes the registry calls return.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;         // no such key or value
inline constexpr LONG ERROR_ACCESS_DENIED = 5;          // handle lacks the right; key has subkeys
inline constexpr LONG ERROR_INVALID_HANDLE = 6;         // closed or unknown handle
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;     // bad name, flags or buffer
inline constexpr LONG ERROR_MORE_DATA = 234;            // buffer too small
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;        // enumeration past the end
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;  // the store could not be read or written
inline constexpr LONG ERROR_KEY_DELETED = 1018;         // the handle's key was deleted

/// Longest key name (one level) and value name, in bytes.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;

}  // namespace platform::registry
