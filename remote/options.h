// The command line of quaylink-term: its usage text and what the options
// ask for.
#ifndef QUAYLINK_REMOTE_OPTIONS_H_
#define QUAYLINK_REMOTE_OPTIONS_H_

#include <string>
#include <vector>

#include "remote/line.h"

namespace quaylink::remote {

// The usage text that --help shows and a usage error follows.
extern const char kUsage[];
// What --version shows: "quaylink-term VERSION" and a line end.
extern const char kVersionLine[];

// What the command line asks for. `put_files` and `get_patterns` are in the
// order given; `device` is empty for --stdio, --demo, --help, --version and
// --list.
struct Arguments {
  DeviceSettings line;
  std::string download_dir;
  std::vector<std::string> put_files;
  std::vector<std::string> get_patterns;
  bool put = false;
  bool get = false;
  bool demo = false;
  bool keep = false;
  bool help = false;
  bool version = false;
  bool list = false;
  bool stdio = false;
  bool reconnect = true;
  std::string log;
  std::string server;
  std::string device;
  int timeout_s = 60;
};

// Reads the arguments after the program name; false with `*error` set on a
// usage error.
bool ParseArguments(int argc, char** argv, Arguments* args, std::string* error);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_OPTIONS_H_
