/*
 * Renders the main window into a PNG without putting it on screen. The manifest, fetched or read
 * from a fixture, has to be in place before the window is built, because the window's constructor
 * reads the controller's state. Then the pending updates are printed, the requested page is opened
 * and the picture written; a bad fixture or a failed write gives exit code 1.
 */
#include "Snapshot.h"

#include "MainComponent.h"
#include "companion/services/Files.h"
#include "companion/services/Manifest.h"
#include "companion/services/UpdateNotice.h"

namespace qmh
{
namespace
{
    // Makes the manifest a fixture file lists current; false when the file is no manifest.
    bool loadManifestFixture (const CommandLineIo& io)
    {
        bool defined = false;
        // No fixture named is not an error: the snapshot goes on with whatever manifest is
        // current.
        if (environmentValue ("QM_SNAPSHOT_MANIFEST", defined).isEmpty())
            return true;

        const auto manifest = readManifest (parseJson (readSmallTextFile (fileFromEnvironment ("QM_SNAPSHOT_MANIFEST", {}))));
        if (! manifest.valid)
        {
            io.printLine ("QM_SNAPSHOT_MANIFEST: not a manifest");
            return false;
        }
        setCurrentManifest (manifest);
        if (environmentValue ("QM_UPDATES_FILE", defined).isNotEmpty())
            publishUpdates();
        return true;
    }

    void showRequestedPage (MainComponent& window, const juce::String& page)
    {
        // "signin-abc" opens the panel with "abc" filled in as the address, plain "signin" with an
        // empty one. Any other text leaves the plug-ins page showing.
        if (page == "settings")
            window.showPage (Page::settings);
        else if (page.startsWith ("signin"))
            window.getController().showSignIn (page.fromFirstOccurrenceOf ("signin-", false, false));
    }

    bool writePng (const juce::Image& image, const juce::File& target)
    {
        // The output stream appends to a file that exists, so an old picture must go first or the
        // new data would land behind it.
        target.deleteFile();
        juce::FileOutputStream out (target, 16384);
        if (! out.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, out))
            return false;
        // The stream is buffered, so a write error such as a full disk may show only after the
        // flush.
        out.flush();
        return out.getStatus().wasOk();
    }
} // namespace

int runSnapshot (const juce::StringArray& arguments, const CommandLineIo& io)
{
    bool defined = false;
    if (environmentValue ("QM_SNAPSHOT_ONLINE", defined) == "1")
        fetchManifest();
    if (! loadManifestFixture (io))
        return 1;

    MainComponent window (false);
    for (auto& update : window.getController().getPendingUpdates())
        io.printLine ("update " + update.id + " " + update.version
                      + (update.notes.isNotEmpty() ? "  notes: " + update.notes.upToFirstOccurrenceOf ("\n", false, false)
                                                   : juce::String()));

    // An index past the end of a StringArray yields an empty string, so leaving out the page is
    // allowed.
    showRequestedPage (window, arguments[2]);
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
    return writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1])) ? 0 : 1;
}
} // namespace qmh
