#include "widgets/PlatformOpener.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A stand-in for the desktop opener: writes how many arguments it got and each argument on its
// own line to "record.txt" beside itself.
class FakeOpener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = folder.get().getChildFile ("fake-opener");
        // The script collects its output in a temporary file and renames it when done, so a record
        // that exists is complete. Plain line feeds are asked for because a carriage return after
        // /bin/sh would count as part of the interpreter's name.
        program.replaceWithText ("#!/bin/sh\n"
                                 "out=\"$(dirname \"$0\")/record.txt\"\n"
                                 "echo \"$#\" > \"$out.tmp\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                 "mv \"$out.tmp\" \"$out\"\n",
                                 false, false, "\n");
        ASSERT_TRUE (program.setExecutePermission (true));
        PlatformOpener::setOpenerProgramForTesting (program);
        record = folder.get().getChildFile ("record.txt");
    }

    // An empty file takes the replacement back, so later tests do not start a script whose folder
    // has been deleted.
    void TearDown() override { PlatformOpener::setOpenerProgramForTesting ({}); }

    // Returns the recorded lines, first the number of arguments and then one line for each. If no
    // record appears within 5 seconds the result is empty, and the callers' check of the size
    // fails.
    juce::StringArray waitForRecord()
    {
        morlaine::test::pumpMessagesUntil ([&] { return record.existsAsFile(); }, 5000);
        juce::StringArray lines;
        record.readLines (lines);
        // Drops the empty entry after the last line feed; with false, lines made of spaces only
        // are kept.
        lines.removeEmptyStrings (false);
        return lines;
    }

    // Nothing that a shell would have run: no canary anywhere.
    void expectNoCanary()
    {
        // Two places, because a command with a relative path writes to the working directory of
        // the process, while the script in the refusal test writes beside itself.
        EXPECT_FALSE (folder.get().getChildFile ("canary").exists());
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("canary").exists());
    }

    morlaine::test::ScopedTempFolder folder;
    juce::File program, record;
};

TEST_F (FakeOpener, AFileNameFullOfShellCharactersArrivesAsOneArgument)
{
    // Holds a space, command separators, both forms of command substitution, quotes and a
    // wildcard. A shell would split the name, expand it or run parts of it.
    const auto awkward =
        folder.get().getChildFile ("a b;touch canary;$(touch canary)`touch canary`&|'\"*.txt");
    ASSERT_TRUE (awkward.replaceWithText ("manual"));

    ASSERT_EQ (PlatformOpener::openFile (awkward), PlatformOpener::kOpened);
    const auto lines = waitForRecord();
    // Exactly a count and one argument. If the name had been split at its space there would be
    // more lines and a first line other than 1.
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], awkward.getFullPathName());
    // Leaves time for a stray command started alongside the opener to create its file before the
    // search.
    morlaine::test::pumpMessagesFor (50);
    expectNoCanary();
}

TEST_F (FakeOpener, WebAddressesArriveUnchanged)
{
    // A shell would expand ${IFS} to white space and run touch canary, so the address carries
    // working commands without containing a space itself.
    const juce::String address (
        "https://example.invalid/info?a=1&b=$(touch${IFS}canary)`touch${IFS}canary`;x#top");
    ASSERT_EQ (PlatformOpener::openUrl (address), PlatformOpener::kOpened);
    const auto lines = waitForRecord();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], address);
    expectNoCanary();
}

TEST_F (FakeOpener, RefusesWhatIsNotAPlainFileAndNeverRunsIt)
{
    // A script that would give itself away: if anything ran it, the canary would appear beside it.
    const auto script = folder.get().getChildFile ("manual.sh");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\ntouch \"$(dirname \"$0\")/canary\"\n", false,
                                         false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    const auto link = folder.get().getChildFile ("innocent.txt");
    // The link's harmless extension must not help, since the decision rests on the target's
    // permissions and not on the name.
    ASSERT_TRUE (script.createSymbolicLink (link, true));
    const auto subfolder = folder.get().getChildFile ("Manual");
    ASSERT_TRUE (subfolder.createDirectory());

    struct Case
    {
        juce::File file;
        PlatformOpener::eOpenResult expected;
    };
    // The reason counts as well as the refusal. A folder normally has execute bits too, yet it
    // must be reported as not being a regular file, as must the device /dev/null.
    const Case cases[] = {
        {script, PlatformOpener::kExecutableRefused},
        {link, PlatformOpener::kExecutableRefused}, // a link is judged by its target
        {subfolder, PlatformOpener::kNotRegularFile},
        {juce::File ("/dev/null"), PlatformOpener::kNotRegularFile},
        {folder.get().getChildFile ("missing"), PlatformOpener::kNotFound},
        {juce::File(), PlatformOpener::kNotFound},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        // openFile and checkFile have to agree, so a caller may ask beforehand and get the same
        // answer as on opening.
        EXPECT_EQ (PlatformOpener::openFile (c.file), c.expected);
        EXPECT_EQ (PlatformOpener::checkFile (c.file), c.expected);
    }

    // Long enough for an opener started by mistake to write its record, so its absence below means
    // something.
    morlaine::test::pumpMessagesFor (100);
    EXPECT_FALSE (record.exists()) << "the opener was never started";
    expectNoCanary();
}

TEST_F (FakeOpener, HandsTheOpenerNoneOfOurOpenFiles)
{
    // A descriptor without close-on-exec, as the framework and libraries leave some.
    const auto secret = folder.get().getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("secret"));
    const int fd = ::open (secret.getFullPathName().toRawUTF8(), O_RDONLY);
    // 0 to 2 are the standard streams, which a child may rightly have. Only a higher number tells
    // an inherited descriptor apart from those.
    ASSERT_GE (fd, 3);

    // Replaces the recording script with one that lists its own open descriptors; $$ is the
    // process number of the shell running it.
    program.replaceWithText ("#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/record.txt\"\n"
                             "ls /proc/$$/fd > \"$out.tmp\"\n"
                             "mv \"$out.tmp\" \"$out\"\n",
                             false, false, "\n");
    ASSERT_TRUE (program.setExecutePermission (true));
    const auto file = folder.get().getChildFile ("English");
    ASSERT_TRUE (file.replaceWithText ("manual"));
    ASSERT_EQ (PlatformOpener::openFile (file), PlatformOpener::kOpened);
    const auto fds = waitForRecord();
    ::close (fd);

    // Shows that the listing worked at all; without it, an empty record would satisfy the next
    // check.
    EXPECT_TRUE (fds.contains ("0"));
    EXPECT_FALSE (fds.contains (juce::String (fd))) << fds.joinIntoString (" ");
}

TEST_F (FakeOpener, LeavesNoChildProcessBehind)
{
    const auto file = folder.get().getChildFile ("English");
    ASSERT_TRUE (file.replaceWithText ("manual"));
    ASSERT_EQ (PlatformOpener::openFile (file), PlatformOpener::kOpened);
    // The opener must have run to this point, otherwise the check could come before there was
    // anything to reap.
    waitForRecord();

    int status = 0;
    errno = 0;
    // For any child at all, waitpid without blocking gives 0 while one is still running and its
    // number once it has ended. Only -1 with ECHILD means that this process has no children, so no
    // other test may leave one behind either.
    EXPECT_EQ (::waitpid (-1, &status, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD) << "the opener runs detached, nothing left to reap";
}

TEST (PlatformOpener, OnlyWebAddressesWithAHostAreAllowed)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
    // The scheme is compared without regard to case, and a user name, a port or a bracketed IPv6
    // host is accepted. A leading dash is refused, as are an empty host, even with a port after
    // it, and spaces, line feeds or shell characters in the host.
    const Case cases[] = {
        {"https://example.invalid/registration", true},
        {"HTTPS://Example.Invalid", true},
        {"http://127.0.0.1:8080/a?b=c#d", true},
        {"https://user@example.invalid/", true},
        {"https://[::1]:8443/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.invalid/", false},
        {"/usr/bin/xterm", false},
        {"-https://example.invalid", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:443/", false},
        {"https://exa mple.invalid/", false},
        {"https://example.invalid/\nsecond", false},
        {"https://host;touch canary/", false},
        {"https://host$(id)/", false},
        {"", false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (PlatformOpener::isAllowedAddress (c.address), c.allowed);

        // Only refused addresses go on to openUrl. No replacement opener is set in this test, so
        // an allowed address would reach the real desktop.
        if (!c.allowed)
        {
            EXPECT_EQ (PlatformOpener::openUrl (c.address), PlatformOpener::kAddressRefused);
        }
    }
}

TEST (PlatformOpener, AMissingOpenerProgramIsReported)
{
    morlaine::test::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("English");
    ASSERT_TRUE (file.replaceWithText ("manual"));

    // The file and the address are both acceptable, so the only thing left to fail is the opener
    // itself.
    PlatformOpener::setOpenerProgramForTesting (folder.get().getChildFile ("no-such-opener"));
    EXPECT_EQ (PlatformOpener::openFile (file), PlatformOpener::kOpenerMissing);
    EXPECT_EQ (PlatformOpener::openUrl ("https://example.invalid/"),
               PlatformOpener::kOpenerMissing);

    // A program that exists but cannot be run: start failure, not success.
    const auto notRunnable = folder.get().getChildFile ("broken-opener");
    // The file exists and is marked executable, but its interpreter does not exist, so the system
    // can only refuse when it is started. That failure has to come back to the caller.
    ASSERT_TRUE (notRunnable.replaceWithText ("#!/nonexistent/interpreter\n"));
    ASSERT_TRUE (notRunnable.setExecutePermission (true));
    PlatformOpener::setOpenerProgramForTesting (notRunnable);
    EXPECT_EQ (PlatformOpener::openFile (file), PlatformOpener::kStartFailed);
    // There is no fixture here to undo the setting, so the test does it itself.
    PlatformOpener::setOpenerProgramForTesting ({});

    EXPECT_EQ (PlatformOpener::describe (PlatformOpener::kExecutableRefused),
               "refused: the file is executable");
}
} // namespace
