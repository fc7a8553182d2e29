/*
 * Joins a Kermit program to a server line and runs that program as a child process. The relay's
 * own thread polls both pty masters and passes each piece through a record, the optional change
 * and a write to the other side. A peer is forked with its output sent to a file, then reaped once
 * by Wait, which keeps the result for later calls. The Run functions at the end put these steps
 * together for one command; a relay, if wanted, is made separately and lends its device name.
 */
#include "tests/support/kermit_peer_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace quaylink::testing {

KermitRelay::KermitRelay(int server_line, Change change)
    : server_(server_line), change_(std::move(change)) {
  // Non-blocking, so that a full line cannot hold the thread inside write, where it would not see
  // stop_.
  for (int fd : {server_, peer_.master()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

KermitRelay::~KermitRelay() {
  Stop();
}

std::string KermitRelay::FromServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return from_server_;
}

std::string KermitRelay::FromPeer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return from_peer_;
}

void KermitRelay::Stop() {
  // After an explicit Stop the thread is no longer joinable, so the destructor's call does
  // nothing.
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  // Only after the join: the thread still relies on the non-blocking flag until it ends.
  fcntl(server_, F_SETFL, fcntl(server_, F_GETFL) & ~O_NONBLOCK);
}

// Copies what `from` holds now; waits while `to` is full.
bool KermitRelay::Pass(int from, int to, bool to_peer) {
  char buffer[8192];
  ssize_t n = read(from, buffer, sizeof buffer);
  if (n <= 0) return false;
  std::string bytes(buffer, static_cast<size_t>(n));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (to_peer ? from_server_ : from_peer_) += bytes;
  }
  if (change_) change_(bytes, to_peer);
  // A write may take only part of the piece. A stop drops what is left, though it is already
  // recorded.
  for (size_t done = 0; done < bytes.size() && !stop_;) {
    ssize_t w = write(to, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    } else {
      pollfd room{to, POLLOUT, 0};
      // Both directions share this thread, so nothing is read from either side during the wait; 20
      // ms bounds how late a stop is noticed.
      poll(&room, 1, 20);
    }
  }
  return true;
}

void KermitRelay::Run() {
  const int peer = peer_.master();
  while (!stop_) {
    pollfd fds[2] = {{server_, POLLIN, 0}, {peer, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    bool moved = false;
    if (fds[0].revents & POLLIN) moved |= Pass(server_, peer, true);
    if (fds[1].revents & POLLIN) moved |= Pass(peer, server_, false);
    // A peer's end that nobody holds open reports a hang-up: no spinning.
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& line_device) {
  std::string output = output_dir_.Path("output");
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own has no controlling terminal, and O_NOCTTY below keeps the line from
    // becoming one.
    setsid();
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (!line_device.empty()) {
      int line = open(line_device.c_str(), O_RDWR | O_NOCTTY);
      dup2(line, 0);
      dup2(line, 1);
    } else {
      dup2(in, 0);
      dup2(out, 1);
    }
    // With a device, standard output is the line, so the file gets standard error only.
    dup2(out, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

PeerProcess::~PeerProcess() {
  // A zero time-out kills a peer that still runs and reaps it.
  if (!ended_) Wait(0);
}

void PeerProcess::Signal(int signal) {
  // Once reaped, the pid may belong to another process.
  if (!ended_) kill(pid_, signal);
}

PeerResult PeerProcess::Wait(int timeout_ms) {
  if (ended_) return result_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended_ = true;
  // Exit code 3 gives 3; death by a signal gives -1, as the time-out does.
  result_.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.output = output_dir_.ReadFile("output");
  return result_;
}

std::vector<std::string> CKermitCommand(const std::string& device, const std::string& commands,
                                        const TempDir& script_dir) {
  script_dir.WriteFile("script.ksc", "set line " + device +
                                         "\nset speed 115200\nset carrier-watch off\n"
                                         "set exit warning off\n" +
                                         commands + "\nexit 0\n");
  return {"kermit", "-Y", "-B", "-C", "take " + script_dir.Path("script.ksc")};
}

PeerResult RunCKermit(const std::string& device, const std::string& dir,
                      const std::string& commands, int timeout_ms) {
  // Declared before the peer, so the script's directory outlives the process that reads it.
  TempDir script_dir;
  PeerProcess peer(CKermitCommand(device, commands, script_dir), dir);
  return peer.Wait(timeout_ms);
}

PeerResult RunGKermit(const std::string& device, const std::string& dir,
                      const std::vector<std::string>& args, int timeout_ms) {
  std::vector<std::string> argv{"gkermit"};
  argv.insert(argv.end(), args.begin(), args.end());
  PeerProcess peer(argv, dir, device);
  return peer.Wait(timeout_ms);
}

bool KermitPeersPresent() {
  return std::system("command -v kermit >/dev/null 2>&1 && command -v gkermit >/dev/null 2>&1") ==
         0;
}

}  // namespace quaylink::testing
