#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// The engine tests need no message loop: the engines never see the message thread.
int main (int argc, char** argv)
{
    testing_support::installSandboxEnvironment();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
