#pragma once

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

// The maker's server stand-in (tools/server/qm_server.py) as a child process on 127.0.0.1, for
// tests that drive the controller through real requests.
namespace qmh::test
{
class ServerStandIn
{
public:
    /** Starts the stand-in with a scenario (a JSON object, see tools/server/README.md). */
    explicit ServerStandIn (const juce::var& scenario)
    {
        folder = qm::test::freshFolder ("server-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        const auto scenarioFile = folder.getChildFile ("scenario.json");
        scenarioFile.replaceWithText (juce::JSON::toString (scenario));
        log = folder.getChildFile ("requests.jsonl");
        process.start (juce::StringArray { "python3", qm::test::sourceDir().getChildFile ("tools/server/qm_server.py").getFullPathName(),
                                           "--scenario", scenarioFile.getFullPathName(), "--log", log.getFullPathName(),
                                           "--idle-timeout", "120", "--max-requests", "500" },
                       juce::ChildProcess::wantStdOut);
        juce::String first;
        char c = 0;
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            first += c;
        if (first.startsWith ("PORT "))
            url = "http://127.0.0.1:" + first.fromFirstOccurrenceOf (" ", false, false).trim();
    }

    ~ServerStandIn() { process.kill(); }

    /** "http://127.0.0.1:<port>", empty when the stand-in did not start. */
    juce::String url;

    /** The requests answered so far, one parsed JSON object each. */
    juce::Array<juce::var> requests() const
    {
        juce::Array<juce::var> all;
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        for (auto& line : lines)
            if (line.isNotEmpty())
                all.add (juce::JSON::parse (line));
        return all;
    }

    int countRequests (const juce::String& path) const
    {
        int n = 0;
        for (auto& r : requests())
            if (r["path"].toString() == path)
                ++n;
        return n;
    }

private:
    juce::File folder, log;
    juce::ChildProcess process;
};
} // namespace qmh::test
