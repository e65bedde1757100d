/*
 * Replaces the values of secret variables by kMaskedValue: for a single value, in running text
 * with NAME=value parts, and in a list of name and value pairs. All three rest on isSecretName,
 * which decides by the name alone and does not look at the value. The functions keep no state and
 * return new text or a new list.
 */
#include "setup/variables/secret_values.h"

#include "platform/text/casefold.h"

namespace setup {
namespace {

// Matched anywhere in a name and in any case, so DbPwdFile counts as secret too.
constexpr std::string_view kSecretMarks[] = {"PASSWORD", "PASSWD", "PWD", "SECRET"};

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Where a value that starts at `start` ends.
std::size_t valueEnd(std::string_view text, std::size_t start) {
  if (start < text.size() && text[start] == '"') {
    std::size_t i = start + 1;
    while (i < text.size()) {
      if (text[i] != '"') {
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote belongs to the value: "a""b" ends after its last quote, not after the a.
        i += 2;
      } else {
        return i + 1;
      }
    }
    // Without a closing quote the whole rest of the text counts as the value.
    return text.size();
  }
  std::size_t i = start;
  while (i < text.size() && !isWhiteSpace(text[i])) ++i;
  return i;
}

}  // namespace

bool isSecretName(std::string_view name, std::string_view hiddenNames) {
  if (name.empty()) return false;
  for (std::string_view mark : kSecretMarks) {
    if (platform::text::findNoCase(name, mark) != std::string_view::npos) return true;
  }
  while (!hiddenNames.empty()) {
    std::size_t semicolon = hiddenNames.find(';');
    std::string_view listed = hiddenNames.substr(0, semicolon);
    while (!listed.empty() && isWhiteSpace(listed.front())) listed.remove_prefix(1);
    while (!listed.empty() && isWhiteSpace(listed.back())) listed.remove_suffix(1);
    // The name is not empty here, so empty items, as in A;;B, match nothing.
    if (platform::text::equalsNoCase(listed, name)) return true;
    // Needed for the last item: npos + 1 wraps to 0, which would remove nothing and repeat the
    // loop for good.
    if (semicolon == std::string_view::npos) break;
    hiddenNames.remove_prefix(semicolon + 1);
  }
  return false;
}

std::string traceableValue(std::string_view name, std::string_view value,
                           std::string_view hiddenNames) {
  return isSecretName(name, hiddenNames) ? std::string(kMaskedValue) : std::string(value);
}

std::string maskSecretAssignments(std::string_view text, std::string_view hiddenNames) {
  std::string out;
  // Offset up to which the input has been dealt with; the search for a name does not go back
  // beyond it into a masked value.
  std::size_t copied = 0;
  for (std::size_t equals = text.find('='); equals != std::string_view::npos;
       equals = text.find('=', equals + 1)) {
    std::size_t nameStart = equals;
    while (nameStart > copied && isNameCharacter(text[nameStart - 1])) --nameStart;
    if (!isSecretName(text.substr(nameStart, equals - nameStart), hiddenNames)) continue;
    std::size_t end = valueEnd(text, equals + 1);
    out.append(text.substr(copied, equals + 1 - copied));
    out.append(kMaskedValue);
    copied = end;
    // The loop searches on from equals + 1, thus from end, and so skips signs inside the masked
    // value. In PWD=a=b X=1 the value ends at 7, and the next sign found is the one at 9, not the
    // one at 5.
    equals = end == 0 ? 0 : end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> maskSecretPairs(std::vector<std::string> pairs,
                                         std::string_view hiddenNames) {
  // A last name without a value is left as it is.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (isSecretName(pairs[i], hiddenNames)) pairs[i + 1] = kMaskedValue;
  }
  return pairs;
}

}  // namespace setup
