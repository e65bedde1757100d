#pragma once
// Where the frame handler puts the lines of a report extraction. The register
// does not answer a report read with an ordinary reply: every reply to the
// read command is a "report frame" (code "1082" or "1389", result 0) that
// carries one line of the report, and the last one says so. The extraction
// opens the capture onto its work copy for as long as it reads; the frame
// handler hands each report frame's line here.
//
//   ReportCapture::Session session(capture, workCopy);   // lines go to workCopy
//   ... read requests ...
//   // session ends: report frames are dropped again
//
// Outside a session a report frame has no file to go to: it is traced and
// dropped by the handler, and ends no wait. After the last line the sink is
// closed; a further report frame of the same session is dropped too (it
// still answers the extraction's request).

#include <string>

namespace kevarun {

/// Loop thread only.
class ReportCapture {
 public:
  /// The extraction's work copy as the capture writes it.
  class Sink {
   public:
    virtual ~Sink() = default;
    /// Writes one text line. May raise the file's error.
    virtual void printLine(const std::string& line) = 0;
    /// The report's last line has been written: the file is closed. May
    /// raise.
    virtual void close() = 0;
  };

  /// Keeps the capture open onto `sink` while it lives. One session at a
  /// time; both objects must outlive it.
  class Session {
   public:
    Session(ReportCapture& capture, Sink& sink);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

   private:
    ReportCapture& capture_;
  };

  /// What became of one line.
  enum class Taken {
    /// Written into the open sink.
    written,
    /// A session runs, but its last line came already: dropped.
    afterLastLine,
    /// No session runs: dropped.
    noExtraction,
  };

  /// Hands one line over; `last` closes the sink once it is written. The
  /// sink's error goes to the caller (the sink is then left as it is).
  Taken take(const std::string& line, bool last);

  /// A session runs.
  bool extracting() const { return sink_ != nullptr; }

 private:
  Sink* sink_ = nullptr;
  bool closed_ = false;
};

}  // namespace kevarun
