#include "kevarun/commands/xml_structure.h"

#include <optional>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "platform/text/lines.h"

namespace kevarun {

namespace {

constexpr int kErrSubscript = 9;
constexpr int kErrOverflow = 6;
/// Lines a declaration or comment skip looks at for its end.
constexpr int kSkipLines = 8;

const char* const kStructureError = "Struttura errata <CMD> ... </CMD>.     (Linea :";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// A file beyond the reader's limits.
struct TooLarge {
  int number;
  std::string reason;
};

/// The file's lines with their count.
class XmlLines {
 public:
  explicit XmlLines(std::string_view bytes) : reader_(bytes) {}

  /// The next line as read, or nothing at the end of the file.
  std::optional<std::string> next() {
    std::optional<std::string> line = reader_.next();
    if (!line) return line;
    if (count_ == kMaxXmlLines) throw TooLarge{kErrOverflow, "File XML oltre 32767 righe."};
    ++count_;
    if (line->size() > kMaxXmlLineLength) throw TooLarge{kErrOverflow, "Riga XML troppo lunga."};
    return line;
  }
  int count() const { return count_; }

 private:
  platform::text::LineReader reader_;
  int count_ = 0;
};

std::string cleaned(std::string_view line) {
  return TOGLITAB(trim(line));
}

/// Skips a declaration or a comment opened on `line`: what goes on as the
/// current line (" " when it ended there), or nothing at the end of the file.
std::optional<std::string> skipOpened(std::string line, std::string_view open,
                                      std::string_view close, XmlLines& lines) {
  if (!contains(line, open)) return line;
  for (int k = 0; k < kSkipLines; ++k) {
    if (contains(line, close)) return std::string(" ");
    std::optional<std::string> next = lines.next();
    if (!next) return std::nullopt;
    // An "<ECR>" ends what was left open, and goes on as it was read.
    if (contains(*next, "<ECR>")) return next;
    line = cleaned(*next);
  }
  return line;
}

/// "<X/>" becomes "<X></X>"; X runs from the second character to the "/>".
std::string expanded(const std::string& line) {
  const std::size_t end = line.find("/>");
  const std::string x = end > 1 ? line.substr(1, end - 1) : std::string();
  return "<" + x + "></" + x + ">";
}

}  // namespace

std::string TOGLITAB(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t') out += c;
  }
  return out;
}

std::string INSERISCIFILESUARRAY(std::string_view fileBytes, XmlItems& RigheXml,
                                 const TraceSink& traceFileOnly) {
  RigheXml.clear();
  XmlLines lines(fileBytes);
  bool ecrSeen = false;
  bool ecrClosed = false;
  bool commandOpen = false;
  auto at = [&](const char* text) { return text + str(lines.count()) + ")"; };
  auto store = [&](std::string item) {
    if (RigheXml.size() >= kRigheXmlSize) {
      throw TooLarge{kErrSubscript,
                     "File XML oltre " + std::to_string(kRigheXmlSize) + " righe significative."};
    }
    RigheXml.push_back(std::move(item));
  };
  try {
    while (std::optional<std::string> raw = lines.next()) {
      std::optional<std::string> line = skipOpened(cleaned(*raw), "<?", "?>", lines);
      if (line) line = skipOpened(std::move(*line), "<!", "-->", lines);
      if (!line) break;
      const std::string& l = *line;
      if (l.empty() || l == "<?" || l == "<!" || l == " ") continue;
      if (l == "<ECR>") {
        ecrSeen = true;
        store(l);
      } else if (l == "</ECR>") {
        if (commandOpen) return at(kStructureError);
        ecrClosed = true;
        store(l);
        break;
      } else if (l == "<CMD>") {
        if (!ecrSeen) return at("Manca <ECR>.     (Linea :");
        if (commandOpen) return at(kStructureError);
        commandOpen = true;
        store(l);
      } else if (l == "</CMD>") {
        if (!commandOpen) return at(kStructureError);
        commandOpen = false;
        store(l);
      } else if (ecrSeen) {
        store(contains(l, "/>") ? expanded(l) : l);
      }
    }
  } catch (const TooLarge& e) {
    traceFileOnly(ErrorTail::routineColon("INSERISCIFILESUARRAY").text(e.number));
    return at((e.reason + "     (Linea :").c_str());
  }
  if (!ecrSeen) return at("Manca <ECR>.    (Linea :");
  if (!ecrClosed) return at("Manca </ECR>.     (Linea :");
  return {};
}

}  // namespace kevarun
