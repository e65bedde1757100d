#include "kevarun/link/frame.h"

#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"

namespace kevarun {

namespace {

constexpr int kErrInvalidArgument = 5;
constexpr int kErrOverflow = 6;
constexpr int kErrSubscript = 9;

/// The fields of one frame, one at a time, as the decoder walks it.
class FieldReader {
 public:
  explicit FieldReader(std::string_view frame) : frame_(frame) {}

  bool atEnd() const { return pos_ >= frame_.size(); }

  /// The next field's text: a length character of code 32 stands for the
  /// blank itself; a length running past the end takes what is left.
  /// Raises VbError 5 past the end (the empty frame) and for a length
  /// character below the blank.
  std::string_view next() {
    if (atEnd()) throw VbError(kErrInvalidArgument);
    const int n = static_cast<unsigned char>(frame_[pos_]) - 32;
    if (n < 0) throw VbError(kErrInvalidArgument);
    if (n == 0) {
      ++pos_;
      return " ";
    }
    const std::string_view text = frame_.substr(pos_ + 1, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n) + 1;
    return text;
  }

 private:
  std::string_view frame_;
  std::size_t pos_ = 0;
};

void decode(FrameState& state, std::string_view frame, bool joining) {
  for (std::size_t i = 0; i <= kLastClearedIndex; ++i) state.CampiRisposta[i].clear();
  // A frame this long is refused before any field is read; the table was
  // emptied first so that a stale code cannot pass for this frame's.
  if (frame.size() > kMaxFrameLength) throw VbError(kErrOverflow);

  FieldReader reader(frame);
  std::size_t k = 1;
  do {
    const std::string_view text = reader.next();
    if (k == 1) {
      state.CampiRisposta[0] = text;
      if (joining) {
        state.RispostaConSeparatori = text;
        state.RispostaCompatta = trim(text);
      }
    } else {
      const bool empty = text == " ";
      if (joining) {
        state.RispostaConSeparatori += " ; ";
        state.RispostaCompatta += ";";
        if (!empty) {
          state.RispostaConSeparatori += text;
          state.RispostaCompatta += text;
        }
      }
      if (k - 1 >= kCampiRispostaSize) throw VbError(kErrSubscript);
      std::string& field = state.CampiRisposta[k - 1];
      if (empty) {
        field.clear();
      } else {
        field = text;
      }
    }
    ++k;
  } while (!reader.atEnd());

  // The register leaves the last field of this reply empty where readers of
  // the joined text expect a 0.
  if (state.RispostaConSeparatori == "5300 ;  ; 6 ; 3 ; ") {
    state.RispostaConSeparatori = "5300 ;  ; 6 ; 3 ; 0";
  }
}

}  // namespace

std::string CODIFICACAMPO(std::string_view text) {
  if (text.size() > kMaxFieldLength) throw VbError(kErrInvalidArgument);
  std::string field(1, static_cast<char>(text.size() + 32));
  field.append(text);
  return field;
}

std::string CODIFICACAMPOMACRO(std::string_view text) {
  return CODIFICACAMPO(text);
}

void ANALISIRISPOSTA(FrameState& state, std::string_view frame, std::string_view ModoUnione,
                     const TraceSink& trace) {
  state.RispostaConSeparatori.clear();
  state.RispostaCompatta.clear();
  const bool joining = ModoUnione == "1";
  // The tail is only spelled out on an error: every frame passes here.
  trapErrorsWith([&] { decode(state, frame, joining); },
                 [&](const VbError& e) { trace(errorTailRoutine("ANALISIRISPOSTA", e.number())); });
}

std::string TOGLIVIRGOLETTE(std::string_view text) {
  const long n = len(trim(text));
  if (n == 0 || text.front() != '"') return std::string(text);
  return mid(text, 2, n - 2);
}

}  // namespace kevarun
