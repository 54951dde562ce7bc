/*
 * Draws one product card and keeps its buttons in step with the controller and the manifest.
 * setProduct stores the state that the other methods read, then calls refreshButtons, which
 * settles texts and visibility before layoutButtons measures them. layoutButtons leaves its result
 * in buttonsLeft, where paint ends the text columns. Button clicks read the product from the state
 * at click time, so a row can be given another product without new callbacks.
 */
#include "ProductRow.h"

#include "HarborPictures.h"
#include "companion/services/Manifest.h"
#include "platform/JuceCompat.h"
#include "platform/Launcher.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
ProductRow::ProductRow (HarborController& ownerToUse)
    : owner (ownerToUse)
{
    mainButton.onClick = [this] { owner.installProduct (state.product.id); };

    setStyle (whatsNewButton, "link");
    whatsNewButton.setTooltip ("What is new in this version");
    whatsNewButton.onClick = [this] { showWhatsNew(); };

    moreButton.painter = drawDotsIcon;
    moreButton.onClick = [this] { showMoreMenu(); };

    // These two start hidden, and refreshButtons shows them once there is a state to judge by.
    addChildComponent (mainButton);
    addChildComponent (whatsNewButton);
    addAndMakeVisible (moreButton);
}

void ProductRow::setProduct (const ProductState& newState)
{
    state = newState;
    thumbnail = embeddedPicture ("thumb_" + state.product.id + "_png");
    refreshButtons();
}

void ProductRow::refreshButtons()
{
    const auto& id = state.product.id;
    const auto& name = state.product.name;
    const bool installing = owner.getInstallingId() == id;
    const bool installed = state.isInstalled();
    const auto entry = currentManifest().entryFor (id);

    // The button also serves as the progress display, so it stays visible while this product
    // installs: a progress of 0.426 reads "Installing 43%".
    mainButton.setVisible (installing || isUpdateAvailable (id, state.installed));
    if (installing)
        mainButton.setButtonText ("Installing " + juce::String (juce::roundToInt (owner.getInstallProgress() * 100.0)) +
                                  "%");
    else
        mainButton.setButtonText (installed ? "Update to " + entry.version : juce::String ("Install"));
    mainButton.setTooltip (installed ? "Download and install " + name + " " + entry.version
                                     : "Download and install " + name);
    setStyle (mainButton, installed ? "accent" : "outline");
    // A running install or other task disables the button, this row's own install included, so the
    // progress text cannot be clicked.
    mainButton.setEnabled (!owner.isBusy() && owner.getInstallingId().isEmpty());

    // Reads the main button's visibility, so it has to follow the setVisible call above. The notes
    // are offered for an update, not for a first install.
    whatsNewButton.setVisible (!installing && mainButton.isVisible() && installed && entry.notes.isNotEmpty());

    // Runs once the texts and visibility are final, because it measures them, and before the
    // comparison below, which contains the buttonsLeft it sets. The product id in that comparison
    // also covers a changed thumbnail.
    layoutButtons();

    // The buttons repaint themselves; the row's own drawing changes only with its texts and where
    // the buttons begin, and the 5-second refresh mostly changes neither.
    const auto drawn = state.product.id + "\n" + state.product.name + "\n" + state.product.description + "\n" +
                       versionLine (state) + "\n" + juce::String (buttonsLeft);
    if (drawn != drawnText)
    {
        drawnText = drawn;
        repaint();
    }
}

void ProductRow::layoutButtons()
{
    const int width = getWidth();
    const int height = getHeight();
    moreButton.setBounds (width - 46, height / 2 - 15, 32, 30);

    int x = width - 56;
    if (mainButton.isVisible())
    {
        const int textWidth = (int)qm::compat::stringWidth (defaultFont (15.0f, true), mainButton.getButtonText());
        // A 60 px text gives max (118, 94) = 118, a 100 px text 134. In a row 800 wide the 118 px
        // button spans 626 to 744 and buttonsLeft becomes 626; with the button hidden it is 752.
        const int buttonWidth = juce::jmax (118, textWidth + 34);
        // With the link below it the stack is 34 + 4 + 22 = 60 px high, so the button moves up;
        // alone, its 34 px are centred.
        const int top = whatsNewButton.isVisible() ? height / 2 - 26 : height / 2 - 17;
        mainButton.setBounds (x - buttonWidth, top, buttonWidth, 34);
        x -= buttonWidth + 8;
    }
    whatsNewButton.setBounds (mainButton.getX(), mainButton.getBottom() + 4, mainButton.getWidth(), 22);
    buttonsLeft = x + 8;
}

void ProductRow::resized()
{
    layoutButtons();
}

juce::String ProductRow::versionLine (const ProductState& s)
{
    if (!s.isInstalled())
        return "Not installed";
    const auto bytes = s.installed.bytes;
    // Sizes are rounded to whole units of 1048576 bytes but never down to zero: 15000000 bytes
    // give "14 MB", 300000 give "1 MB". A size below 1 byte shows a symbol without a unit.
    const juce::String size =
        bytes < 1
            ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
            : juce::String (juce::jmax ((juce::int64)1, (juce::int64)std::llround ((double)bytes / 1048576.0))) + " MB";
    return "v" + s.installed.version + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + size;
}

void ProductRow::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const float W = (float)juce::jmax (0, width - 1);
    const float H = (float)juce::jmax (0, height - 1);

    g.setColour (harborBlack.withAlpha ((juce::uint8)13));
    g.fillRoundedRectangle (0.5f, 2.0f, W, H, 6.0f);
    g.setColour (harborWhite);
    g.fillRoundedRectangle (0.5f, 0.5f, W, H, 6.0f);

    const float T = juce::jmax (0.0f, H * 1.6f);
    {
        // The saved state confines the clip to the picture; without it the outline and texts below
        // would be cut off too. Only the left corners are rounded, because the picture's right
        // edge lies inside the card.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (0.5f, 0.5f, T, H, 6.0f, 6.0f, true, false, true, false);
        g.reduceClipRegion (clip);
        if (thumbnail.isValid())
            g.drawImage (thumbnail, {0.5f, 0.5f, T, H}, juce::RectanglePlacement::fillDestination);
    }

    g.setColour (harborLine);
    g.drawRoundedRectangle (0.5f, 0.5f, W, H, 6.0f, 1.0f);

    const float x0 = T + 20.5f;
    const float S = (float)height * 1.6f + 20.0f;
    // The minimum button of 118 px starts at width - 174, so the columns stay put when it appears
    // or goes, and only a wider one narrows them. For a row of 800 by 101 with R = 626, A is
    // 432.4, C1 about 363 and C2 about 476.
    const float R = (float)juce::jmin (width - 174, buttonsLeft);
    const float A = R - 12.0f - S;
    const float C1 = S + A * 0.42f;
    const float C2 = S + A * 0.68f;
    const float middle = H / 2.0f + 0.5f;

    g.setColour (harborInk);
    g.setFont (qm::getUiFont (24.0f, 1));
    g.drawText (state.product.name, juce::Rectangle<float> (x0, middle - 26.0f, C1 - x0 - 10.0f, 26.0f),
                juce::Justification::bottomLeft, true);

    g.setColour (harborIcon);
    g.setFont (defaultFont (13.5f));
    g.drawText (state.product.description, juce::Rectangle<float> (x0, middle + 2.0f, C1 - x0 - 10.0f, 20.0f),
                juce::Justification::topLeft, true);

    g.setColour (state.isInstalled() ? harborIcon : harborMuted);
    g.setFont (defaultFont (14.0f));
    g.drawFittedText (versionLine (state), juce::roundToInt (C1), 0, juce::roundToInt (C2 - C1 - 8.0f),
                      juce::roundToInt (H), juce::Justification::centredLeft, 1);
}

juce::PopupMenu ProductRow::buildMoreMenu()
{
    juce::PopupMenu menu;
    const auto id = state.product.id;
    const auto entry = currentManifest().entryFor (id);
    const bool installed = state.isInstalled();

    // Needs no newer version, unlike an update on the main button, so this is also the way to
    // reinstall the current one.
    if (entry.isComplete() && owner.getInstallingId().isEmpty() && !owner.isBusy())
    {
        // The menu is shown asynchronously and the row may be gone when an item is chosen, hence
        // the safe pointer and the copied id.
        juce::Component::SafePointer<ProductRow> self (this);
        menu.addItem ((installed ? "Reinstall " : "Install ") + state.product.name + " " + entry.version,
                      [self, id]
                      {
                          if (self != nullptr)
                              self->owner.installProduct (id);
                      });
    }

    if (!installed)
        menu.addItem ("Not installed on this computer", false, false, nullptr);
    else
        for (const auto& path : state.installed.paths)
            menu.addItem ("Show " + juce::File (path).getFileName() + " in Explorer",
                          [path] { qm::platform::launcher().revealInFileBrowser (juce::File (path)); });
    return menu;
}

void ProductRow::showMoreMenu()
{
    buildMoreMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton).withMinimumWidth (220));
}

void ProductRow::showWhatsNew()
{
    // Looked up again on the click, so the dialog gets the version and notes of the manifest
    // current at that moment.
    const auto entry = currentManifest().entryFor (state.product.id);
    owner.showUpdateDialog ({state.product.id, state.product.name, entry.version, entry.notes});
}
} // namespace qmh
