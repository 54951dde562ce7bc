/*
 * Shows the products as a scrolling list of rows under a banner and a strip with search, filter
 * and the update button. setProducts hands each row its state, and layoutRows then filters, groups
 * and places the rows; typing in the search box or resizing runs only that second step.
 * refreshButtons follows the controller's pending updates and install state without moving rows.
 * The page keeps no copy of the updates: it asks the controller each time, and remembers just the
 * summary line last shown.
 */
#include "PluginsPage.h"

#include "HarborPictures.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
void PluginsPage::List::paint (juce::Graphics& g)
{
    // Headings are drawn by the list itself at the positions layoutRows recorded, in the gaps it
    // left between the rows.
    g.fillAll (harborWindow);

    g.setColour (harborInk.withAlpha (0.82f));
    g.setFont (qm::getUiFont (24.0f, 0));
    for (const auto& section : sections)
        g.drawText (section.title, 22, section.y, getWidth() - 44, 36, juce::Justification::centredLeft, true);

    if (empty)
    {
        g.setColour (harborIcon);
        g.setFont (defaultFont (15.0f));
        g.drawText ("No plug-ins match.", 0, 0, getWidth(), 120, juce::Justification::centred, false);
    }
}

PluginsPage::PluginsPage (HarborController& ownerToUse)
    : owner (ownerToUse)
{
    banner = embeddedPicture ("banner_jpg");

    filterBox.addItem ("All plug-ins", 1);
    // The id is 1 because the framework reserves 0 for no selection.
    filterBox.setSelectedId (1, juce::dontSendNotification);
    filterBox.onChange = [this] { layoutRows(); };

    searchBox.setTextToShowWhenEmpty ("Search", harborMuted);
    searchBox.setFont (defaultFont (14.0f));
    searchBox.setIndents (10, 8);
    searchBox.onTextChange = [this] { layoutRows(); };

    setStyle (updateAllButton, "accent");
    updateAllButton.setComponentID ("update_all");
    updateAllButton.onClick = [this] { owner.installAll(); };

    // False leaves ownership with the page: the list is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);

    addAndMakeVisible (filterBox);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (viewport);
    // Added hidden; refreshButtons decides when it shows.
    addChildComponent (updateAllButton);
}

int PluginsPage::bannerHeightFor (int width)
{
    // 17 per cent of the width within limits: 800 wide gives 136, while narrow pages stay at 120
    // and wide ones at 168.
    return juce::jlimit (120, 168, juce::roundToInt ((double)width * 0.17));
}

void PluginsPage::resized()
{
    const int width = getWidth();
    const int bannerHeight = bannerHeightFor (width);

    // The strip is 32 high with 10 above and below, filling the 52-pixel band that paint draws.
    // Pieces are cut off in order of priority, and each takes at most what is left. At 800 wide,
    // search gets 580 to 780, the filter 402 to 572 and the update button 20 to 170.
    auto strip = juce::Rectangle<int> (20, bannerHeight + 10, juce::jmax (0, width - 40), 32);
    searchBox.setBounds (strip.removeFromRight (juce::jmin (200, strip.getWidth())));
    strip.removeFromRight (juce::jmin (8, strip.getWidth()));
    filterBox.setBounds (strip.removeFromRight (juce::jmin (170, strip.getWidth())));
    updateAllButton.setBounds (strip.removeFromLeft (juce::jmin (150, strip.getWidth())));

    viewport.setBounds (0, bannerHeight + 52, width, juce::jmax (0, getHeight() - bannerHeight - 52));
    layoutRows();
}

void PluginsPage::setProducts (const juce::Array<ProductState>& states)
{
    // Rows are made only when there are more products than before and are reused by position, so a
    // row can change its product from one refresh to the next.
    while (rows.size() < states.size())
        list.addAndMakeVisible (rows.add (new ProductRow (owner)));

    for (int i = 0; i < states.size(); ++i)
        rows[i]->setProduct (states.getReference (i));
    // Must follow the loop, because the layout reads names and categories back from the rows.
    layoutRows();
}

void PluginsPage::layoutRows()
{
    // The 8 is the scroll bar's thickness, kept free even when no bar shows so that rows do not
    // change width.
    const int listWidth = juce::jmax (300, viewport.getWidth() - 8);
    int y = 14;
    juce::Array<List::Section> sections;
    juce::String lastCategory;

    // Only one filter entry exists ("All plug-ins"); it lets every row through.
    const auto query = searchBox.getText().trim();
    bool anyShown = false;

    for (auto* row : rows)
    {
        const auto& product = row->getState().product;
        // An empty query matches everything; otherwise name or description must contain it,
        // ignoring case. The category is not searched.
        const bool matches = query.isEmpty() || product.name.indexOfIgnoreCase (query) >= 0 ||
                             product.description.indexOfIgnoreCase (query) >= 0;
        row->setVisible (matches);
        if (!matches)
            continue;

        anyShown = true;
        // A heading appears where the category differs from the last visible row's, so products
        // must arrive grouped or a heading repeats. Filtered rows were skipped above, so a
        // category without matches gets none.
        if (product.category != lastCategory)
        {
            // Rows without a category stand under no heading, even after a categorised row.
            if (product.category.isNotEmpty())
            {
                sections.add ({product.category, y});
                y += 46;
            }
            lastCategory = product.category;
        }
        // With one category and two rows the heading is at 14 and the rows at 60 and 170; y ends
        // at 280 and the content is 300 high.
        row->setBounds (20, y, listWidth - 36, 100);
        y += 110;
    }

    // The rows repaint where they move; the list redraws only when its headings or its note change.
    if (sections != list.sections || list.empty != !anyShown)
    {
        list.sections = sections;
        list.empty = !anyShown;
        list.repaint();
    }
    // At least as tall as the viewport, so the list's background and its note have the full view
    // to paint in.
    list.setSize (listWidth, juce::jmax (y + 20, viewport.getHeight()));
}

void PluginsPage::refreshButtons()
{
    for (auto* row : rows)
        row->refreshButtons();

    const auto& pending = owner.getPendingUpdates();
    const int n = pending.size();
    const bool installing = owner.getInstallingId().isNotEmpty();

    // Stays visible during an install even if nothing is pending any more, but disabled by the
    // condition below.
    updateAllButton.setVisible (n >= 1 || installing);
    updateAllButton.setButtonText (n > 1 ? "Update all (" + juce::String (n) + ")" : juce::String ("Update"));

    juce::StringArray labels;
    for (const auto& update : pending)
        labels.add (update.name + " " + update.version);
    updateAllButton.setTooltip (n < 1 ? juce::String() : "Install " + labels.joinIntoString (", "));
    updateAllButton.setEnabled (n >= 1 && !owner.isBusy() && !installing);

    // Of the page's own drawing only the summary line follows the pending updates.
    if (const auto summary = updateSummaryText(); summary != shownSummary)
    {
        shownSummary = summary;
        repaint();
    }
}

void PluginsPage::paint (juce::Graphics& g)
{
    const int bannerHeight = bannerHeightFor (getWidth());
    paintBanner (g, bannerHeight);
    paintBannerText (g, bannerHeight);

    g.setColour (harborBand);
    g.fillRect (0, bannerHeight, getWidth(), 52);
    // The line is the last of the band's 52 pixel rows, which is why the summary text is given
    // only 51.
    g.setColour (harborBandLine);
    g.fillRect (0, bannerHeight + 51, getWidth(), 1);

    paintUpdateSummary (g, bannerHeight);
}

void PluginsPage::paintBanner (juce::Graphics& g, int bannerHeight)
{
    if (!banner.isValid())
        return;

    const int width = getWidth();
    juce::Graphics::ScopedSaveState saved (g);
    // Keeps fillAll and an overhanging picture inside the banner.
    g.reduceClipRegion (0, 0, width, bannerHeight);

    // The picture is scaled to the banner's height and set against the right edge. One of 1600 by
    // 320 in a banner 136 high becomes 680 wide and starts at 120 on a page 800 wide; one wider
    // than the page gets a negative start and loses its left side.
    const float scaledWidth = (float)banner.getWidth() * (float)bannerHeight / (float)banner.getHeight();
    if (scaledWidth < (float)width)
    {
        // The band left of the picture takes the colour of its left edge.
        const auto edge =
            banner.getWidth() < 3 ? juce::Colours::transparentBlack : banner.getPixelAt (2, banner.getHeight() / 2);
        g.fillAll (edge);
    }
    g.drawImage (banner, {(float)width - scaledWidth, 0.0f, scaledWidth, (float)bannerHeight},
                 juce::RectanglePlacement::stretchToFit);
}

void PluginsPage::paintBannerText (juce::Graphics& g, int bannerHeight)
{
    const int textWidth = juce::jmax (0, getWidth() - 64);
    // The three lines take 46 + 24 + 28 = 98 pixels. In a banner 136 high they run from 22 to 120,
    // and they still fit at the minimum of 120.
    int y = bannerHeight / 2 - 46;
    int space = juce::jmax (0, bannerHeight) - y;

    // Each call moves y down and uses up space, so the order of the calls is the order on screen,
    // and a line is cut to the height that remains.
    const auto line = [&] (const juce::String& text, juce::Font font, juce::Colour colour, int lineHeight,
                           juce::Justification justification)
    {
        const int h = juce::jmax (0, juce::jmin (lineHeight, space));
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, 32, y, textWidth, h, justification, true);
        y += h;
        space -= h;
    };

    // The escaped bytes are UTF-8 and need the explicit wrapper; the plain string constructor
    // expects ASCII.
    line (juce::String (juce::CharPointer_UTF8 ("QM-33 \xc2\xb7 QM-11")),
          qm::getUiFont (40.0f, 1).withExtraKerningFactor (0.03f), juce::Colours::white, 46,
          juce::Justification::topLeft);
    line ("Analog-style dynamics.", defaultFont (15.0f), juce::Colour (0xffd9d4cb), 24, juce::Justification::topLeft);
    line ("QUILLMERE", qm::getUiFont (14.0f, 1).withExtraKerningFactor (0.2f), harborAccent, 28,
          juce::Justification::bottomLeft);
}

void PluginsPage::paintUpdateSummary (juce::Graphics& g, int bannerHeight)
{
    const auto text = updateSummaryText();
    if (text.isEmpty())
        return;

    // Fits between the two controls with 14 pixels on each side, so it relies on the bounds set in
    // resized. At 800 wide it runs from 184 to 388.
    const auto button = updateAllButton.getBounds();
    const int left = button.getRight() + 14;
    const int width = juce::jmax (0, filterBox.getX() - button.getX() - button.getWidth() - 28);

    g.setColour (harborInk);
    g.setFont (defaultFont (14.5f));
    g.drawText (text, left, bannerHeight, width, 51, juce::Justification::centredLeft, true);
}

juce::String PluginsPage::updateSummaryText() const
{
    // Both the painting and the change check in refreshButtons use this text, so a new wording is
    // picked up by both. A single update is named with its version; more are only counted.
    const auto& pending = owner.getPendingUpdates();
    if (pending.isEmpty())
        return {};
    return pending.size() == 1 ? pending[0].name + " " + pending[0].version + " is available"
                               : juce::String (pending.size()) + " updates available";
}
} // namespace qmh
