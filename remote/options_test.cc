/*
 * Tests the command-line parser with two tables, one of accepted command lines and one of refused
 * ones. Each row goes through Parse(), which builds an argument vector like the one main() gets
 * and calls ParseArguments(). An accepted result is turned by Shown() into one line of text, so a
 * row checks many fields with a single string comparison. A refused row is compared with the exact
 * error text, so rewording a message in the parser means changing its row here.
 */
#include "remote/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quaylink::remote {
namespace {

// Parses `args` (without the program name).
bool Parse(std::vector<std::string> args, Arguments* parsed, std::string* error) {
  // Slot 0 stands for the program name, which the parser skips; with no arguments at all argc is
  // therefore 1. The cast only fits the literal to main()'s pointer type: writing through it would
  // be undefined.
  std::vector<char*> argv{const_cast<char*>("quaylink-term")};
  // By reference, because the pointers must lead into `args` itself, which lives until Parse()
  // returns; a copy per round would leave them dangling.
  for (std::string& arg : args) argv.push_back(arg.data());
  // No null pointer follows the last argument, as one does in main()'s argv, so only the count
  // marks the end.
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), parsed, error);
}

// What a command line asks for, written down in one line.
std::string Shown(const Arguments& a) {
  // Device and line settings always appear, the rest only when set or off their default. The order
  // is fixed here, not by the command line: "--stdio --put a" shows as "put=a stdio".
  std::string text = "dev=" + a.device + " " + DefinitionText(DefinitionValuesOf(a.line));
  for (const std::string& f : a.put_files) text += " put=" + f;
  for (const std::string& p : a.get_patterns) text += " get=[" + p + "]";
  // Tells a bare --get, allowed with --stdio, from one with patterns, which the loop above has
  // already shown.
  if (a.get && a.get_patterns.empty()) text += " get";
  if (a.stdio) text += " stdio";
  if (a.demo) text += " demo";
  if (a.keep) text += " keep";
  if (!a.server.empty()) text += " server=" + a.server;
  if (!a.reconnect) text += " no-reconnect";
  if (!a.log.empty()) text += " log=" + a.log;
  if (!a.download_dir.empty()) text += " dir=" + a.download_dir;
  // 60 repeats the default in Arguments; if that changes alone, the rows without --timeout gain a
  // " timeout=" and fail.
  if (a.timeout_s != 60) text += " timeout=" + std::to_string(a.timeout_s);
  if (a.help) text += " help";
  if (a.version) text += " version";
  if (a.list) text += " list";
  return text;
}

// Where options meet, a row shows the fields together: "--parity even --stop-bits 1.5" must come
// out as "parity=E" and "stop=1.5", and the single letters "o" and "S" as O and S.
TEST(TermOptions, EachCommandLineAndWhatItAsksFor) {
  const std::string kDefault = "baud=2400 parity=N data=8 stop=1";
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"/dev/ttyS0"}, "dev=/dev/ttyS0 " + kDefault},
      {{"--speed", "115200", "--parity", "even", "--data-bits", "7", "--stop-bits", "1.5", "--flow",
        "xon", "/dev/ttyUSB0"},
       "dev=/dev/ttyUSB0 baud=115200 parity=E data=7 stop=1.5 xon=on"},
      {{"--parity", "o", "d"}, "dev=d baud=2400 parity=O data=8 stop=1"},
      {{"--parity", "S", "d"}, "dev=d baud=2400 parity=S data=8 stop=1"},
      {{"--put", "a.txt", "d"}, "dev=d " + kDefault + " put=a.txt"},
      {{"--get", "*.txt", "d"}, "dev=d " + kDefault + " get=[*.txt]"},
      {{"--no-reconnect", "--log", "l", "--download-dir", "in", "--timeout", "5", "d"},
       "dev=d " + kDefault + " no-reconnect log=l dir=in timeout=5"},
      // Another terminal program names the files after the options.
      {{"--stdio", "--put", "a", "b", "c"}, "dev= " + kDefault + " put=a put=b put=c stdio"},
      {{"--stdio", "--get"}, "dev= " + kDefault + " get stdio"},
      {{"--stdio", "--get", "a", "b"}, "dev= " + kDefault + " get=[a] get=[b] stdio"},
      {{"--demo", "--keep", "--server", "/bin/q"}, "dev= " + kDefault + " demo keep server=/bin/q"},
      {{"--", "-odd-name"}, "dev=-odd-name " + kDefault},
      // --help and --list stand alone: nothing else is checked.
      {{"--help", "--put", "a", "--get", "b"}, "dev= " + kDefault + " put=a get=[b] help"},
      {{"-h"}, "dev= " + kDefault + " help"},
      {{"--version"}, "dev= " + kDefault + " version"},
      {{"-V", "--put", "a", "--get", "b"}, "dev= " + kDefault + " put=a get=[b] version"},
      // The short forms of the common options.
      {{"-s", "9600", "-d", "in", "-l", "l", "d"},
       "dev=d baud=9600 parity=N data=8 stop=1 log=l dir=in"},
      {{"--list"}, "dev= " + kDefault + " list"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    // Fresh for each row, so nothing set by one command line shows up in the next.
    Arguments parsed;
    std::string error;
    // Stops the test at the first refused row, since the fields of a failed parse say nothing
    // worth comparing.
    ASSERT_TRUE(Parse(c.args, &parsed, &error)) << shown << ": " << error;
    EXPECT_EQ(Shown(parsed), c.shown) << shown;
  }
}

// Position matters in some rows: in "--get d" the d is taken as the pattern, which leaves no
// device, while in "d --get" the device is there and the pattern is missing. A short option is
// reported by its long name, so "-s" gives "--speed needs a value".
TEST(TermOptions, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no device given"},
      {{"a", "b"}, "more than one device given"},
      {{"--speed"}, "--speed needs a value"},
      {{"-s"}, "--speed needs a value"},
      {{"-s", "fast", "d"}, "not a line speed: fast"},
      {{"-x", "d"}, "unknown option -x"},
      {{"-sd", "d"}, "unknown option -sd"},
      {{"--speed", "0", "d"}, "not a line speed: 0"},
      {{"--speed", "24OO", "d"}, "not a line speed: 24OO"},
      {{"--parity", "x", "d"}, "not a parity: x (none, even, odd, mark, space)"},
      {{"--data-bits", "9", "d"}, "not a number of data bits (5 to 8): 9"},
      {{"--stop-bits", "3", "d"}, "not a number of stop bits (1, 1.5, 2): 3"},
      {{"--flow", "rts", "d"}, "not a flow control (none, xon): rts"},
      {{"--timeout", "0", "d"}, "not a time-out in seconds: 0"},
      {{"--timeout", "86401", "d"}, "not a time-out in seconds: 86401"},
      {{"--bogus", "d"}, "unknown option --bogus"},
      {{"--put", "a", "--get", "b", "d"}, "--put and --get exclude each other"},
      {{"--keep", "d"}, "--keep belongs to --demo"},
      {{"--server", "s", "d"}, "--server belongs to --demo"},
      {{"--stdio"}, "--stdio takes --put or --get"},
      {{"--stdio", "--demo", "--put", "a"}, "--stdio takes --put or --get"},
      {{"--demo", "d"}, "--demo takes no device and no --put or --get"},
      {{"--demo", "--get", "x"}, "--demo takes no device and no --put or --get"},
      {{"--get", "d"}, "no device given"},
      {{"d", "--get"}, "--get needs a file name or pattern"},
      {{"--get", " \t", "d"}, "--get needs a file name or pattern"},
      {{"--get", "a\rb", "d"}, "a pattern cannot hold a line end"},
      {{"--stdio", "--get", "a", "x\ny"}, "a pattern cannot hold a line end"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep blank arguments visible in a failure message, such as the space and tab
    // given to --get.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    Arguments parsed;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &parsed, &error)) << shown;
    EXPECT_EQ(error, c.error) << shown;
  }
}

}  // namespace
}  // namespace quaylink::remote
