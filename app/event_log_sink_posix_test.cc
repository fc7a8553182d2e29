#include <gtest/gtest.h>

#include "app/event_log_sink.h"

namespace quaylink {
namespace {

// Without Logfile= the log goes to standard error, the journal's when the
// program runs as a service.
TEST(EventLogSinkPosixTest, WithoutLogfileTheLogIsStandardError) {
  for (bool service : {false, true}) {
    EventLogPlace place = ChooseEventLogPlace("", service);
    EXPECT_TRUE(place.standard_error) << service;
    EXPECT_EQ(DescribeEventLogPlace(place), "standard error") << service;
  }
}

}  // namespace
}  // namespace quaylink
