/*
 * Checks how names from the PC are reduced to local ones, and that creating a file finds a free
 * name while existing files and the targets of links keep their contents.
 */
#include "remote/file_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

TEST(SanitiseName, LeavesOnlyABareHarmlessName) {
  struct Case {
    std::string peer;
    std::string local;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"averyveryver.tex", "averyveryver.tex"},
      {".pro", "_pro"},
      {".bashrc", "_bashrc"},
      {"home/.ssh/authorized_keys", "authorized_keys"},
      {"x\\..hidden", "_.hidden"},
      {"../../etc/passwd", "passwd"},
      {"/etc/cron.d/job", "job"},
      {"sub.dir\\notes.txt", "notes.txt"},
      {"c:autoexec.bat", "autoexec.bat"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"bell\a\r\nname\x7f", "bell___name_"},
      {std::string(300, 'x'), std::string(kMaxLocalName, 'x')},
  };
  // The cut at the last separator comes first: "x\..hidden" leaves "..hidden", of which just the
  // first dot becomes "_", and "dir/" leaves nothing, so "download" stands in.
  for (const Case& c : cases) {
    EXPECT_EQ(SanitiseName(c.peer), c.local) << ::testing::PrintToString(c.peer);
  }
}

TEST(CreateFreshFile, NeverTouchesAnExistingFileOrFollowsALink) {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "old");
  dir.WriteFile("elsewhere", "target");
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), dir.Path("link").c_str()), 0);

  // The cases share one directory, so their order matters: the second "a.txt" finds both "a.txt"
  // and "a.txt.1" taken and ends up as "a.txt.2".
  struct Case {
    std::string name;
    std::string stored;
  } cases[] = {
      {"new.txt", "new.txt"}, {"a.txt", "a.txt.1"}, {"a.txt", "a.txt.2"}, {"link", "link.1"}};
  for (const Case& c : cases) {
    std::string stored, error;
    int fd = CreateFreshFile(dir.path(), c.name, &stored, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(write(fd, "new", 3), 3);
    close(fd);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(dir.ReadFile(c.stored), "new");
  }
  EXPECT_EQ(dir.ReadFile("a.txt"), "old");
  // Had the open followed the link, "new" would have been written here.
  EXPECT_EQ(dir.ReadFile("elsewhere"), "target");

  std::string stored, error;
  // A missing directory fails with ENOENT rather than EEXIST, so the first candidate ends the
  // search and its path stands in the error.
  EXPECT_LT(CreateFreshFile(dir.Path("missing"), "x", &stored, &error), 0);
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quaylink::remote
