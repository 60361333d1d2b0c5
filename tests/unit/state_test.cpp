#include "shell/state.h"

#include <gtest/gtest.h>

namespace hl::shell {
namespace {

TEST(MonoTime, ElapsedSaturatesAtZero) {
  MonoTime later{100, 5}, earlier{99, 999'999'999};
  EXPECT_EQ(elapsed(later, earlier), (MonoTime{0, 0}));
  EXPECT_EQ(elapsed(earlier, later), (MonoTime{0, 6}));
}

TEST(MonoTime, LimitsAreInclusiveToTheNanosecond) {
  struct Case {
    MonoTime since, now;
    std::int64_t limit;
    bool at_least, at_most;
  } cases[] = {
      {{1000, 0}, {1600, 0}, 600, true, true},        // exactly the limit
      {{1000, 0}, {1600, 1}, 600, true, false},       // one nanosecond over
      {{1000, 1}, {1600, 0}, 600, false, true},       // one nanosecond short
      {{5, 0}, {21605, 0}, 21600, true, true},
      {{5, 1}, {21604, 999'999'999}, 21600, false, true},
      {{50, 0}, {10, 0}, 600, false, true},           // clock went back: zero elapsed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at_least(c.since, c.now, c.limit), c.at_least) << c.since.seconds << "." << c.since.nanos;
    EXPECT_EQ(at_most(c.since, c.now, c.limit), c.at_most) << c.since.seconds << "." << c.since.nanos;
  }
}

TEST(Locked, TakePutAndPutIfEmpty) {
  Locked<int> field;
  EXPECT_FALSE(field.take());
  EXPECT_TRUE(field.put_if_empty(1));
  EXPECT_FALSE(field.put_if_empty(2));  // an earlier value stays
  EXPECT_EQ(field.get(), 1);
  field.put(3);
  EXPECT_EQ(field.take(), 3);
  EXPECT_FALSE(field.get());
}

TEST(Locked, CompareAndPutStoresOnlyADifferentValue) {
  Locked<std::string> notified;
  int announced = 0;
  EXPECT_TRUE(notified.compare_and_put("0.2.0", [&] { ++announced; }));
  EXPECT_FALSE(notified.compare_and_put("0.2.0", [&] { ++announced; }));
  EXPECT_TRUE(notified.compare_and_put("0.3.0", [&] { ++announced; }));
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(notified.get(), "0.3.0");
}

TEST(Shared, StartsEmpty) {
  Shared shared;
  EXPECT_FALSE(shared.pending_update.get());
  EXPECT_FALSE(shared.notified_version.get());
  EXPECT_FALSE(shared.pending_navigation.get());
  EXPECT_FALSE(shared.hidden_since.get());
}

TEST(Registered, FirstRegistrationStays) {
  struct Item {};
  Item first, second;
  Registered<TrayItemHandles<Item>> items;
  EXPECT_FALSE(items.get());
  items.register_once({&first, &first});
  items.register_once({&second, &second});
  ASSERT_TRUE(items.get());
  EXPECT_EQ(items.get()->update, &first);
}

}  // namespace
}  // namespace hl::shell
