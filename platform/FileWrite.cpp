#include "FileWrite.h"

#include "OwnerOnly.h"

#include <atomic>

namespace qm::platform
{
namespace
{
    std::atomic<int> failingWrites{0};

    // Hidden, and with ".tmp" after the target's whole name, so that a listing by extension
    // never shows a half-written file.
    juce::File freeTemporarySibling (const juce::File& target)
    {
        for (;;)
        {
            const auto candidate =
                target.getSiblingFile ("." + target.getFileName() + ".tmp" +
                                       juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            if (!candidate.exists())
                return candidate;
        }
    }

    juce::Result failure (const juce::String& what, const juce::File& target)
    {
        return juce::Result::fail (what + " " + target.getFullPathName());
    }
} // namespace

juce::Result replaceFileWithBytes (const juce::File& target, const void* data, size_t size, FileAccess access)
{
    if (target == juce::File() || target.isDirectory())
        return failure ("There is no file to write at", target);

    juce::TemporaryFile temporary (target, freeTemporarySibling (target));
    if (access == FileAccess::ownerOnly && !createOwnerOnlyFile (temporary.getFile()))
        return failure ("Could not create a temporary file beside", target);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (!out.openedOk())
            return failure ("Could not create a temporary file beside", target);

        const bool failing = failingWrites.load() > 0;
        const bool written = out.write (data, failing ? size / 2 : size);
        out.flush();
        if (failing || !written || out.getStatus().failed())
            return failure ("Could not write", target); // the temporary file goes with `temporary`
    }

    // A full disk can show only in the size of what was written.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (size))
        return failure ("Could not write", target);
    if (!temporary.overwriteTargetFileWithTemporary())
        return failure ("Could not replace", target);
    return juce::Result::ok();
}

ScopedFailingWrites::ScopedFailingWrites()
{
    ++failingWrites;
}

ScopedFailingWrites::~ScopedFailingWrites()
{
    --failingWrites;
}
} // namespace qm::platform
