// The main of every test program.
#include "common/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if MORLAINE_TEST_GUI
 #include <juce_gui_basics/juce_gui_basics.h>
#endif

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace morlaine::test::detail
{
extern std::atomic<int> g_assertions;
extern std::atomic<int> g_expectedAssertions;
extern juce::File g_home;
} // namespace morlaine::test::detail

namespace
{
// JUCE reports an assertion through the current logger (JUCE_LOG_ASSERTIONS is on in every
// build): count it and fail the running test unless the test announced it.
class AssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        using namespace morlaine::test::detail;
        if (message.startsWith ("JUCE Assertion failure"))
        {
            ++g_assertions;
            if (g_expectedAssertions.load() > 0)
                --g_expectedAssertions;
            else
                ADD_FAILURE() << message;
        }
        std::cerr << message << std::endl;
    }
};

class ExpectedAssertionReset final : public testing::EmptyTestEventListener
{
    void OnTestEnd (const testing::TestInfo&) override
    {
        morlaine::test::detail::g_expectedAssertions = 0;
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleMock (&argc, argv);

    // A private home for the whole run, so nothing touches the user's files.
    char pattern[] = "/tmp/morlaine-test-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
    {
        std::cerr << "cannot create a temporary home" << std::endl;
        return 2;
    }
    setenv ("HOME", home, 1);
    const std::string config = std::string (home) + "/.config";
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("no_proxy", "127.0.0.1,localhost", 1);
    setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
    morlaine::test::detail::g_home = juce::File (juce::CharPointer_UTF8 (home));
    morlaine::test::detail::g_home.getChildFile (".config").createDirectory();

    AssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    testing::UnitTest::GetInstance()->listeners().Append (new ExpectedAssertionReset());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    juce::Logger::setCurrentLogger (nullptr);
    morlaine::test::detail::g_home.deleteRecursively();
    return result;
}
