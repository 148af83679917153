/*
 * Checks the test harness itself: the user's home directory must be the temporary one, and an
 * announced framework assertion must raise the assertion count by one.
 */
#include "common/TestSupport.h"

#include <gtest/gtest.h>

TEST (TestHarness, RunsWithAPrivateHome)
{
    EXPECT_TRUE (morlaine::test::temporaryHome().isDirectory());
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory),
               morlaine::test::temporaryHome());
}

TEST (TestHarness, CountsAJuceAssertionAsExpectedWhenAnnounced)
{
    const auto before = morlaine::test::assertionCount();
    morlaine::test::expectAssertions (1);
    jassertfalse;
    EXPECT_EQ (morlaine::test::assertionCount(), before + 1);
}
