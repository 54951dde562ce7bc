#pragma once

#include <juce_core/juce_core.h>

// The maker's plug-ins QM Harbor knows, what is installed of them, and what is newer.
namespace qmh
{
/** One catalogue row. */
struct Product
{
    juce::String id;   // lower case; the key in the manifest, settings and update notice
    juce::String name; // display name; also the bundle's file name
    juce::String description;
    juce::String category;
};

/** What is installed of one product. */
struct InstalledPlugin
{
    juce::StringArray paths; // bundles found; empty when not installed
    juce::String version;    // highest version read from them; empty when none could be read
    juce::int64 bytes = 0;   // all files inside the bundles
};

/** The fixed catalogue, in the order the Plug-ins page shows it. */
const juce::Array<Product>& catalogue();

/** The row whose id is exactly this one (case matters), or null. */
const Product* findProduct (const juce::String& id);

/** Looks for the product's bundle in the VST3 folder. */
InstalledPlugin findInstalled (const Product& product);

/** The version a bundle states: Contents/Info.plist first, else the "Version" of
    Contents/Resources/moduleinfo.json. Empty when none is found. */
juce::String readBundleVersion (const juce::File& bundle);

/** The version of this program. */
juce::String runningAppVersion();

/** True when a is newer than b (natural comparison, case ignored). */
bool isNewerVersion (const juce::String& a, const juce::String& b);

/** The manifest offers this product and it is not installed, or the offer is newer. */
bool isUpdateAvailable (const juce::String& id, const InstalledPlugin& installed);

/** The manifest offers a newer QM Harbor than the one running. */
bool isAppUpdateAvailable();
} // namespace qmh
