// The helpers the game folders share: the child lookup below an object and the civil
// date-time (its fields, day of week, leap days and the ends of its range).
#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/my_helper.h"
#include "engine/media/ui.h"
#include "tests/support/case_name.h"

namespace {

using common::DateTime;
using common::DayOfWeek;

// Root's own "Target" is created last, so a plain depth-first walk would reach the one under A1
// first. The first check therefore holds only if direct children are compared before the search
// goes deeper.
TEST(FindChild, IsDepthFirstWithADirectChildWinning) {
  eng::Engine engine;
  engine.log().setConsole(false);
  auto& root = engine.createObject("Root");
  auto& a = engine.createObject("A", &root);
  auto& deepInA = engine.createObject("Target", &engine.createObject("A1", &a));
  auto& b = engine.createObject("B", &root);
  auto& deepInB = engine.createObject("Other", &b);
  auto& direct = engine.createObject("Target", &root);
  EXPECT_EQ(MyHelper::FindChild(&root, "Target"), &direct);
  EXPECT_EQ(MyHelper::FindChild(&root, "Other"), &deepInB);
  EXPECT_EQ(MyHelper::FindChild(&a, "Target"), &deepInA);
  EXPECT_EQ(MyHelper::FindChild(&root, "Nowhere"), nullptr);
  EXPECT_EQ(MyHelper::FindChild(nullptr, "Target"), nullptr);
  // The typed lookup needs the component as well as the name: "Other" has a Text from here on,
  // while no "Target" has one, so that lookup gives null.
  deepInB.addComponent<eng::Text>();
  EXPECT_NE(MyHelper::FindChild<eng::Text>(&root, "Other"), nullptr);
  EXPECT_EQ(MyHelper::FindChild<eng::Text>(&root, "Target"), nullptr);
}

struct CivilCase {
  int y, mo, d, h, mi, s;
  DayOfWeek weekday;
  const char* text;
};

class CivilDateTime : public ::testing::TestWithParam<CivilCase> {};

// A civil reading keeps its fields, names its weekday and prints itself; the day after it
// starts at midnight of the next calendar day (month and year ends, leap days).
TEST_P(CivilDateTime, KeepsItsFieldsAndWeekday) {
  const CivilCase& c = GetParam();
  // The fields are read back from the built value, while the weekday and the text are compared
  // with constants from the table.
  const DateTime t = DateTime::fromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s);
  EXPECT_EQ(t.year(), c.y);
  EXPECT_EQ(t.month(), c.mo);
  EXPECT_EQ(t.day(), c.d);
  EXPECT_EQ(t.hour(), c.h);
  EXPECT_EQ(t.minute(), c.mi);
  EXPECT_EQ(t.second(), c.s);
  EXPECT_EQ(t.dayOfWeek(), c.weekday);
  EXPECT_EQ(t.text(), c.text);
}

// The table holds the first and the last second of the range. 2000 is a leap year because it
// divides by 400, which 1900 in the next test does not.
INSTANTIATE_TEST_SUITE_P(Table, CivilDateTime,
                         ::testing::Values(CivilCase{1, 1, 1, 0, 0, 0, DayOfWeek::Monday, "0001-01-01 00:00:00"},
                                           CivilCase{1970, 1, 1, 8, 0, 0, DayOfWeek::Thursday, "1970-01-01 08:00:00"},
                                           CivilCase{2000, 2, 29, 12, 30, 15, DayOfWeek::Tuesday, "2000-02-29 12:30:15"},
                                           CivilCase{2024, 2, 4, 10, 0, 0, DayOfWeek::Sunday, "2024-02-04 10:00:00"},
                                           CivilCase{2024, 12, 31, 23, 59, 59, DayOfWeek::Tuesday, "2024-12-31 23:59:59"},
                                           CivilCase{9999, 12, 31, 23, 59, 59, DayOfWeek::Friday, "9999-12-31 23:59:59"}),
                         support::byMember(&CivilCase::text));

// This is a plain TEST, not the parameterised fixture. The table's cases run as
// Table/CivilDateTime, so the two suite names do not clash.
TEST(CivilDateTime, DaysRollOverMonthYearAndLeapDay) {
  const int64_t day = 86400 * DateTime::kTicksPerSecond;
  EXPECT_EQ(DateTime::fromCivil(2024, 2, 28).addTicks(day), DateTime::fromCivil(2024, 2, 29));
  EXPECT_EQ(DateTime::fromCivil(2023, 2, 28).addTicks(day), DateTime::fromCivil(2023, 3, 1));
  EXPECT_EQ(DateTime::fromCivil(1900, 2, 28).addTicks(day), DateTime::fromCivil(1900, 3, 1)) << "1900 is no leap year";
  EXPECT_EQ(DateTime::fromCivil(2024, 12, 31).addTicks(day), DateTime::fromCivil(2025, 1, 1));
  // The seventh argument counts ticks within the second, so one less than a full second's worth is
  // the very last tick before the year 10000.
  EXPECT_EQ(DateTime::fromCivil(9999, 12, 31, 23, 59, 59, DateTime::kTicksPerSecond - 1).ticks, DateTime::kMaxTicks);
  // Subtraction gives signed seconds, left minus right. 5,000,000 ticks make half a second, so a
  // second has 10,000,000 ticks.
  EXPECT_DOUBLE_EQ(DateTime::fromCivil(2024, 1, 1, 0, 0, 1) - DateTime::fromCivil(2024, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(DateTime::fromCivil(2024, 1, 1) - DateTime::fromCivil(2024, 1, 1, 0, 0, 0, 5'000'000), -0.5);
}

}  // namespace
