/*
 * Works out which user and working directory systemd would give the server, by reading unit files
 * directly. UnitOfSettings turns a settings path into an instance's unit name, and ReadUnitUser
 * uses that name to pick one unit file and collect its drop-ins. ApplyUnitFile runs on each of
 * them in turn and overwrites the same ServingUser, so the order of those calls decides the
 * result. Whether the user is root is settled only after the last file, since any drop-in may
 * change the name.
 */
#include "app/serving_user.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace quaylink {
namespace {

constexpr char kSettingsRoot[] = "/etc/quaylink/";
constexpr char kSettingsName[] = "/QUAYLINK.INI";

// The carriage return counts as blank so that lines ending in CR LF parse like others.
std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool IsFile(const std::filesystem::path& path) {
  // With an error code passed in, a missing or unreachable path counts as no file instead of
  // throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The assignments of one unit file or drop-in, in order.
void ApplyUnitFile(const std::filesystem::path& path, ServingUser* user) {
  std::ifstream file(path);
  std::string line;
  bool in_service = false;
  while (std::getline(file, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any other section head switches the assignments off again until the next [Service].
      in_service = line == "[Service]";
      continue;
    }
    size_t equals = line.find('=');
    if (!in_service || equals == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, equals));
    std::string value = Trimmed(line.substr(equals + 1));
    // An empty value is stored too, which is how "User=" undoes an earlier file's name.
    if (key == "User") user->name = value;
    if (key == "WorkingDirectory") user->working_directory = value;
  }
}

}  // namespace

std::string UnitOfSettings(const std::string& settings_path) {
  const std::string root = kSettingsRoot;
  const std::string name = kSettingsName;
  // The prefix and suffix can share a slash: "/etc/quaylink/QUAYLINK.INI" has 26 characters
  // against 14 + 13 = 27. Refusing it here keeps the length computed below from wrapping around.
  if (settings_path.size() <= root.size() + name.size() ||
      settings_path.compare(0, root.size(), root) != 0 ||
      settings_path.compare(settings_path.size() - name.size(), name.size(), name) != 0) {
    return "";
  }
  std::string instance =
      settings_path.substr(root.size(), settings_path.size() - root.size() - name.size());
  if (instance.find('/') != std::string::npos || instance == "." || instance == "..") return "";
  return "quaylink@" + instance + ".service";
}

void ReadUnitUser(const std::vector<std::string>& unit_dirs, const std::string& unit,
                  ServingUser* user) {
  user->unit = unit;
  user->name.clear();
  user->working_directory.clear();
  const std::string template_name = unit.substr(0, unit.find('@') + 1) + ".service";
  std::filesystem::path unit_file;
  // Names go outside and directories inside, so an instance's own file in the last directory still
  // beats a template in the first.
  for (const std::string& name : {unit, template_name}) {
    for (const std::string& dir : unit_dirs) {
      if (unit_file.empty() && IsFile(std::filesystem::path(dir) / name)) {
        unit_file = std::filesystem::path(dir) / name;
      }
    }
  }
  if (!unit_file.empty()) ApplyUnitFile(unit_file, user);
  // The map sorts by file name, and emplace keeps the first entry for a name, so directories must
  // be visited from most to least important.
  std::map<std::string, std::filesystem::path> drop_ins;
  for (const std::string& dir : unit_dirs) {
    for (const std::string& name : {unit, template_name}) {
      std::error_code error;
      // A missing drop-in directory sets the error, and the loop is skipped.
      std::filesystem::directory_iterator it(std::filesystem::path(dir) / (name + ".d"), error);
      for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() == ".conf" && IsFile(path)) {
          drop_ins.emplace(path.filename().string(), path);
        }
      }
    }
  }
  for (const auto& [name, path] : drop_ins) ApplyUnitFile(path, user);
  user->root = user->name.empty() || user->name == "root" || user->name == "0";
  if (user->name.empty()) user->name = "root";
}

}  // namespace quaylink
