#pragma once
// The register's frame text, written independently of the bridge's own codec
// so that each checks the other: a frame is a run of fields, each one
// character whose code is the field's length plus 32, then the field's bytes.
// No separator, terminator or checksum at this level.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecrsim {

using Fields = std::vector<std::string>;

/// Longest text one field can carry (length character 255).
inline constexpr std::size_t kMaxFieldLength = 223;

/// The encoded field: length character, then the text. Throws
/// std::invalid_argument for a text longer than kMaxFieldLength.
std::string encodeField(std::string_view text);

/// All fields encoded in order; throws as encodeField().
std::string encodeFrame(const Fields& fields);

/// The fields of a frame, read strictly: nullopt for an empty frame, a length
/// character below 32 (a control character) or a field that announces more
/// bytes than the frame still holds. The register never guesses at a frame
/// the bridge got wrong.
std::optional<Fields> decodeFields(std::string_view frame);

/// The frame's fields joined by ";" for traces, undecodable bytes shown as a
/// hex dump ("?? 41 42").
std::string describeFrame(std::string_view frame);

}  // namespace ecrsim
