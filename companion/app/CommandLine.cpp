/*
 * Turns an argument list into one command and an exit code, with printing and password reading
 * passed through a CommandLineIo that a caller can replace. The list goes through cleanArguments()
 * first; wantsCommandLine() and runCommandLine() work on the cleaned result, while
 * isCommandLineRun() copes with tokens that still hold "--background". runCommandLine() matches
 * the first argument and the argument count, calls the service behind it and turns the Result into
 * a printed message and 0 or 1. Listing and installing both fetch the manifest before they use it.
 */
#include "CommandLine.h"
#include "Snapshot.h"

#include "companion/services/Account.h"
#include "companion/services/Catalogue.h"
#include "companion/services/Downloads.h"
#include "companion/services/Manifest.h"
#include "companion/services/Settings.h"
#include "platform/Console.h"
#include "platform/Folders.h"

#include <cmath>
#include <iostream>

namespace qmh
{
CommandLineIo CommandLineIo::console()
{
    return {[] (const juce::String& line)
            {
                std::cout << line.toStdString() << '\n';
                // Flushed line by line, so a program reading through a pipe sees progress while a
                // download still runs.
                std::cout.flush();
            },
            [] { return readPasswordLine(); }};
}

juce::StringArray cleanArguments (const juce::StringArray& tokens, bool& hadBackground)
{
    juce::StringArray cleaned;
    for (auto& token : tokens)
        if (token.trim().isNotEmpty())
            cleaned.add (token.trim().unquoted());

    // Runs backwards because remove() shifts the later items down; going forwards would skip the
    // item after each removal. A bare "YES" goes wherever it stands, not just after the debug
    // flag.
    for (int i = cleaned.size(); --i >= 0;)
        if (cleaned[i].startsWith ("-NSDocumentRevisionsDebugMode") || cleaned[i] == "YES" ||
            cleaned[i].startsWith ("-psn_"))
            cleaned.remove (i);

    // Must be read before the next line removes every copy of the flag.
    hadBackground = cleaned.contains ("--background");
    cleaned.removeString ("--background");
    return cleaned;
}

bool isCommandLineRun (const juce::StringArray& tokens)
{
    // Looks at every position, where wantsCommandLine() looks at the first alone: "file
    // --downloads" counts here but does not start the command-line mode.
    for (auto& token : tokens)
        if (token.startsWith ("--") && token != "--background")
            return true;
    return false;
}

bool wantsCommandLine (const juce::StringArray& cleanedArguments)
{
    return !cleanedArguments.isEmpty() && cleanedArguments[0].startsWith ("--");
}

juce::String readPasswordLine()
{
    auto line = qm::platform::readStandardInputLine (true);
    // Strips line ends only, so spaces typed around a password stay part of it; an empty line ends
    // the loop at once.
    while (line.endsWithChar ('\r') || line.endsWithChar ('\n'))
        line = line.dropLastCharacters (1);
    return line;
}

juce::String usageText()
{
    return "usage: --send-code EMAIL signup|reset | --set-password EMAIL CODE | --sign-in EMAIL (password on stdin) |\n"
           "       --sign-out | --account | --downloads | --install qm33|qm11 | --login-item [on|off]";
}

ProgressPrinter::ProgressPrinter (std::function<void (const juce::String&)> printer)
    : printLine (std::move (printer))
{
}

void ProgressPrinter::operator() (double fraction)
{
    // The step counts from the last printed value, not from fixed quarters. As lastPrinted starts
    // at -1, a first 0.0 prints "0%"; then 0.1 is skipped, 0.3 prints "30%" and the next line
    // needs 0.55.
    if (fraction - lastPrinted >= 0.25)
    {
        lastPrinted = fraction;
        printLine (juce::String (juce::roundToInt (fraction * 100.0)) + "%");
    }
}

namespace
{
    int printResult (const Result& result, const CommandLineIo& io)
    {
        io.printLine (result.message);
        return result.ok ? 0 : 1;
    }

    // Fetches the manifest for --downloads and --install; 0 when a valid one is current.
    int fetchForListing (const CommandLineIo& io)
    {
        const auto fetched = fetchManifest();
        if (!fetched.ok)
        {
            io.printLine (fetched.message);
            return 1;
        }
        if (!currentManifest().valid)
        {
            io.printLine ("nothing published");
            return 1;
        }
        return 0;
    }

    // ISO 8601 local time, or empty for a time that cannot be shown: before 1970 the framework's
    // seconds go negative, and Windows converts no time after the year 3000 (where the times
    // in milliseconds are still far from overflowing).
    juce::String publicationTime (juce::int64 published)
    {
        constexpr juce::int64 lastShownSecond = 32535215999; // 3000-12-31T23:59:59Z
        // Both ends of the range are inclusive: 0 is still shown, -1 gives an empty string.
        if (published < 0 || published > lastShownSecond)
            return {};
        return juce::Time (published * 1000).toISO8601 (true);
    }

    int listDownloads (const CommandLineIo& io)
    {
        // A non-zero value is already the exit code, and its message has been printed.
        if (const auto failed = fetchForListing (io))
            return failed;
        const auto manifest = currentManifest();
        for (auto& [id, entry] : manifest.entries)
            io.printLine (id + "  " + entry.version + "  " + entry.file + "  " + juce::String (entry.size) + "  " +
                          entry.sha256);
        // A time that cannot be shown only shortens the sentence; the listing still succeeds.
        const auto published = publicationTime (manifest.published);
        io.printLine (published.isEmpty() ? juce::String ("manifest checks out")
                                          : "manifest of " + published + " checks out");
        return 0;
    }

    int install (const juce::String& id, const CommandLineIo& io)
    {
        if (const auto failed = fetchForListing (io))
            return failed;
        // The printer remembers its last value, so the callback refers to this one object instead
        // of copying it. It lives until install() returns, and the callback must not be called
        // after that.
        ProgressPrinter printer (io.printLine);
        return printResult (installPlugin (id, [&printer] (double p) { printer (p); }), io);
    }

    int loginItem (const juce::StringArray& arguments, const CommandLineIo& io)
    {
        const auto operand = arguments.size() > 1 ? arguments[1] : juce::String();
        // With no operand, or one other than "on" and "off", nothing is changed and the state is
        // just reported.
        if (operand == "on" || operand == "off")
        {
            auto settings = loadSettings();
            settings.openAtLogin = operand == "on";
            // Saved before the login item is touched, so after a failure the two can differ; the
            // report below reads each from its own source.
            saveSettings (settings);
            if (!setOpenAtLogin (settings.openAtLogin))
            {
                io.printLine ("could not change the login item");
                return 1;
            }
        }
        io.printLine (juce::String ("open at login: ") + (loadSettings().openAtLogin ? "on" : "off") + ", login item " +
                      (isLoginItemInstalled() ? "installed" : "not installed"));
        io.printLine ("app " + qm::platform::currentProgramFile().getFullPathName());
        return 0;
    }
} // namespace

int runCommandLine (const juce::StringArray& arguments, const CommandLineIo& io)
{
    // An empty list is allowed: StringArray gives an empty string for a missing index, which
    // matches no command and ends at the usage text.
    const auto command = arguments[0];
    const auto count = arguments.size();

    // A known command with the wrong number of arguments fails its test and falls through to the
    // usage text and exit code 2.
    if (command == "--snapshot" && count >= 2)
        return runSnapshot (arguments, io);
    if (command == "--login-item" && count <= 2)
        return loginItem (arguments, io);
    if (command == "--send-code" && count == 3 && (arguments[2] == "signup" || arguments[2] == "reset"))
        return printResult (
            sendCode (arguments[1], arguments[2] == "signup" ? CodePurpose::signup : CodePurpose::reset), io);
    if (command == "--set-password" && count == 3)
    {
        // Read only once the command and count fit, so a mistyped command never waits for input.
        const auto password = io.readPassword();
        return printResult (verifyCode (arguments[1], arguments[2], password), io);
    }
    if (command == "--sign-in" && count == 2)
    {
        const auto password = io.readPassword();
        return printResult (signIn (arguments[1], password), io);
    }
    if (command == "--sign-out")
        return printResult (signOut(), io);
    if (command == "--account")
    {
        const auto account = loadAccount();
        // The token alone decides whether someone is signed in; a remembered address without one
        // still gives exit code 1.
        if (account.token.isEmpty())
        {
            io.printLine ("not signed in");
            return 1;
        }
        io.printLine ("account " + account.email);
        return 0;
    }
    if (command == "--downloads")
        return listDownloads (io);
    if (command == "--install" && count == 2)
        return install (arguments[1], io);

    io.printLine (usageText());
    return 2;
}

int runCommandLine (const juce::StringArray& arguments)
{
    return runCommandLine (arguments, CommandLineIo::console());
}
} // namespace qmh
