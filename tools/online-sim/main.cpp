// morlaine-online-sim: the identity service, the announcement service and the log collection
// service on a loopback port, so that the application (sign-in included) can be tried without
// any network.
//
// Usage:
//   morlaine-online-sim [options]
//
// Options:
//   --port N                  port on 127.0.0.1 (default 8765; 0 picks a free one)
//   --account EMAIL:PASSWORD[:UID]
//                             an account that can sign in (repeatable; the password cannot hold
//                             ":"; the account id defaults to "sim-" and 12 hex digits of the
//                             e-mail's SHA-256)
//   --api-key KEY             the only API key the login accepts (default: any)
//   --announcements FILE      JSON object whose members "top-messages", "fw-release-info",
//                             "mgr-release-info" and "url-information" are the documents served
//                             (re-read on every request)
//   --log-dir FOLDER          keep every uploaded usage-log body there
//   --log-user USER --log-password PASSWORD
//                             the Basic authorization the log collection requires (default none)
//   --help                    this text
//
// The application's config.json then points at it (see the README):
//   "loginEndpoint": "http://127.0.0.1:8765/accounts.login",
//   "announcementEndpoint": "http://127.0.0.1:8765",
//   "logEndpoint": "http://127.0.0.1:8765", "identityApiKey": "...", "logPassword": "..."
//
// Stop it with Ctrl+C (SIGINT) or SIGTERM.
#include "tools/online-sim/OnlineServiceSim.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<bool> g_quit{false};

void onSignal (int)
{
    g_quit = true;
}

void usage()
{
    std::printf ("usage: morlaine-online-sim [--port N] [--account EMAIL:PASSWORD[:UID]]... "
                 "[--api-key KEY]\n"
                 "       [--announcements FILE] [--log-dir FOLDER] [--log-user USER "
                 "--log-password PASSWORD]\n");
}
} // namespace

int main (int argc, char** argv)
{
    OnlineServiceSim::Settings settings;
    settings.port = 8765;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "%s needs a value\n", arg.toRawUTF8());
                std::exit (2);
            }
            return juce::String (juce::CharPointer_UTF8 (argv[++i]));
        };

        if (arg == "--help")
        {
            usage();
            return 0;
        }
        if (arg == "--port")
            settings.port = value().getIntValue();
        else if (arg == "--account")
        {
            const auto parts = juce::StringArray::fromTokens (value(), ":", "");
            if (parts.size() < 2 || parts[0].isEmpty())
            {
                std::fprintf (stderr, "--account wants EMAIL:PASSWORD[:UID]\n");
                return 2;
            }
            const auto uid = parts.size() > 2
                                 ? parts[2]
                                 : "sim-" + juce::SHA256 (parts[0].toUTF8()).toHexString().substring (0, 12);
            settings.accounts[parts[0]] = {parts[1], uid};
        }
        else if (arg == "--api-key")
            settings.apiKey = value();
        else if (arg == "--announcements")
            settings.announcements = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--log-dir")
            settings.logFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--log-user")
            settings.logUser = value();
        else if (arg == "--log-password")
            settings.logPassword = value();
        else
        {
            std::fprintf (stderr, "unknown option %s\n", arg.toRawUTF8());
            usage();
            return 2;
        }
    }

    OnlineServiceSim server (settings);
    if (!server.start())
    {
        std::fprintf (stderr, "cannot listen on 127.0.0.1:%d\n", settings.port);
        return 1;
    }
    std::printf ("listening on http://127.0.0.1:%d (%d account(s))\n", server.port(),
                 (int)settings.accounts.size());
    std::fflush (stdout);

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    while (!g_quit)
        juce::Thread::sleep (100);
    server.stop();
    return 0;
}
