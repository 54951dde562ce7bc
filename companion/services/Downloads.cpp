#include "Downloads.h"

#include "Catalogue.h"
#include "ServerClient.h"
#include "platform/Digest.h"
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/OwnerOnly.h"

namespace qmh
{
namespace
{
    constexpr int chunkBytes = 65536;

    bool stopRequested()
    {
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
            return true;
        return juce::Thread::currentThreadShouldExit();
    }

    // The checked file, made runnable for its owner only, then opened as a double click would:
    // installers may ask for administrator rights, and some are no programs themselves (".msi").
    bool startInstaller (const juce::File& file)
    {
        return file.existsAsFile() && qm::platform::makeOwnerOnlyExecutable (file) &&
               qm::platform::launcher().startWithDefaultAction (file);
    }

    struct Download
    {
        juce::File folder;
        juce::File file;
        Result result;
    };

    Download downloadIntoFreshFolder (const ManifestEntry& entry, const ProgressCallback& progress)
    {
        Download d;
        d.folder = makeDownloadFolder();
        if (d.folder == juce::File())
        {
            const auto wanted =
                qm::platform::temporaryFolder().getChildFile ("qmharbor-").getChildFile (downloadFileName (entry.file));
            d.result = {false, "Could not write " + wanted.getFullPathName() + "."};
            return d;
        }
        d.file = d.folder.getChildFile (downloadFileName (entry.file));
        d.result = downloadFile (entry, d.file, progress);
        return d;
    }
} // namespace

juce::File makeDownloadFolder()
{
    const auto temp = qm::platform::temporaryFolder();
    temp.createDirectory();
    // A new random name each try; an existing path is never reused.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto folder =
            temp.getChildFile ("qmharbor-" + juce::Uuid().toString().removeCharacters ("-").toLowerCase());
        if (qm::platform::createOwnerOnlyFolder (folder))
            return folder;
    }
    return {};
}

juce::String downloadFileName (const juce::String& listedFile)
{
    auto name = listedFile.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    name = name.removeCharacters (juce::String::charToString (0));
    if (name.isEmpty() || name == "." || name == "..")
        return "installer";
    return name;
}

juce::String downloadRequestPath (const juce::String& listedFile)
{
    juce::String out;
    const auto utf8 = listedFile.toStdString();
    for (const auto c : utf8)
    {
        const auto b = static_cast<unsigned char> (c);
        if (b <= 0x20 || b >= 0x7f || c == '#' || c == '?' || c == '\\' || c == '%')
            out << "%" << juce::String::toHexString (static_cast<int> (b)).paddedLeft ('0', 2).toUpperCase();
        else
            out << juce::String::charToString (static_cast<juce::juce_wchar> (b));
    }
    return out;
}

Result downloadFile (const ManifestEntry& entry, const juce::File& target, const ProgressCallback& progress)
{
    auto response = openGet (serverBase() + "/v1/downloads/" + downloadRequestPath (entry.file), 20000,
                             TimeoutRule::untilProgressStops);
    if (response.stream == nullptr || response.status == 0)
        return {false, unreachableText()};
    if (response.status != 200)
        return {false, "The download failed (HTTP " + juce::String (response.status) + ")."};

    target.deleteFile();
    // The digest follows the bytes as they are written, so checking needs no second read of the file.
    qm::platform::Sha256 digest;
    {
        juce::FileOutputStream out (target, 16384);
        if (!out.openedOk())
            return {false, "Could not write " + target.getFullPathName() + "."};

        juce::HeapBlock<char> buffer (chunkBytes);
        juce::int64 total = 0;
        for (;;)
        {
            const auto n = response.stream->read (buffer.get(), chunkBytes);
            if (n <= 0)
                break;
            total += n;
            if (total > entry.size || !out.write (buffer.get(), static_cast<size_t> (n)))
                return {false, "The download is not what the server listed; nothing was installed."};
            digest.add (buffer.get(), static_cast<size_t> (n));
            if (progress)
                progress (static_cast<double> (total) * 0.9 / static_cast<double> (entry.size));
            if (stopRequested())
                return {false, "Download stopped."};
        }
        out.flush();
        if (out.getStatus().failed())
            return {false, "The download is not what the server listed; nothing was installed."};
    }

    if (target.getSize() == entry.size && digest.finishHex() == entry.sha256)
        return {true, {}};
    return {false, "The download is incomplete or damaged; nothing was installed. Try again."};
}

Result installPlugin (const juce::String& productId, const ProgressCallback& progress)
{
    const auto* product = findProduct (productId);
    const auto entry = currentManifest().entryFor (productId);
    if (product == nullptr || !entry.isComplete())
        return {false, "There is no download for this plug-in yet."};

    const auto download = downloadIntoFreshFolder (entry, progress);
    if (!download.result.ok)
    {
        if (download.folder != juce::File())
            download.folder.deleteRecursively();
        return download.result;
    }

    if (startInstaller (download.file))
        return {true,
                "The installer is open: follow its steps to install " + product->name + " " + entry.version + "."};
    return {false, "Could not open the installer " + download.file.getFullPathName() + "."};
}

Result installApp (const ProgressCallback& progress)
{
    const auto entry = currentManifest().entryFor ("harbor");
    if (!entry.isComplete())
        return {false, "There is no QM Harbor download yet."};

    const auto download = downloadIntoFreshFolder (entry, progress);
    if (!download.result.ok)
        return download.result;

    if (startInstaller (download.file))
        return {true,
                "The QM Harbor " + entry.version + " installer is open: follow its steps, then open QM Harbor again."};
    return {false, "Could not open " + download.file.getFullPathName() + "."};
}
} // namespace qmh
