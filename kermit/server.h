// Kermit server mode: waits for the remote Kermit's commands, for as long
// as it takes and without a byte of its own meanwhile, and answers each: a
// GET (R) sends the files its pattern names (a REGET, J, resumes each where
// the client's copy ends), a SEND (S) receives into the
// current directory, a generic command (G) goes to ServerCommands, FINISH
// and BYE end it. Anything else is refused with an E packet; a host
// command (C) is never run.
#ifndef QUAYLINK_KERMIT_SERVER_H_
#define QUAYLINK_KERMIT_SERVER_H_

#include "core/server_state.h"
#include "kermit/kermit_line.h"
#include "kermit/server_commands.h"

namespace quaylink::kermit {

// How server mode ended.
enum class ServerEnd {
  kFinish,       // FINISH: back to the command prompt
  kBye,          // BYE (LOGOUT): the session ends, as QUIT ends it
  kInterrupted,  // two Ctrl-C from the remote user: back to the prompt
};

// Serves until one of the ends above; the caller shows the prompt or
// quits. Each GET, SEND, FINISH and BYE is logged, and each file.
ServerEnd RunServer(ServerState& state, ServerCommands& commands, const Timing& timing = {});

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_SERVER_H_
