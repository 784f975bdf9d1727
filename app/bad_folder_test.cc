#include "app/bad_folder.h"

#include "gtest/gtest.h"

namespace {

dos::FileStamp Stamp(int64_t modified, int64_t changed) {
  dos::FileStamp stamp;
  stamp.modified = {modified, 0};
  stamp.changed = {changed, 0};
  return stamp;
}

// The later of the two times counts: a mailer that sets the sender's time
// leaves the status-change time of its last write; a time ahead of the
// clock is no time past.
TEST(UnchangedLongEnoughTest, TheLaterOfTheTwoTimesCounts) {
  const int64_t now = 2000000000;
  const struct {
    const char* name;
    dos::FileStamp stamp;
    dos::FileTime at;
    bool settled;
  } cases[] = {
      {"both old", Stamp(now - 3600, now - 3600), {now, 0}, true},
      {"ten minutes to the second", Stamp(now - 600, now - 600), {now, 0}, true},
      {"a nanosecond short", Stamp(now - 600, now - 600), {now - 1, 999999999}, false},
      {"a sender's time, written lately", Stamp(now - 86400, now - 30), {now, 0}, false},
      {"a time set ahead", Stamp(now + 3600, now - 3600), {now, 0}, false},
      {"fresh", Stamp(now, now), {now, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(UnchangedLongEnough(c.stamp, c.at), c.settled) << c.name;
  EXPECT_EQ(kUnchangedSeconds, 600);
}

}  // namespace
