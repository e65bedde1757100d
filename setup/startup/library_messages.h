#pragma once
// What the libraries setup links would print of their own: GLib's log
// (libmsi's warnings about a package it cannot open, with host paths in
// them; GLib's and GIO's own) and its printerr. While a LibraryMessages
// lives they go to its sink, the trace log, as lines
// "      <LibraryMessage>DOMAIN LEVEL: text</LibraryMessage>"; never to
// standard error, where a run promises one line of its own at most. Debug
// and info messages are dropped; so is everything once it has gone (a job
// left behind at the end may still log). libxml2 keeps its messages to its
// callers (xml_document.h), libarchive and libcurl print nothing. GLib
// comes into the process with the Windows Installer library
// (msi_library.h): its messages are taken from the moment it is loaded.
//
// One at a time per process. The libraries log from any thread: the sink
// is called under a lock, and must not throw.

#include <functional>
#include <string>
#include <string_view>

namespace setup {

class LibraryMessages {
 public:
  using Sink = std::function<void(std::string_view line)>;
  explicit LibraryMessages(Sink sink);
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;
};

/// The trace line of one message ("" domain: none given).
std::string libraryMessageLine(std::string_view domain, std::string_view level,
                               std::string_view text);

}  // namespace setup
