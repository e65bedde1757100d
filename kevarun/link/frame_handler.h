#pragma once
// The handler of every frame the register sends (the driver control's event
// FRAMEMESSAGE): it decodes the frame into `CampiRisposta` and then either
// acts on it as an event the register sends on its own, or offers it to the
// exchange in flight as its reply. Replies are never read here: the waiting
// caller reads them from `CampiRisposta`.
//
//   code                                   handling
//   "414"                                  drawer key: `FlagAperturaCassetto`
//   "514"                                  switch-off, lost link, key position
//   "1214"                                 nothing further
//   "1215", "1216", "1217"                 the frame as a trace-file line
//   "1082", "1389" with result 0           a report line, to the extraction's
//                                          capture (report_capture.h)
//   anything else                          the reply to the pending code
//
// Binding to the driver control, beside the window:
//   ZenC1.FRAMEMESSAGE = [&](int u, const std::string& f) { h.ZenC1_FRAMEMESSAGE(u, f); };
//   ZenC1.CmdRejected = [&] { h.ZenC1_CmdRejected(); };
//   ZenC1.CmdError = [&] { h.ZenC1_CmdError(); };

#include <string>

#include "kevarun/link/console_port.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/report_capture.h"

namespace kevarun {

/// Loop thread only; runs when the program is idle or inside an exchange's
/// wait, and may itself run for seconds (a lost link's countdown pauses
/// without dispatching) and run the disconnect, with its own exchange,
/// during which further frames are handled re-entrantly. Everything given
/// must outlive the handler.
class FrameHandler {
 public:
  FrameHandler(LinkContext& context, Exchange& exchange, CommandFilesPort& commandFiles,
               LinkServices& services);

  /// `Main.ZenC1_FRAMEMESSAGE`: the first argument is not used. An empty
  /// frame is ignored. A failure outside the steps that ignore theirs ends the
  /// handler with the file line " -----> Errore in routine ZenC1 FRAMEMESSAGE
  /// : " and the number (for a report line that cannot be written: the
  /// file's error; the request then ends at its time-out).
  /// A report line while no extraction captures (or after the report's last
  /// line) is traced to the file and dropped: it never reaches a file that
  /// is not the extraction's, and outside an extraction it ends no wait.
  void ZenC1_FRAMEMESSAGE(int unused, const std::string& frame);

  /// Where report lines go: an extraction opens a session on it.
  ReportCapture& reportCapture() { return capture_; }

  /// `Main.ZenC1_CmdRejected`, `Main.ZenC1_CmdError`: a file line each. A
  /// rejected frame also ends the exchange that waits (Exchange::
  /// frameRejected): its frame never reached the register.
  void ZenC1_CmdRejected();
  void ZenC1_CmdError();

 private:
  void handle(const std::string& frame);
  void drawerKey();
  void channelEvent(const std::string& frame);
  void noticeToClient(const std::string& fileLine, const std::string& text);
  void serialLinkDown(const std::string& frame);
  void usbOrLanLinkDown(const std::string& frame, const std::string& detail);
  void keyPosition(const std::string& detail);
  void reportLine();
  void pendingReply(const std::string& frame);
  void raiseWindow();
  void listItem(const std::string& text);
  bool socketNoticesOn() const;

  LinkContext& c_;
  Exchange& exchange_;
  CommandFilesPort& commandFiles_;
  LinkServices& services_;
  ReportCapture capture_;
  /// The text of a reply line, its room kept from reply to reply.
  std::string replyLine_;
};

}  // namespace kevarun
