#pragma once

#include "Manifest.h"

#include <functional>

// Downloading a listed installer, proving it is the listed file, and starting it.
namespace qmh
{
/** Receives the fraction done, up to 0.9 when the listed bytes have arrived. */
using ProgressCallback = std::function<void (double)>;

/** Creates a new owner-only folder "qmharbor-<32 hex digits>" in the temporary folder. Returns
    an empty File when no fresh folder could be made. */
juce::File makeDownloadFolder();

/** The name a download is saved under: the part of the listed path after its last "/" or "\",
    written the same on every target. Characters Windows refuses become "_", trailing dots and
    blanks go, a Windows device name ("CON", "nul.exe", "COM1") gets a leading "_"; never empty,
    "." or "..". */
juce::String downloadFileName (const juce::String& listedFile);

/** The request path after "/v1/downloads/" for a listed file: the text as it stands, with blanks,
    control and non-ASCII characters percent-encoded. */
juce::String downloadRequestPath (const juce::String& listedFile);

/** Downloads one entry into the target file and checks its size and SHA-256 from disk; the
    message is empty on success. The file is left where it is either way. */
Result downloadFile (const ManifestEntry& entry, const juce::File& target, const ProgressCallback& progress);

/** Downloads, checks and starts the installer of a catalogue product. */
Result installPlugin (const juce::String& productId, const ProgressCallback& progress);

/** Downloads, checks and starts the installer of QM Harbor itself (entry "harbor"). */
Result installApp (const ProgressCallback& progress);
} // namespace qmh
