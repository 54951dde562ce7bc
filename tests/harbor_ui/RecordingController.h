#pragma once

#include "companion/app/ui/HarborController.h"
#include "companion/services/Manifest.h"

#include <vector>

// A controller that publishes whatever a test sets and records the operations the pages call.
namespace qmh::test
{
class RecordingController : public HarborController
{
public:
    bool busy = false;
    juce::String installingId;
    double installProgress = 0.0;
    juce::Array<Update> pendingUpdates;
    Account account;
    juce::File uninstaller;

    juce::StringArray calls; // "installProduct qm11", "installAll", "showUpdateDialog harbor 1.0.2", ...
    std::vector<Update> dialogs;

    bool isBusy() const override { return busy; }
    juce::String getInstallingId() const override { return installingId; }
    double getInstallProgress() const override { return installProgress; }
    const juce::Array<Update>& getPendingUpdates() const override { return pendingUpdates; }
    const Account& getAccount() const override { return account; }

    void installProduct (const juce::String& id) override { calls.add ("installProduct " + id); }
    void installAll() override { calls.add ("installAll"); }
    void showUpdateDialog (const Update& update) override
    {
        dialogs.push_back (update);
        calls.add ("showUpdateDialog " + update.id + " " + update.version);
    }
    void confirmUninstall() override { calls.add ("confirmUninstall"); }
    juce::File uninstallerFile() const override { return uninstaller; }
    void showSignIn (const juce::String& modeText) override { calls.add ("showSignIn " + modeText); }
    void runTask (std::function<Result()>, std::function<void (bool)>) override { calls.add ("runTask"); }
    void changeOpenAtLogin (bool on) override { calls.add (on ? "changeOpenAtLogin on" : "changeOpenAtLogin off"); }
};

/** Where a bundle of this name would be in a folder under the home folder. */
inline juce::File bundleIn (const juce::String& folder, const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (folder)
        .getChildFile (name + ".vst3");
}

/** A catalogue product's state with what is installed of it (nothing when version is empty). */
inline ProductState productState (const char* id, const juce::String& installedVersion = {}, juce::int64 bytes = 0)
{
    ProductState state;
    state.product = *findProduct (id);
    if (installedVersion.isNotEmpty())
    {
        state.installed.paths.add (bundleIn ("VST3", state.product.name).getFullPathName());
        state.installed.version = installedVersion;
        state.installed.bytes = bytes;
    }
    return state;
}

/** A complete manifest entry. */
inline ManifestEntry entry (const juce::String& id, const juce::String& version, const juce::String& notes = {})
{
    ManifestEntry e;
    e.file = id + "/setup-" + version + ".exe";
    e.sha256 = juce::String::repeatedString ("ab", 32);
    e.version = version;
    e.notes = notes;
    e.size = 1000;
    return e;
}

/** Makes a manifest with these entries current for the lifetime of the object. */
class ScopedManifest
{
public:
    explicit ScopedManifest (std::initializer_list<ManifestEntry> entries = {})
        : saved (currentManifest())
    {
        Manifest m;
        m.valid = true;
        for (const auto& e : entries)
        {
            const auto id = e.file.upToFirstOccurrenceOf ("/", false, false);
            m.entries[id] = e;
            if (id != harborProductId)
                m.versions.set (id, e.version);
        }
        setCurrentManifest (m);
    }
    ~ScopedManifest() { setCurrentManifest (saved); }

private:
    Manifest saved;
};
} // namespace qmh::test
