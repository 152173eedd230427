// The main window: the frequency label's number text.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app/frmMain.h"

namespace {

TEST(MainWindowText, FrequencyHasTwoDecimalsWithTiesAwayFromZero)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1234.567, "1234.57"},   {1378.125, "1378.13"},                   // an exact tie: printf would give 1378.12
        {1033.59375, "1033.59"}, {0.0, "0.00"},         {0.005, "0.01"},  // 0.005 is stored a little above the tie
        {1.005, "1.00"},                                                  // ... and 1.005 a little below
        {999.999, "1000.00"},    {-2.5, "-2.50"},       {-0.001, "0.00"}, {22050.0, "22050.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloat2(c.value), c.text) << c.value;
}

}  // namespace
