/*
 * Keeps the first text seen for each control and derives from it what page preparation shows. Each
 * flow stores before it reads, and storing again under a known key does nothing, so the text
 * passed in counts only on the first call. Captions and items are then translated and expanded,
 * edits only translated, and memos returned as stored.
 */
#include "setup/wizard/pages/page_text_table.h"

#include "platform/forms/class_registry.h"
#include "platform/text/lines.h"
#include "setup/variables/runtime_messages.h"

namespace setup::wizard {

std::string CollapseDoubleBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Skips the second of a pair, so three backslashes become two and four also become two.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  // Looks at the input, not the result: \\srv\\share comes out of the loop as \srv\share and gets
  // its leading pair back here.
  if (text.substr(0, 2) == "\\\\") out.insert(0, 1, '\\');
  return out;
}

PageTextTable::PageTextTable(WizardScript& script) : script_(script), table_(false, 0, 2.0) {}

std::string PageTextTable::keyOf(std::string_view pageFile, std::string_view control) {
  std::string key(pageFile);
  key += '.';
  key += control;
  return key;
}

void PageTextTable::StoreDesignControlText(std::string_view pageFile, std::string_view control,
                                           std::string_view text) {
  std::string key = keyOf(pageFile, control);
  // The first text wins. By a later call the control may hold expanded text, which must not
  // replace the design.
  if (table_.ContainsKey(key)) return;
  std::string stored(text);
  if (languageCurrent()) {
    // An empty translation is ignored here, so the design text is stored; GetLocalizedControlText
    // returns a translation even when it is empty.
    if (auto translated = script_.findTranslation(pageFile, control); translated && !translated->empty()) {
      stored = *translated;
    }
  }
  table_.Put(key, stored);
}

std::string PageTextTable::GetDesignControlText(std::string_view pageFile,
                                                std::string_view control) const {
  return table_.TryGetValue(keyOf(pageFile, control)).value_or("");
}

std::string PageTextTable::GetLocalizedControlText(std::string_view pageFile,
                                                   std::string_view control) const {
  if (auto translated = script_.findTranslation(pageFile, control)) return *translated;
  return GetDesignControlText(pageFile, control);
}

void PageTextTable::RefreshControlCaption(platform::forms::Control& control,
                                          std::string_view pageFile) const {
  if (!platform::forms::hasProperty(control, "Caption")) return;
  // Expands the stored text anew, so variables changed since the last refresh show up.
  std::string text = script_.ExpandVariables(GetDesignControlText(pageFile, control.name()));
  if (platform::forms::propertyText(control, "Caption") != text) {
    platform::forms::setPropertyText(control, "Caption", text);
  }
}

void PageTextTable::Clear() {
  table_.Clear();
}

std::string PageTextTable::captionFlow(std::string_view pageFile, std::string_view control,
                                       std::string_view current) {
  StoreDesignControlText(pageFile, control, current);
  std::string text = GetDesignControlText(pageFile, control);
  // Looks the translation up again, so a language chosen after the text was stored still takes
  // effect.
  if (languageCurrent()) return script_.ExpandVariables(GetLocalizedControlText(pageFile, control));
  return script_.ExpandVariables(text);
}

std::vector<std::string> PageTextTable::itemsFlow(std::string_view pageFile, std::string_view control,
                                                  const std::vector<std::string>& items) {
  std::string joined = platform::text::joinLines(items);
  // Cuts the CR LF after the last line. An empty list gives a text shorter than that and is left
  // alone.
  if (joined.size() >= 2) joined.resize(joined.size() - 2);
  std::vector<std::string> lines = platform::text::splitLines(captionFlow(pageFile, control, joined));
  // Runs backwards so that erasing does not shift the items still to be checked. Positions can
  // differ from the design: a, empty, b becomes a, b.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return lines;
}

std::string PageTextTable::editFlow(std::string_view pageFile, std::string_view control,
                                    std::string_view current) {
  StoreDesignControlText(pageFile, control, current);
  std::string text = GetDesignControlText(pageFile, control);
  if (languageCurrent()) text = GetLocalizedControlText(pageFile, control);
  return text;
}

std::string PageTextTable::memoFlow(std::string_view pageFile, std::string_view control,
                                    std::string_view current) {
  StoreDesignControlText(pageFile, control, current);
  // Unlike in the other flows, a language set after the first store changes nothing here.
  return GetDesignControlText(pageFile, control);
}

std::string PageTextTable::withCaptionSuffix(std::string_view caption) const {
  std::string text(caption);
  std::string suffix = WizardCaptionSuffix();
  // The suffix counts wherever it stands in the caption, so preparing a page again does not append
  // it twice.
  std::size_t at = text.find(suffix);
  if (script_.titleOnly()) {
    if (at != std::string::npos) text.erase(at, suffix.size());
  } else if (at == std::string::npos) {
    text += suffix;
  }
  return text;
}

}  // namespace setup::wizard
