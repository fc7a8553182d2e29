/*
 * Turns the command line into an Arguments in two steps. A loop walks the arguments in order,
 * checks option values as it reads them and collects what is no option as positional. The checks
 * after it need the whole picture: they refuse options that do not go together and settle what the
 * positional arguments mean, namely more files or patterns for --stdio, the one device for a plain
 * run, and an error for --demo. Errors come back as text in `*error`; nothing is printed here.
 */
#include "remote/options.h"

#include <errno.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace quaylink::remote {

// The defaults told here are set in DeviceSettings and Arguments, and the accepted values in
// ParseArguments(); a change there needs one here.
const char kUsage[] =
    "usage: quaylink-term [options] DEVICE\n"
    "       quaylink-term [options] --put FILE DEVICE\n"
    "       quaylink-term [options] --get PATTERN DEVICE\n"
    "       quaylink-term [options] --stdio --put FILE...\n"
    "       quaylink-term [options] --stdio --get [PATTERN...]\n"
    "       quaylink-term --list\n"
    "       quaylink-term [options] --demo [--server PATH] [--keep]\n"
    "\n"
    "A terminal for a Quaylink server on the serial device DEVICE. What you type\n"
    "goes to the PC, what the PC sends is shown; files that DOWNLOAD sends are\n"
    "stored in the download folder (an existing file is never overwritten: the\n"
    "new one is stored as NAME.1, NAME.2, ...; a name that starts with \".\" is\n"
    "stored with \"_\" instead; a file cut off is kept as NAME.partial). After\n"
    "typing UPLOAD, press Ctrl-U and give the path of the file to send (Tab\n"
    "completes a name), or Ctrl-C to end the UPLOAD. Ctrl-] leaves, Ctrl-] ?\n"
    "lists the keys. When the device goes away, the terminal waits for it to\n"
    "come back.\n"
    "\n"
    "  -s, --speed N      line speed in bits per second (default 2400)\n"
    "  --parity P         none, even, odd, mark or space (default none)\n"
    "  --data-bits N      5, 6, 7 or 8 (default 8)\n"
    "  --stop-bits N      1, 1.5 or 2 (default 1)\n"
    "  --flow F           none or xon (default none)\n"
    "  -d, --download-dir DIR\n"
    "                     where received files go (default: the current folder)\n"
    "  --no-reconnect     leave when the device goes away, instead of waiting\n"
    "  -l, --log FILE     append what the line brings, and our notes, to FILE\n"
    "  --put FILE         type UPLOAD, send FILE, wait for the PC's verdict\n"
    "  --get PATTERN      type DOWNLOAD PATTERN and store what comes; a pattern\n"
    "                     with \"*\" fetches a batch\n"
    "  --stdio            standard input and output are the line (no DEVICE):\n"
    "                     the file-transfer helper of another terminal program,\n"
    "                     such as picocom or minicom; every message goes to\n"
    "                     standard error. Every FILE is sent, every PATTERN\n"
    "                     fetched in turn; --get without one takes the answer\n"
    "                     to a DOWNLOAD typed already\n"
    "  --timeout S        longest silence of the PC for --put and --get (inside\n"
    "                     a file too), and the longest pause of a send (default\n"
    "                     60 s; --get always waits at least 20 s for a file to\n"
    "                     start, DOWNLOAD's announcement wait)\n"
    "  --list             show the serial devices present\n"
    "  --demo             run the server on a virtual serial line with a demo\n"
    "                     drive C: and attach to it; no hardware needed\n"
    "  --server PATH      the server program for --demo (default: quaylink beside\n"
    "                     this program, else on PATH)\n"
    "  --keep             keep the demo's drive instead of removing it at the end\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

namespace {

// Accepts a decimal number only if it fills the whole text and lies in `low` to `high`; otherwise
// `*value` is left alone. For "24OO" strtol() stops at the first letter O, so `*end` is not the
// closing zero byte and the text is refused. An empty text leaves `end` at its start.
bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  // strtol() sets errno on overflow but does not clear it, so an older error would pass for one of
  // this call.
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The PC trims the argument: one without visible text would not be a
// request, and a CR inside would end the command line early.
bool CheckPatterns(const std::vector<std::string>& patterns, std::string* error) {
  for (const std::string& pattern : patterns) {
    bool visible = false;
    for (char c : pattern) {
      if (c == '\r' || c == '\n') {
        *error = "a pattern cannot hold a line end";
        return false;
      }
      // Space is 32, so blanks, tabs and other control characters do not count as visible. The
      // cast matters where char is signed: a byte of a UTF-8 letter, such as 0xC3, would be
      // negative there and count as invisible.
      if (static_cast<uint8_t>(c) > 32) visible = true;
    }
    if (!visible) {
      *error = "--get needs a file name or pattern";
      return false;
    }
  }
  return true;
}

}  // namespace

// The pieces are joined at compile time, so QUAYLINK_VERSION must be a string literal.
const char kVersionLine[] = "quaylink-term " QUAYLINK_VERSION "\n";

// Fields are stored as their options are met, so after an error `*args` may be partly filled. An
// option with a single value keeps the last one given, while --put and --get add to their lists.
bool ParseArguments(int argc, char** argv, Arguments* args, std::string* error) {
  static const std::pair<std::string_view, const char*> kShortForms[] = {
      {"-s", "--speed"}, {"-d", "--download-dir"}, {"-l", "--log"},
      {"-h", "--help"},  {"-V", "--version"},
  };
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Only a whole argument matches, so "-sd" stays as it is and ends as an unknown option. Since
    // `arg` itself is replaced, errors name the long form: a lone "-s" gives "--speed needs a
    // value".
    for (const auto& [short_form, long_form] : kShortForms) {
      if (arg == short_form) arg = long_form;
    }
    // Takes the next argument as the value, whatever it looks like, and moves `i` past it so that
    // the loop does not read it again as an option.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help") {
      args->help = true;
    } else if (arg == "--version") {
      args->version = true;
    } else if (arg == "--demo") {
      args->demo = true;
    } else if (arg == "--keep") {
      args->keep = true;
    } else if (arg == "--list") {
      args->list = true;
    } else if (arg == "--stdio") {
      args->stdio = true;
    } else if (arg == "--no-reconnect") {
      args->reconnect = false;
    } else if (arg == "--speed") {
      if (!value(&v)) return false;
      if (!ParseNumber(v, 1, 100000000, &args->line.speed)) {
        *error = std::string("not a line speed: ") + v;
        return false;
      }
    } else if (arg == "--parity") {
      if (!value(&v)) return false;
      std::string p = v;
      static const char* const kNames[] = {"none", "even", "odd", "mark", "space"};
      bool known = false;
      for (const char* name : kNames) {
        // The first letters all differ, so a single letter, in either case, picks one parity: "o"
        // gives 'O'. A full name must be in lower case.
        if (p == name || (p.size() == 1 && std::toupper(p[0]) == std::toupper(name[0]))) {
          args->line.parity = static_cast<char>(std::toupper(name[0]));
          known = true;
        }
      }
      if (!known) {
        *error = "not a parity: " + p + " (none, even, odd, mark, space)";
        return false;
      }
    } else if (arg == "--data-bits") {
      long bits = 0;
      if (!value(&v)) return false;
      if (!ParseNumber(v, 5, 8, &bits)) {
        *error = std::string("not a number of data bits (5 to 8): ") + v;
        return false;
      }
      args->line.data_bits = static_cast<int>(bits);
    } else if (arg == "--stop-bits") {
      if (!value(&v)) return false;
      std::string b = v;
      if (b != "1" && b != "1.5" && b != "2") {
        *error = "not a number of stop bits (1, 1.5, 2): " + b;
        return false;
      }
      args->line.stop_bits = b;
    } else if (arg == "--flow") {
      if (!value(&v)) return false;
      std::string f = v;
      if (f != "none" && f != "xon") {
        *error = "not a flow control (none, xon): " + f;
        return false;
      }
      args->line.xon = f == "xon";
    } else if (arg == "--log") {
      if (!value(&v)) return false;
      args->log = v;
    } else if (arg == "--timeout") {
      long seconds = 0;
      if (!value(&v)) return false;
      if (!ParseNumber(v, 1, 86400, &seconds)) {
        *error = std::string("not a time-out in seconds: ") + v;
        return false;
      }
      args->timeout_s = static_cast<int>(seconds);
    } else if (arg == "--download-dir") {
      if (!value(&v)) return false;
      args->download_dir = v;
    } else if (arg == "--put") {
      if (!value(&v)) return false;
      args->put = true;
      args->put_files.push_back(v);
    } else if (arg == "--get") {
      // `get` is kept apart from the list because the list may stay empty. An argument that
      // follows is always taken as the pattern: in "--get d" the d is used up and no device is
      // left.
      args->get = true;
      // A helper may be run with nothing to fetch named.
      if (i + 1 < argc) args->get_patterns.push_back(argv[++i]);
    } else if (arg == "--server") {
      if (!value(&v)) return false;
      args->server = v;
    } else if (arg == "--") {
      // Uses up the rest, which ends the outer loop too; this is how a device named "-odd-name"
      // can be given.
      for (++i; i < argc; ++i) positional.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      // A lone "-" also lands here, as an option needs more than one character.
      positional.push_back(arg);
    }
  }
  // These skip the checks below, but not those made in the loop: an unknown option beside --help
  // is still an error.
  if (args->help || args->version || args->list) return true;
  // Must stay ahead of the --stdio branch, which picks its list by `put` alone.
  if (args->put && args->get) {
    *error = "--put and --get exclude each other";
    return false;
  }
  if (args->keep && !args->demo) {
    *error = "--keep belongs to --demo";
    return false;
  }
  if (args->stdio) {
    if (args->demo || (!args->put && !args->get)) {
      *error = "--stdio takes --put or --get";
      return false;
    }
    // picocom and minicom add the names asked for at the end.
    std::vector<std::string>& names = args->put ? args->put_files : args->get_patterns;
    // Names from the options stay in front: "--stdio --put a b c" sends a, then b, then c.
    names.insert(names.end(), positional.begin(), positional.end());
    return CheckPatterns(args->get_patterns, error);
  }
  if (args->demo) {
    if (!positional.empty() || args->put || args->get) {
      *error = "--demo takes no device and no --put or --get";
      return false;
    }
    return true;
  }
  if (!args->server.empty()) {
    *error = "--server belongs to --demo";
    return false;
  }
  if (positional.size() != 1) {
    *error = positional.empty() ? "no device given" : "more than one device given";
    return false;
  }
  args->device = positional[0];
  // Reached by "d --get", where nothing follows the option. With --stdio, which has returned
  // above, an empty list is allowed.
  if (args->get && args->get_patterns.empty()) {
    *error = "--get needs a file name or pattern";
    return false;
  }
  return CheckPatterns(args->get_patterns, error);
}

}  // namespace quaylink::remote
