#pragma once
// The shell's notification area as setup reaches it (Shell_NotifyIconA):
// the notification data record and the three calls. There is no shell here:
// RecordingShellNotify keeps the icons it was given, refuses what the shell
// refuses (adding an icon twice, changing or removing one it does not
// hold), and writes one trace line per call, so a run's log shows what the
// notification area would have shown. Main thread only.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup::wizard {

inline constexpr std::uint32_t kNimAdd = 0;
inline constexpr std::uint32_t kNimModify = 1;
inline constexpr std::uint32_t kNimDelete = 2;

inline constexpr std::uint32_t kNifMessage = 1;
inline constexpr std::uint32_t kNifIcon = 2;
inline constexpr std::uint32_t kNifTip = 4;
inline constexpr std::uint32_t kNifInfo = 16;

/// NOTIFYICONDATAA in its 488-byte layout. The texts hold at most one
/// character less than their field (the terminator).
struct NotifyIconData {
  static constexpr std::size_t kTipSize = 128;
  static constexpr std::size_t kInfoSize = 256;
  static constexpr std::size_t kInfoTitleSize = 64;
  std::uint32_t size = 488;
  std::uint32_t window = 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callbackMessage = 0;
  std::uint32_t icon = 0;
  std::string tip;
  std::uint32_t state = 0;
  std::uint32_t stateMask = 0;
  std::string info;
  std::uint32_t timeout = 0;
  std::string infoTitle;
  std::uint32_t infoFlags = 0;
};

class ShellNotify {
 public:
  virtual ~ShellNotify() = default;
  /// false when the shell refuses the call.
  virtual bool Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) = 0;
};

class RecordingShellNotify : public ShellNotify {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit RecordingShellNotify(TraceSink trace = {}) : trace_(std::move(trace)) {}

  bool Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) override;

  /// The shell restarted: its notification area is empty again.
  void restartShell() { icons_.clear(); }
  bool holds(std::uint32_t window, std::uint32_t id) const { return icons_.count({window, id}); }
  /// Every call, accepted or refused, in order.
  struct Call {
    std::uint32_t message;
    NotifyIconData data;
    bool accepted;
  };
  const std::vector<Call>& calls() const { return calls_; }

 private:
  TraceSink trace_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> icons_;
  std::vector<Call> calls_;
};

/// The trace line of a call: "<ShellNotify>ADD tip=... </ShellNotify>".
std::string shellNotifyLine(std::uint32_t message, const NotifyIconData& data, bool accepted);

}  // namespace setup::wizard
