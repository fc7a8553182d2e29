// End-to-end harness for Kermit: the real C-Kermit and G-Kermit on a
// pseudo-terminal of their own, joined to the server's line by a relay that
// can record, change or hold back the bytes on their way.
#ifndef QUAYLINK_TESTS_SUPPORT_KERMIT_PEER_POSIX_H_
#define QUAYLINK_TESTS_SUPPORT_KERMIT_PEER_POSIX_H_

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {

// Copies bytes both ways between the server's line (a pty master the test
// holds) and a pty of the peer's own, until stopped. `change`, when given,
// may alter each piece on its way (`to_peer` tells the direction).
class KermitRelay {
 public:
  using Change = std::function<void(std::string& bytes, bool to_peer)>;
  explicit KermitRelay(int server_line, Change change = nullptr);
  ~KermitRelay();
  KermitRelay(const KermitRelay&) = delete;
  KermitRelay& operator=(const KermitRelay&) = delete;

  // The device the peer opens.
  const std::string& peer_device() const { return peer_.slave_path(); }
  // Every byte that went from the server towards the peer so far (as the
  // server sent it, before any change).
  std::string FromServer();
  // Every byte that went from the peer towards the server so far (as the
  // peer sent it).
  std::string FromPeer();
  // Ends the copying; the server's line is the test's own again.
  void Stop();

 private:
  void Run();
  bool Pass(int from, int to, bool to_peer);

  int server_;
  PtyPair peer_;
  Change change_;
  std::mutex mutex_;
  std::string from_server_;
  std::string from_peer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a peer program did: its exit status (-1 when it had to be killed at
// its time-out) and all it wrote to standard output and error.
struct PeerResult {
  int status = -1;
  std::string output;
};

// A peer program started in `dir`. Standard output and error go to a file;
// G-Kermit gets the device as standard input and output too.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::string& dir,
              const std::string& line_device = "");
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Waits up to `timeout_ms` for the end, then kills it.
  PeerResult Wait(int timeout_ms);
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  TempDir output_dir_;
  PeerResult result_;
  bool ended_ = false;
};

// C-Kermit on `device`: the line set up as a user of a pty would set it
// (speed, no carrier watch), then `commands` one a line, then EXIT 0. The
// commands run from a script file, so nothing waits for a human.
std::vector<std::string> CKermitCommand(const std::string& device, const std::string& commands,
                                        const TempDir& script_dir);
PeerResult RunCKermit(const std::string& device, const std::string& dir,
                      const std::string& commands, int timeout_ms = 60000);
// G-Kermit with `args`, the device as its standard input and output.
PeerResult RunGKermit(const std::string& device, const std::string& dir,
                      const std::vector<std::string>& args, int timeout_ms = 60000);

// True when both peers are installed.
bool KermitPeersPresent();

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_KERMIT_PEER_POSIX_H_
