#pragma once

#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace quillon::test {

// Fixes "today" at noon of 15 December 2026 for the lifetime of a test.
class FixedClock : public ::testing::Test {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

} // namespace quillon::test
