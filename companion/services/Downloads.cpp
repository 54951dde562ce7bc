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

    // Windows opens these devices in place of a file of the same base name, in any folder.
    bool isWindowsDeviceName (const juce::String& name)
    {
        const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        static const juce::StringArray devices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
        if (devices.contains (base))
            return true;
        if (base.length() != 4 || !(base.startsWith ("COM") || base.startsWith ("LPT")))
            return false;
        const auto digit = base.getLastCharacter();
        return (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
    }

    // getChildFile reads a name starting with "~" as a home folder and one with ":" second as a
    // drive path; a downloaded file's name is only ever a name inside its folder.
    juce::File downloadTarget (const juce::File& folder, const juce::String& listedFile)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + downloadFileName (listedFile));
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
            const auto wanted = downloadTarget (qm::platform::temporaryFolder().getChildFile ("qmharbor-"), entry.file);
            d.result = {false, "Could not write " + wanted.getFullPathName() + "."};
            return d;
        }
        d.file = downloadTarget (d.folder, entry.file);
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
    const auto last = listedFile.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);

    // The same name on every target: characters Windows refuses (":" would name a drive or a
    // stream) become "_", control characters go.
    juce::String name;
    for (auto p = last.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            continue;
        name << (juce::String ("<>:\"|?*").containsChar (c) ? juce::String ("_") : juce::String::charToString (c));
    }

    // Windows drops trailing dots and blanks, so the file it writes would not be the one checked.
    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);
    if (name.isEmpty())
        return "installer";
    return isWindowsDeviceName (name) ? "_" + name : name;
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
