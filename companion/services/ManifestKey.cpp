#include "Manifest.h"
#include "ManifestKeyTables.h"

namespace qmh
{
juce::String builtInModulusHex()
{
    // Read through a volatile pointer so the compiler cannot fold the two tables into the plain
    // modulus at build time.
    const volatile unsigned char* padBytes = keytables::pad;
    juce::String hex;
    hex.preallocateBytes (static_cast<size_t> (keytables::length) * 2 + 1);
    for (int i = 0; i < keytables::length; ++i)
        hex << juce::String::toHexString (static_cast<int> (keytables::masked[i] ^ padBytes[i])).paddedLeft ('0', 2);
    return hex;
}
} // namespace qmh
