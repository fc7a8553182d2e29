#include "remote/path_completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

using ::quaylink::testing::TempDir;

TEST(CompletePath, CompletesLikeAShell) {
  TempDir dir;
  dir.WriteFile("notes.txt", "");
  dir.WriteFile("report-2024.txt", "");
  dir.WriteFile("report-2025.txt", "");
  dir.WriteFile(".hidden", "");
  dir.MakeDirectory("photos");
  dir.WriteFile("photos/cat.jpg", "");
  dir.WriteFile("photos/dog.jpg", "");
  const std::string d = dir.path() + "/";
  struct Case {
    std::string typed;
    std::string added;
    std::vector<std::string> choices;
  } cases[] = {
      {d + "no", "tes.txt", {}},                                       // the one name that fits
      {d + "ph", "otos/", {}},                                         // a folder: "/" after it
      {d + "re", "port-202", {}},                                      // what both share
      {d + "report-202", "", {"report-2024.txt", "report-2025.txt"}},  // nothing more: the choices
      {d + "photos/", "", {"cat.jpg", "dog.jpg"}},
      {d + "photos/c", "at.jpg", {}},
      {d + ".h", "idden", {}},    // hidden only when asked for
      {d + "x", "", {}},          // nothing fits
      {d + "missing/a", "", {}},  // no such folder
      {d + "notes.txt", "", {}},  // complete already
      {"~/ph", "otos/", {}},      // "~" is the home folder
      {"~", "/", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> choices{"stale"};
    EXPECT_EQ(CompletePath(c.typed, dir.path(), &choices), c.added) << c.typed;
    EXPECT_EQ(choices, c.choices) << c.typed;
  }
  std::vector<std::string> choices;
  EXPECT_EQ(CompletePath(d, dir.path(), &choices, 2), "");
  EXPECT_EQ(choices, (std::vector<std::string>{"notes.txt", "photos"}));
}

}  // namespace
}  // namespace quaylink::remote
