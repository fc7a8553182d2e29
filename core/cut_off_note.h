// The note a command leaves while it writes a file, for an end of the
// process meanwhile (a stop signal, a failed port) to log what was left.
#ifndef QUAYLINK_CORE_CUT_OFF_NOTE_H_
#define QUAYLINK_CORE_CUT_OFF_NOTE_H_

#include <functional>
#include <string_view>
#include <utility>

#include "core/server_state.h"

namespace quaylink {

// Sets `state.CutOffNote` for as long as it lives.
class CutOffNoteWhile {
 public:
  CutOffNoteWhile(ServerState& state, std::function<void(std::string_view)> note) : state_(state) {
    state_.CutOffNote = std::move(note);
  }
  ~CutOffNoteWhile() { state_.CutOffNote = nullptr; }
  CutOffNoteWhile(const CutOffNoteWhile&) = delete;
  CutOffNoteWhile& operator=(const CutOffNoteWhile&) = delete;

 private:
  ServerState& state_;
};

}  // namespace quaylink

#endif  // QUAYLINK_CORE_CUT_OFF_NOTE_H_
