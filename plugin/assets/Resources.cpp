/*
 * Finds pictures and fonts by name for the interface. A picture request tries the image cache,
 * then the pack, then the embedded resources, and a pack picture enters the cache only once it has
 * decoded. Fonts come from embedded data alone and stay in a static table, with a fallback face
 * when none loads.
 */
#include "Resources.h"

#include "Pack.h"
#include "platform/JuceCompat.h"

#include <array>
#include <cstring>

namespace qm
{
// Different file names can meet in one resource name: "a-b.png" and "a.b.png" both give "a_b_png".
juce::String toResourceName (const juce::String& fileName)
{
    return fileName.replaceCharacter ('.', '_').replaceCharacter ('-', '_');
}

juce::Image getPackImage (const char* fileName)
{
    if (fileName == nullptr)
        return {};

    if (UiPack* pack = getUiPack())
    {
        const uint64_t id = packEntryId (fileName, std::strlen (fileName));
        // The pack id doubles as the cache key, so a repeated request skips both deciphering and
        // decoding.
        const auto cacheKey = (juce::int64)id;

        if (auto cached = juce::ImageCache::getFromHashCode (cacheKey); cached.isValid())
            return cached;

        for (size_t i = 0; i < pack->entries.size(); ++i)
        {
            if (pack->entries[i].id != id)
                continue;

            // Only the first entry of an id counts; a broken one falls through to the embedded copy.
            std::vector<uint8_t> data;
            if (pack->readPackEntry (i, data))
            {
                if (auto image = decodePackImage (data.data(), data.size()); image.isValid())
                {
                    juce::ImageCache::addImageToCache (image, cacheKey);
                    return image;
                }
            }
            // Leaves the search, not the function: control goes on to the embedded lookup below.
            break;
        }
    }

    int size = 0;
    const auto resourceName = toResourceName (juce::String::fromUTF8 (fileName));
    if (const char* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr)
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

juce::Font getUiFont (float height, int weight)
{
    static std::array<juce::Typeface::Ptr, 2> faces;

    // Weight is an index, not a CSS-style number: 400 would be clamped to 1 and give SemiBold.
    const int slot = juce::jlimit (0, 1, weight);
    if (faces[(size_t)slot] == nullptr)
    {
        static const char* const names[2][2] = {{"BarlowCondensedMedium_ttf", "BarlowCondensed_Medium_ttf"},
                                                {"BarlowCondensedSemiBold_ttf", "BarlowCondensed_SemiBold_ttf"}};
        // The two spellings are tried in order, and the first that holds data ends the search. If
        // no face results, the slot stays null and the next call tries again.
        for (const char* name : names[slot])
        {
            int size = 0;
            if (const char* data = BinaryData::getNamedResource (name, size); data != nullptr && size > 0)
            {
                faces[(size_t)slot] = juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
                break;
            }
        }
    }

    if (auto& face = faces[(size_t)slot]; face != nullptr)
        return compat::fontFromTypeface (face, height);
    return compat::fallbackUiFont (height);
}
} // namespace qm
