// A platform that hands every call on to another one.
//
// A class that changes a few calls derives from it and overrides just those:
// the read-only drives of the server, and in tests the call that must fail (a
// full disk, a failing read).
#ifndef QUAYLINK_PLATFORM_FORWARDING_PLATFORM_H_
#define QUAYLINK_PLATFORM_FORWARDING_PLATFORM_H_

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quaylink {

// Passes each overridden call, with its arguments unchanged, to the Platform it was built on and
// gives back that object's result. It keeps no state besides the reference to the target. A
// derived class replaces single methods and inherits the rest. The replacement is seen only by
// callers that go through the derived object: when the target calls one of its own methods
// internally, its own version runs. A virtual method added to Platform needs its forwarding line
// here too, or the call will not reach the target.
class ForwardingPlatform : public Platform {
 public:
  // Only a reference is kept, so the target must outlive this object.
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  std::string GetProfileString(std::string_view section, std::string_view key,
                               std::string_view default_value) override {
    return target_.GetProfileString(section, key, default_value);
  }
  std::string SettingsSource() override { return target_.SettingsSource(); }
  std::vector<ProfileSection> ProfileLayout() override { return target_.ProfileLayout(); }
  // Ownership of the opened port passes straight through to the caller; `reason` is the caller's
  // pointer, handed on without being looked at.
  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, std::string* reason) override {
    return target_.OpenPort(port_name, reason);
  }
  std::unique_ptr<SerialPort> OpenDevice(const std::string& path, std::string* reason) override {
    return target_.OpenDevice(path, reason);
  }
  std::unique_ptr<SerialPort> OpenStandardLine(std::string* reason) override {
    return target_.OpenStandardLine(reason);
  }
  std::string DescribePort(const std::string& port_name) override {
    return target_.DescribePort(port_name);
  }
  std::vector<DriveReport> DescribeDrives() override { return target_.DescribeDrives(); }
  std::string DriveMapping() override { return target_.DriveMapping(); }
  std::string StartProblem() override { return target_.StartProblem(); }
  bool LineFeedEndsTextLines() override { return target_.LineFeedEndsTextLines(); }
  bool FreeSpace(uint64_t* bytes) override { return target_.FreeSpace(bytes); }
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
  std::unique_ptr<File> OpenForAppending(const std::string& name) override {
    return target_.OpenForAppending(name);
  }
  bool SetLastWriteTime(const std::string& name, int64_t seconds) override {
    return target_.SetLastWriteTime(name, seconds);
  }
  FileIdentity IdentityOf(const std::string& name) override { return target_.IdentityOf(name); }
  std::string DrivesHolding(const std::string& name) override {
    return target_.DrivesHolding(name);
  }
  // `entry` goes to the target as it is, so an override that wants to change the first result does
  // so after the forwarded call.
  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) override {
    return target_.FindFirst(pattern, attribute_mask, entry);
  }
  std::string ShortDateText(const LocalTime& time) override { return target_.ShortDateText(time); }
  std::string LongTimeText(const LocalTime& time) override { return target_.LongTimeText(time); }
  void Sleep(int milliseconds) override { target_.Sleep(milliseconds); }
  void ShowFatalMessage(const std::string& message, const std::string& cause) override {
    target_.ShowFatalMessage(message, cause);
  }
  void CatchStopSignals() override { target_.CatchStopSignals(); }
  int StopSignal() override { return target_.StopSignal(); }
  [[noreturn]] void EndByStopSignal(int signal) override {
    target_.EndByStopSignal(signal);
    // This method promises not to return, and returning would be undefined behaviour; the abort
    // keeps the promise even if the target's call should come back.
    std::abort();
  }
  // The target is entered through EndProcess, not through its DoEndProcess, so whatever its
  // EndProcess does comes along.
  [[noreturn]] void DoEndProcess(int status) override { target_.EndProcess(status); }

 protected:
  // Protected, so an override can still make the real call through it.
  Platform& target_;
};

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_FORWARDING_PLATFORM_H_
