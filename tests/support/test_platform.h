// Test doubles around the real platform.
//
// `ForwardingPlatform` forwards every call to a real platform; a test derives
// from it and overrides only the call that must fail (a full disk, a failing
// read). `TestPlatform` adds what no test can let happen for real: it records
// sleeps instead of sleeping, records fatal messages, hands out a scripted
// port, and unwinds with `ProcessExit` instead of ending the process.
#ifndef QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_
#define QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scripted_port.h"

namespace quaylink::testing {

// Thrown by TestPlatform::ExitProcess.
struct ProcessExit {
  int status;
};

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  std::string GetProfileString(std::string_view section, std::string_view key,
                               std::string_view default_value) override {
    return target_.GetProfileString(section, key, default_value);
  }
  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name) override {
    return target_.OpenPort(port_name);
  }
  bool SetCurrentDirectory(const std::string& path) override {
    return target_.SetCurrentDirectory(path);
  }
  std::string GetCurrentDirectory() override { return target_.GetCurrentDirectory(); }
  void LowerCase(std::string* text) override { target_.LowerCase(text); }
  bool DeleteFile(const std::string& name) override { return target_.DeleteFile(name); }
  bool MoveFile(const std::string& old_name, const std::string& new_name) override {
    return target_.MoveFile(old_name, new_name);
  }
  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    return target_.OpenForReading(name);
  }
  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    return target_.CreateForWriting(name);
  }
  FileIdentity IdentityOf(const std::string& name) override { return target_.IdentityOf(name); }
  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) override {
    return target_.FindFirst(pattern, attribute_mask, entry);
  }
  std::string ShortDateText(const LocalTime& time) override { return target_.ShortDateText(time); }
  std::string LongTimeText(const LocalTime& time) override { return target_.LongTimeText(time); }
  void Sleep(int milliseconds) override { target_.Sleep(milliseconds); }
  void ShowFatalMessage(const std::string& message) override { target_.ShowFatalMessage(message); }
  void CatchStopSignals() override { target_.CatchStopSignals(); }
  int StopSignal() override { return target_.StopSignal(); }
  [[noreturn]] void EndByStopSignal(int signal) override {
    target_.EndByStopSignal(signal);
    std::abort();
  }
  [[noreturn]] void ExitProcess(int status) override { target_.EndProcess(status); }

 protected:
  Platform& target_;
};

class TestPlatform : public ForwardingPlatform {
 public:
  explicit TestPlatform(Platform& target) : ForwardingPlatform(target) {}

  // The port handed out by the next OpenPort; null makes OpenPort fail.
  std::unique_ptr<ScriptedPort> next_port = std::make_unique<ScriptedPort>();
  ScriptedPort* port = nullptr;  // the port handed out last
  std::vector<int> sleeps;
  std::vector<std::string> fatal_messages;

  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name) override {
    opened_port_name = port_name;
    port = next_port.get();
    return std::move(next_port);
  }
  void Sleep(int milliseconds) override { sleeps.push_back(milliseconds); }
  void ShowFatalMessage(const std::string& message) override { fatal_messages.push_back(message); }
  [[noreturn]] void ExitProcess(int status) override { throw ProcessExit{status}; }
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
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_TEST_PLATFORM_H_
