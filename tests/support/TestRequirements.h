#pragma once

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

namespace testing_support
{
/** CI sets CI=true: there a missing instrument or display is a broken
    machine, and a skipped test would hide that the check never ran. */
inline bool isContinuousIntegration()
{
    const auto* ci = std::getenv ("CI");
    return ci != nullptr && (std::strcmp (ci, "true") == 0 || std::strcmp (ci, "1") == 0);
}
} // namespace testing_support

/** In a test body or SetUp: skips when `available` is false, and fails
    instead under CI. `what` names the missing thing. */
#define QUORVANE_REQUIRE(available, what)                                                     \
    do                                                                                         \
    {                                                                                          \
        if (! (available))                                                                     \
        {                                                                                      \
            if (::testing_support::isContinuousIntegration())                                 \
                FAIL() << "CI lacks what this test needs: " << what;                          \
            GTEST_SKIP() << "needs " << what;                                                 \
        }                                                                                      \
    } while (false)
