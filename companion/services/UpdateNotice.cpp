/*
 * Publishes the manifest's product versions as JSON for other programs to read. publishUpdates
 * collects the rows, updatesJson turns them into text, and the file is replaced only after a
 * comparison with its present contents. Installed versions play no part here, so a listed product
 * is not necessarily out of date.
 */
#include "UpdateNotice.h"

#include "Catalogue.h"
#include "Files.h"
#include "Manifest.h"
#include "ServerClient.h"
#include "platform/Folders.h"
#include "platform/JuceCompat.h"

namespace qmh
{
juce::File updatesFile()
{
    const auto fallback = qm::platform::applicationDataFolder()
                              .getChildFile (qm::platform::makerFolderName)
                              .getChildFile ("updates.json");
    return fileFromEnvironment ("QM_UPDATES_FILE", fallback);
}

juce::String updatesJson (const juce::Array<UpdateRow>& rows)
{
    auto products = std::make_unique<juce::DynamicObject>();
    for (auto& row : rows)
        if (row.id.isNotEmpty())
            products->setProperty (juce::Identifier (row.id),
                                   jsonBody ({{"name", row.name}, {"version", row.version}}));
    return qm::compat::toMultiLineJson (
        jsonBody ({{"type", "qm-updates"}, {"products", juce::var (products.release())}}));
}

void publishUpdates()
{
    const auto manifest = currentManifest();
    if (!manifest.valid)
        return;

    juce::Array<UpdateRow> rows;
    for (auto& product : catalogue())
    {
        // A catalogue product for which the manifest gives no version gets no row.
        const auto version = manifest.versions[product.id];
        if (version.isNotEmpty())
            rows.add ({product.id, product.name, version});
    }

    // Line ends are converted before the comparison below, so it tests the same text that would be
    // written.
    const auto text = withCrLf (updatesJson (rows));
    const auto file = updatesFile();
    if (file.getFullPathName().isEmpty())
        return;
    if (readSmallTextFile (file, 1 << 20) == text)
        return;
    replaceFileWithText (file, text, false);
}
} // namespace qmh
