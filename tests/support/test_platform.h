// Test doubles around the real platform.
//
// A test derives from `ForwardingPlatform` (platform/forwarding_platform.h)
// and overrides only the call that must fail (a full disk, a failing read).
// `TestPlatform` adds what no test can let happen for real: it records
// sleeps instead of sleeping, records fatal messages, hands out a scripted
// port, and unwinds with `ProcessExit` instead of ending the process.
#ifndef QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_
#define QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "tests/support/scripted_port.h"

namespace quaylink::testing {

// Thrown by TestPlatform::DoEndProcess.
struct ProcessExit {
  int status;
};

using quaylink::ForwardingPlatform;

class TestPlatform : public ForwardingPlatform {
 public:
  explicit TestPlatform(Platform& target) : ForwardingPlatform(target) {}

  // The port handed out by the next OpenPort; null makes OpenPort fail.
  std::unique_ptr<ScriptedPort> next_port = std::make_unique<ScriptedPort>();
  ScriptedPort* port = nullptr;  // the port handed out last
  std::vector<int> sleeps;
  std::vector<std::string> fatal_messages;  // the fixed texts
  std::vector<std::string> fatal_causes;    // the cause shown with each

  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, std::string* reason) override {
    opened_port_name = port_name;
    return HandOut(reason);
  }
  // The same port for a device given by path, and for standard input and
  // output as the line (opened_port_name then "<stdio>").
  std::unique_ptr<SerialPort> OpenDevice(const std::string& path, std::string* reason) override {
    opened_port_name = path;
    return HandOut(reason);
  }
  std::unique_ptr<SerialPort> OpenStandardLine(std::string* reason) override {
    opened_port_name = "<stdio>";
    return HandOut(reason);
  }
  void Sleep(int milliseconds) override { sleeps.push_back(milliseconds); }
  void ShowFatalMessage(const std::string& message, const std::string& cause) override {
    fatal_messages.push_back(message);
    fatal_causes.push_back(cause);
  }
  [[noreturn]] void DoEndProcess(int status) override { throw ProcessExit{status}; }
  // Stop requests are the test's to make: `stop_signal`, taken by
  // EndByStopSignal, which unwinds with ProcessExit{128 + signal}.
  void CatchStopSignals() override { stop_signals_caught = true; }
  int StopSignal() override { return stop_signal; }
  [[noreturn]] void EndByStopSignal(int signal) override {
    ended_by_signal = signal;
    throw ProcessExit{128 + signal};
  }
  bool stop_signals_caught = false;
  int stop_signal = 0;
  int ended_by_signal = 0;

  std::string opened_port_name;

 private:
  std::unique_ptr<SerialPort> HandOut(std::string* reason) {
    if (!next_port && reason != nullptr) *reason = "scripted to fail";
    port = next_port.get();
    return std::move(next_port);
  }
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_
