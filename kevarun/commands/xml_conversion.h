#pragma once
// The conversion of a Keva Manager XML command file into plain Keva command
// lines, which the command-file run then executes like any other file. The
// structure check (xml_structure.h) stores the file's items; each command is
// then looked up in DbCmdKM.dat, its parameter elements are matched in the
// order of its records in DbParKM.dat (dbconv_records.h), and each element
// adds its fields by the rule of the command's code (xml_parameter_mapping.h):
//
//   <CMD>                                  1301;PENNA;150;1;1
//   <SALE>
//   <DESCRIPTION>PENNA</DESCRIPTION>       (QUANTITY and DEPARTMENT left out:
//   <AMOUNT>150</AMOUNT>                    their defaults 1 and 1)
//   </SALE>
//   </CMD>
//
// A command without parameter records gives its code and fixed fields; the
// report commands 1082 and 1084 give the two lines "MACRO" and
// "SALVA_RAPPORTO_SU_FILE..." / "CANCELLA_RAPPORTO..."; code "C" takes the
// fields of a whole register frame. Every item walked is traced " XML : " +
// the item (trace file only).
//
// A file that cannot be converted is refused with the reason, which the run
// puts in its "not processed" answer; every refusal has a reason, whatever
// went wrong.

#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"
#include "kevarun/commands/dbconv_records.h"
#include "kevarun/commands/xml_structure.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// What a conversion gives.
struct XmlConversionOutcome {
  /// "OK", or the reason the file is not converted.
  std::string result;
  /// The command lines written until the end or the refusal, CR LF each.
  std::string text;
  /// A command missing from DbCmdKM.dat: the output file is removed.
  bool removeOutput = false;
};

/// `CONVERTISCXMLINTXT` over the items that INSERISCIFILESUARRAY accepted and
/// the bytes of both data files. Clears the font flags first; `font` keeps
/// FontCorrente from file to file. Refusals, n counting items from 0 ("<ECR>"):
///   "Comando NON gestito.    (Linea : n)"  the command element n - 1 is not
///       in DbCmdKM.dat
///   "Manca parametro obbligatorio : </NAME>    (Linea : n)"  the element n
///       of parameter (or command) NAME holds no "/"
///   "Manca parametro obbligatorio : NAME   (Linea : n)"  a mandatory
///       parameter NAME is missing where element n - 1 stands
///   "Manca parametro obbligatorio : </COMMAND>     (Linea : n)"  element n - 1
///       stands where an optional parameter or the closing element is due
///   reason + "    (Linea : n)"  element n - 1 has a value that cannot be read
///       or converted (xml_parameter_mapping.h)
///   "Errore" + number + " nella conversione XML.    (Linea : n)"  an
///       unexpected error at item n, after the file line " -----> Errore in
///       routine CONVERTISCXMLINTXT : " + number
XmlConversionOutcome CONVERTISCXMLINTXT(const XmlItems& RigheXml, std::string_view DbCmdKM,
                                        std::string_view DbParKM, XmlFontState& font,
                                        const TraceSink& traceFileOnly);

/// The XML conversion of one running instance (`ConversioneXmlKM`). Loop
/// thread only (it pumps nothing). The file system must outlive it.
class XmlFileConverter {
 public:
  /// `programFolder` holds the data files ("C:\KR"), `workFolder` the run's
  /// files ("C:\KR\Temp"); Windows form or host paths, without a trailing
  /// separator.
  XmlFileConverter(platform::winpath::FileSystem& files, std::string programFolder,
                   std::string workFolder, TraceSink traceFileOnly);

  /// `CONVERSIONEDAXMLKEVAMANAGER(name)`: converts the work folder's "T_" +
  /// name into the work file `name`.
  std::string CONVERSIONEDAXMLKEVAMANAGER(const std::string& name);

  /// Converts the XML file at `xmlPath` into `outputPath`: "OK" when the
  /// command lines are written, otherwise the reason, never empty. An
  /// existing output file is replaced, or removed when the file is not
  /// converted for a command missing from DbCmdKM.dat. An unreadable file
  /// or data file is refused ("Errore 53 in lettura di DbCmdKM.dat."); any
  /// other error is refused "Errore" + number + " nella conversione XML."
  /// after the file line " -----> Errore in routine
  /// CONVERSIONEDAXMLKEVAMANAGER : " + number. Never raises.
  std::string convert(const std::string& xmlPath, const std::string& outputPath);

  /// `FontCorrente` and the font flags.
  XmlFontState& font() { return font_; }
  /// `RigheXml` of the last file.
  const XmlItems& items() const { return RigheXml_; }

 private:
  platform::winpath::FileSystem& files_;
  std::string programFolder_;
  std::string workFolder_;
  TraceSink trace_;
  XmlFontState font_;
  XmlItems RigheXml_;
};

}  // namespace kevarun
