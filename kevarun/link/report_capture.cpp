/*
 * Routes report lines into the sink of the one open session, or tells the caller why a line was
 * dropped.
 */
#include "kevarun/link/report_capture.h"

#include <stdexcept>

namespace kevarun {

ReportCapture::Session::Session(ReportCapture& capture, Sink& sink) : capture_(capture) {
  if (capture.sink_ != nullptr) throw std::logic_error("a report capture is already open");
  capture.sink_ = &sink;
  capture.closed_ = false;
}

ReportCapture::Session::~Session() {
  capture_.sink_ = nullptr;
  capture_.closed_ = false;
}

ReportCapture::Taken ReportCapture::take(const std::string& line, bool last) {
  if (sink_ == nullptr) return Taken::noExtraction;
  if (closed_) return Taken::afterLastLine;
  sink_->printLine(line);
  if (last) {
    // Set before close(), so that a raising close still leaves later lines refused as
    // afterLastLine.
    closed_ = true;
    sink_->close();
  }
  return Taken::written;
}

}  // namespace kevarun
