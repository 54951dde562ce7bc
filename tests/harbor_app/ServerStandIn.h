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
        portFile = folder.getChildFile ("port");
        // The port comes through a file: a Windows test process under Wine cannot read the output
        // of the machine's own Python. The stand-in stops once the file is gone.
        using qm::test::hostPathOf;
        process.start (juce::StringArray { qm::test::hostPython().getFullPathName(),
                                           hostPathOf (qm::test::sourceDir().getChildFile ("tools/server/qm_server.py")),
                                           "--scenario", hostPathOf (scenarioFile), "--log", hostPathOf (log),
                                           "--port-file", hostPathOf (portFile),
                                           "--idle-timeout", "120", "--max-requests", "500" },
                       0);
        for (int waited = 0; waited < 30000 && ! portFile.existsAsFile(); waited += 20)
            juce::Thread::sleep (20);
        const auto port = portFile.loadFileAsString().trim();
        if (port.containsOnly ("0123456789") && port.isNotEmpty())
            url = "http://127.0.0.1:" + port;
    }

    ~ServerStandIn()
    {
        portFile.deleteFile();
        process.kill();
    }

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
    juce::File folder, log, portFile;
    juce::ChildProcess process;
};
} // namespace qmh::test
