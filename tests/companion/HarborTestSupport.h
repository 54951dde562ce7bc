#pragma once

#include "support/Environment.h"
#include "support/TestEnvironment.h"

#include "companion/services/Manifest.h"

#include <cstdlib>
#include <optional>
#include <string>

// Small helpers shared by the services' tests.
namespace qmh::test
{
/** Sets (or with nullopt unsets) an environment variable for the lifetime of the object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* nameToUse, std::optional<juce::String> value)
        : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old);
        if (value)
            qm::test::setEnvironmentVariable (name, value->toStdString());
        else
            qm::test::unsetEnvironmentVariable (name);
    }

    ~ScopedEnv()
    {
        if (previous)
            qm::test::setEnvironmentVariable (name, *previous);
        else
            qm::test::unsetEnvironmentVariable (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

inline juce::File fixture (const juce::String& name)
{
    // The build names the fixture folder, so the tests find it from any working folder.
    return juce::File (QMH_FIXTURE_DIR).getChildFile (name);
}

inline juce::String fixtureText (const juce::String& name)
{
    return fixture (name).loadFileAsString();
}

/** Keeps the process-wide manifest as a test found it. */
struct ScopedCurrentManifest
{
    ScopedCurrentManifest()
        : saved (currentManifest())
    {
    }
    ~ScopedCurrentManifest() { setCurrentManifest (saved); }
    Manifest saved;
};

/** A manifest with complete entries for the given ids and versions (64-digit digests). */
inline Manifest manifestWith (std::initializer_list<std::pair<const char*, const char*>> idsAndVersions)
{
    Manifest m;
    m.valid = true;
    for (auto& [id, version] : idsAndVersions)
    {
        ManifestEntry e;
        e.file = juce::String (id) + "/setup";
        e.sha256 = juce::String::repeatedString ("ab", 32);
        e.version = version;
        e.size = 10;
        m.entries[id] = e;
        if (juce::String (id) != "harbor" && juce::String (id) != "installer")
            m.versions.set (id, version);
    }
    return m;
}
} // namespace qmh::test
