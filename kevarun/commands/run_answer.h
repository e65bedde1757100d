#pragma once
// What the run of one command file tells the folder poll, and what becomes
// of the input file afterwards.

namespace kevarun {

/// Whether a run's answer went out.
enum class RunAnswer {
  published,
  /// Nothing could be published (the reply could not be written or
  /// copied out): the input file must not be deleted.
  missing,
  /// The file was not run at all (a reply left by an earlier run could not
  /// be removed): it must stay where it is, for a later run.
  notRun,
};

/// What became of an input file after its run.
enum class InputFileFate {
  deleted,
  /// Renamed in the input folder to a name the folder poll does not list.
  movedAside,
  /// Neither deleted nor moved: polling is blocked (`FlagBloccoPolling`) and
  /// the unavailable marker is set, so that the file is not run again.
  stuck,
};

}  // namespace kevarun
