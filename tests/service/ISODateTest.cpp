/*
 * Checks the limits of date reading and writing, from the start of year 1 to the end of year 9999,
 * both taken in UTC. Each text is parsed, written back and parsed again, so a moment that reads
 * but cannot be written would show up.
 */
#include "service/ISODate.h"

#include <gtest/gtest.h>

using namespace pevrix;

// Every date that reads must write back as text that reads as the same moment.
TEST(ISODate, RefusesMomentsOutsideTheYearsItCanWrite) {
    struct Case {
        const char *text;
        const char *written; // nullptr: does not read
    };
    // The offset decides: 23:59:59.500-01:00 is 00:59:59.500 UTC in year 10000 and is refused,
    // while an hour earlier still fits.
    for (const Case c : {Case{"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
                         {"9999-12-31T23:59:59.500-01:00", nullptr},
                         {"9999-12-31T22:59:59.500-01:00", "9999-12-31T23:59:59.500Z"},
                         {"0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000Z"},
                         {"0001-01-01T00:30:00.000+01:00", nullptr},
                         {"0001-01-01T01:00:00.000+01:00", "0001-01-01T00:00:00.000Z"},
                         {"0000-12-31T23:00:00.000-01:00", nullptr}}) {
        const auto read = ISODate::parseWithFractions(c.text);
        ASSERT_EQ(read.has_value(), c.written != nullptr) << c.text;
        if (!read) continue;
        EXPECT_EQ(ISODate::withFractions(*read), c.written) << c.text;
        EXPECT_EQ(ISODate::parseWithFractions(ISODate::withFractions(*read)), read) << c.text;
    }
}
