#include "kevarun/commands/xml_conversion.h"

#include <optional>
#include <utility>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/dbconv_header.h"
#include "kevarun/commands/xml_parameter_mapping.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {


bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// " (Linea : n)" with the given blanks before the parenthesis.
std::string atItem(std::size_t n, const char* blanks = "    ") {
  return blanks + std::string("(Linea :") + str(static_cast<double>(n)) + ")";
}

/// The command's name in its element: "<SALE>", "<SALE >" and
/// "<SALE></SALE>" all name SALE; an attribute stays part of the name.
std::string commandName(std::string_view element) {
  const std::size_t lt = element.find('<');
  const std::string_view s = lt == std::string_view::npos ? element : element.substr(lt + 1);
  if (contains(s, "/>")) return std::string(s.substr(0, s.size() - 2));
  if (contains(s, "</")) return trim(s.substr(0, s.find('>')));
  return s.empty() ? std::string() : trim(s.substr(0, s.size() - 1));
}

/// A conversion that ends with a reason.
struct Refusal {
  std::string reason;
};

/// One walk over the items of a file.
class Walk {
 public:
  Walk(const XmlItems& items, std::string_view DbCmdKM, std::string_view DbParKM,
       XmlFontState& font, const TraceSink& trace)
      : items_(items), cmd_(DbCmdKM), par_(DbParKM), font_(font), trace_(trace) {}

  XmlConversionOutcome run() {
    font_.FlagPrint = false;
    font_.FlagSetFont = false;
    try {
      traceItem(0);
      for (;;) {
        const std::string& it = traceItem(i_);
        if (it == "<CMD>") {
          command();
        } else if (it == "</ECR>") {
          out_.result = "OK";
          break;
        } else {
          ++i_;
        }
      }
    } catch (const Refusal& r) {
      out_.result = r.reason;
    } catch (const VbError& e) {
      trace_(ErrorTail::routineColon("CONVERTISCXMLINTXT").text(e.number()));
      out_.result = "Errore" + str(e.number()) + " nella conversione XML." + atItem(i_);
    }
    return std::move(out_);
  }

 private:
  const std::string& item(std::size_t i) const {
    static const std::string empty;
    if (i >= kRigheXmlSize) throw VbError(kErrSubscript);
    return i < items_.size() ? items_[i] : empty;
  }
  const std::string& traceItem(std::size_t i) {
    const std::string& it = item(i);
    trace_(" XML : " + it);
    return it;
  }
  void write(const std::string& line) { platform::text::appendLine(out_.text, line); }

  /// What a command's name alone changes for the elements that follow.
  void nameState(const std::string& name) {
    if (name == "E_DISCOUNT" || name == "E_DISCOUNT_CANCEL") mapping_.ModoSconto = 1;
    if (name == "E_INCREASE" || name == "E_INCREASE_CANCEL") mapping_.ModoSconto = 2;
    if (name == "SETLUCKYMSG") mapping_.luckyMessage = true;
    if (name == "PRINT") font_.FlagPrint = true;
    if (name == "SETFONT") font_.FlagSetFont = true;
    if (name == "SALE") font_.FlagPrint = false;
  }

  void command() {
    ++i_;
    const std::string name = commandName(traceItem(i_));
    nameState(name);
    const RecordDbCmd record = CERCACMD(cmd_, name);
    if (trim(record.Codice) == kCommandNotFound) {
      out_.removeOutput = true;
      throw Refusal{"Comando NON gestito." + atItem(i_ + 1)};
    }
    ++i_;
    if (record.PrimoParametro == 0) {
      std::string line = record.Codice;
      if (record.Campo1 != kDbConvNone) {
        line += ";" + trim(record.Campo1);
        if (record.Campo2 != kDbConvNone) line += ";" + trim(record.Campo2);
      }
      write(line);
      return;
    }
    const std::size_t element = i_ - 1;
    const std::string line = parameters(record, name);
    const std::string code = trim(record.Codice);
    // The run splits the line at every ";": it must hold the fields the
    // rules built, no more and no fewer.
    if (separatorsIn(line) != mapping_.separators) {
      throw Refusal{"Numero di campi errato : " + trim(record.Codice + line) + atItem(element + 1)};
    }
    if (code == "1082") {
      write("MACRO");
      write("SALVA_RAPPORTO_SU_FILE" + line);
    } else if (code == "1084") {
      write("MACRO");
      write("CANCELLA_RAPPORTO" + line);
    } else {
      const std::string command = code == "C" ? line : record.Codice + line;
      // A value must not turn its command into a line that the run skips or
      // takes for a comment or a directive: the command would be lost and
      // the file still answered OK. A code that is a comment itself is one
      // by the data's choice.
      if (!isComment(record.Codice) && !runsAsCommand(command)) {
        throw Refusal{"Riga non eseguibile come comando : " + trim(command) + atItem(element + 1)};
      }
      write(command);
    }
  }

  static bool isComment(std::string_view line) {
    return contains(line, "//") || contains(line, "\\\\");
  }

  /// The run reads `line` as a command line.
  static bool runsAsCommand(const std::string& line) {
    const std::string t = trim(line);
    return !t.empty() && t != "TRACE_ON" && t != "TRACE_OFF" && t != "CHIUDI_APPLICAZIONE" &&
           t != "MACRO" && !isComment(t) && !t.starts_with("PAUSA");
  }

  /// The fields of the parameter elements, up to and including the closing
  /// element. Only the closing element may follow the last parameter: an
  /// element named like the next command's first parameter is no parameter
  /// of this one.
  std::string parameters(const RecordDbCmd& command, const std::string& name) {
    std::string RigaComando;
    if (command.Campo1 != kDbConvNone) RigaComando = ";" + trim(command.Campo1);
    mapping_.position = 0;
    mapping_.separators = separatorsIn(RigaComando);
    const std::string code = trim(command.Codice);
    const std::string closing = "</" + name + ">";
    const int first = command.PrimoParametro;
    const int last = first + command.NumeroParametri - 1;
    for (int d = first; d <= last + 1; ++d) {
      const bool own = d <= last;
      const RecordDbPar record = own ? decodeRecordDbPar(par_, d) : RecordDbPar{};
      const std::string parameter = trim(record.Nome);
      const std::string element = traceItem(i_);
      if (!contains(element, "/")) {
        throw Refusal{"Manca parametro obbligatorio : </" + (own ? parameter : name) + ">" +
                      atItem(i_)};
      }
      ++i_;
      if (own && contains(element, "<" + parameter + ">")) {
        const std::string reason =
            addElementFields(code, element, mapping_, RigaComando, [&](bool withFont) {
              return withFont ? ESTRAIDATIPARAMETRI(element, record, font_, trace_)
                              : ESTRAIDATIPARAMETRI1(element, record, trace_);
            });
        if (!reason.empty()) throw Refusal{reason + atItem(i_)};
        continue;
      }
      if (own && record.Obbligatorio == "1") {
        throw Refusal{"Manca parametro obbligatorio : " + parameter + atItem(i_, "   ")};
      }
      if (element != closing) {
        throw Refusal{"Manca parametro obbligatorio : " + closing + atItem(i_, "     ")};
      }
      if (closing != "</PRESETLOGO>") {
        for (int k = d; k <= last; ++k) {
          const std::string fields = defaults(decodeRecordDbPar(par_, k));
          RigaComando += fields;
          mapping_.separators += separatorsIn(fields);
        }
      }
      break;
    }
    return RigaComando;
  }

  /// The fields an absent optional parameter adds.
  static std::string defaults(const RecordDbPar& record) {
    const std::string value = trim(record.Predefinito);
    if (value == kDbConvNone) return {};
    const std::string suffix = trim(record.Suffisso);
    return ";" + value + (suffix == kDbConvNone ? std::string() : ";" + suffix);
  }

  const XmlItems& items_;
  std::string_view cmd_;
  std::string_view par_;
  XmlFontState& font_;
  const TraceSink& trace_;
  XmlMappingState mapping_;
  XmlConversionOutcome out_;
  /// The item being walked; item 0 is "<ECR>".
  std::size_t i_ = 1;
};

/// A whole file; VbError 53 when it is not there.
std::string readWhole(platform::winpath::FileSystem& files, const std::string& path) {
  std::optional<std::string> bytes = files.readFile(path);
  if (!bytes) throw VbError(kErrFileNotFound);
  return std::move(*bytes);
}

}  // namespace

XmlConversionOutcome CONVERTISCXMLINTXT(const XmlItems& RigheXml, std::string_view DbCmdKM,
                                        std::string_view DbParKM, XmlFontState& font,
                                        const TraceSink& traceFileOnly) {
  return Walk(RigheXml, DbCmdKM, DbParKM, font, traceFileOnly).run();
}

XmlFileConverter::XmlFileConverter(platform::winpath::FileSystem& files, std::string programFolder,
                                   std::string workFolder, TraceSink traceFileOnly)
    : files_(files),
      programFolder_(std::move(programFolder)),
      workFolder_(std::move(workFolder)),
      trace_(std::move(traceFileOnly)) {}

std::string XmlFileConverter::CONVERSIONEDAXMLKEVAMANAGER(const std::string& name) {
  return convert(workFolder_ + "\\T_" + name, workFolder_ + "\\" + name);
}

std::string XmlFileConverter::convert(const std::string& xmlPath, const std::string& outputPath) {
  std::string result;
  // Each step names what it was reading when it failed.
  std::string reading = " in lettura del file XML.";
  const bool done = trapErrorsWith(
      [&] {
        const std::string xml = readWhole(files_, xmlPath);
        result = INSERISCIFILESUARRAY(xml, RigheXml_, trace_);
        if (!result.empty()) return;
        reading = " in lettura di DbCmdKM.dat.";
        const std::string cmd = readWhole(files_, programFolder_ + kDbCmdFile);
        reading = " in lettura di DbParKM.dat.";
        const std::string par = readWhole(files_, programFolder_ + kDbParFile);
        reading = " nella conversione XML.";
        files_.writeFile(outputPath, "");
        XmlConversionOutcome outcome = CONVERTISCXMLINTXT(RigheXml_, cmd, par, font_, trace_);
        if (outcome.removeOutput) {
          resumeNext([&] { files_.deleteFile(outputPath); });
        } else {
          files_.writeFile(outputPath, outcome.text);
        }
        result = std::move(outcome.result);
      },
      [&](const VbError& e) {
        trace_(ErrorTail::routineColon("CONVERSIONEDAXMLKEVAMANAGER").text(e.number()));
        result = "Errore" + str(e.number()) + reading;
      });
  if (done && result.empty()) result = "Errore nella conversione XML.";
  return result;
}

}  // namespace kevarun
