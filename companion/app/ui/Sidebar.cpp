/*
 * Paints the navigation column and turns mouse positions into page choices. The entries are drawn
 * shapes, not child components, so entryBounds is the one source for both painting and hit
 * testing. A click is only reported through onPage; the highlight moves when setSelected is
 * called. The setters keep the state that paint reads and ask for a repaint.
 */
#include "Sidebar.h"

#include "HarborPictures.h"
#include "plugin/assets/Resources.h"

namespace qmh
{
namespace
{
    constexpr int entryCount = 1;
    // Parallel arrays: an entry's text and page share an index, and entryCount has to grow with
    // them.
    const char* const entryTexts[entryCount] = {"Plug-ins"};
    // The Settings page has the gear instead of an entry.
    constexpr Page entryPages[entryCount] = {Page::plugins};
} // namespace

Sidebar::Sidebar()
{
    settingsButton.painter = drawGearIcon;
    settingsButton.onClick = [this]
    {
        // The callbacks are assigned after construction, so they may still be empty.
        if (onPage)
            onPage (Page::settings);
    };
    setStyle (accountButton, "ghost");
    accountButton.setComponentID ("account");
    accountButton.onClick = [this]
    {
        if (onAccount)
            onAccount();
    };
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (accountButton);
}

void Sidebar::setAccount (const juce::String& email)
{
    const bool signedIn = email.isNotEmpty();
    accountButton.setButtonText (signedIn ? email : juce::String ("Sign in"));
    accountButton.setTooltip (signedIn ? "Your Quillmere account" : "Sign in with the e-mail address of your purchase");

    const juce::String newCaption = signedIn ? "ACCOUNT" : "NOT SIGNED IN";
    // The button repaints itself; the painted caption needs a repaint only when signing in or out
    // changes it, not when the address does.
    if (newCaption != caption)
    {
        caption = newCaption;
        repaint();
    }
}

void Sidebar::setSelected (Page page)
{
    // A page without an entry, such as Settings, matches nothing and leaves -1, so no entry is
    // highlighted.
    selected = -1;
    for (int i = 0; i < entryCount; ++i)
        if (entryPages[i] == page)
            selected = i;
    repaint();
}

void Sidebar::setUpdateMarks (int count, bool dot)
{
    if (count == updateCount && dot == updateDot)
        return;
    updateCount = count;
    updateDot = dot;
    settingsButton.setTooltip (dot ? "Settings: a new QM Harbor is available" : "Settings");
    repaint();
}

void Sidebar::setHover (int entry)
{
    // mouseMove calls this for each movement, and the early return avoids a repaint while the
    // pointer stays on one entry.
    if (entry == hover)
        return;
    hover = entry;
    // Off the entries the cursor is handed back to the parent's choice.
    setMouseCursor (entry >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::ParentCursor);
    repaint();
}

juce::Rectangle<int> Sidebar::entryBounds (int entry, int width)
{
    // Entries repeat every 40 px and are 36 high, which leaves a gap of 4 px that belongs to none.
    // At width 200 the first covers x 8 to 192 and y 112 to 148.
    return {8, 112 + 40 * entry, width - 16, 36};
}

juce::Rectangle<float> Sidebar::badgeBounds (int count, int width)
{
    // Two digits get a wider badge around the same centre, 30 px from the right edge. At width 200
    // a count of 3 gives x = 159 and a count of 12 gives x = 156. The top follows the first entry:
    // 112 + 8.
    const float w = count < 10 ? 22.0f : 28.0f;
    return {(float)width - 30.0f - w / 2.0f, 112.0f + 8.0f, w, 20.0f};
}

int Sidebar::entryAt (juce::Point<int> position) const
{
    for (int i = 0; i < entryCount; ++i)
        if (entryBounds (i, getWidth()).contains (position))
            return i;
    return -1;
}

void Sidebar::mouseMove (const juce::MouseEvent& e)
{
    setHover (entryAt (e.getPosition()));
}

void Sidebar::mouseExit (const juce::MouseEvent&)
{
    setHover (-1);
}

void Sidebar::mouseDown (const juce::MouseEvent& e)
{
    const int entry = entryAt (e.getPosition());
    if (entry >= 0 && onPage)
        onPage (entryPages[entry]);
}

void Sidebar::resized()
{
    settingsButton.setBounds (getWidth() - 46, getHeight() - 50, 32, 32);
    accountButton.setBounds (8, getHeight() - 52, getWidth() - 60, 36);
}

void Sidebar::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (harborBand);
    g.setColour (harborBandLine);
    g.fillRect (width - 1, 0, 1, height);

    drawLogo (g, {(float)width / 2.0f, 20.0f}, 150.0f, harborInk);

    g.setColour (harborAmberInk);
    g.setFont (qm::getUiFont (15.0f, 1).withExtraKerningFactor (0.32f));
    g.drawText ("HARBOR", 0, 74, width, 18, juce::Justification::centred, false);

    for (int i = 0; i < entryCount; ++i)
        paintEntry (g, i);

    g.setColour (harborBandLine);
    // The divider, the caption and the two buttons hang from the bottom edge, while the logo and
    // entries are placed from the top.
    g.fillRect (12, height - 82, width - 24, 1);

    g.setColour (harborMuted);
    g.setFont (defaultFont (11.0f, true).withExtraKerningFactor (0.08f));
    g.drawFittedText (caption, 18, height - 74, width - 36, 18, juce::Justification::centredLeft, 1);
}

void Sidebar::paintEntry (juce::Graphics& g, int entry)
{
    const int width = getWidth();
    const auto box = entryBounds (entry, width).toFloat();
    const float y = box.getY();

    if (entry == selected || entry == hover)
    {
        // Selection wins over hover: the selected entry keeps its full colour under the mouse,
        // another one gets half of it.
        g.setColour (entry == selected ? harborLight : harborLight.withAlpha (0.5f));
        g.fillRoundedRectangle (box, 6.0f);
    }

    g.setColour (harborInk);
    g.fillPath (makeSparklePath ({19.25f, y + 8.1f, 13.5f, 19.8f}));
    g.setFont (defaultFont (15.0f, entry == selected));
    g.drawText (entryTexts[entry], 46, (int)y, juce::jmax (0, width - 54), 36, juce::Justification::centredLeft, true);

    // The count belongs to the first entry, whose position badgeBounds assumes; a count of zero
    // draws no badge.
    if (entry == 0 && updateCount > 0)
    {
        const auto badge = badgeBounds (updateCount, width);
        g.setColour (harborAccent);
        g.fillRoundedRectangle (badge, 10.0f);
        g.setColour (juce::Colours::white);
        g.setFont (defaultFont (12.5f, true));
        g.drawText (juce::String (updateCount), badge, juce::Justification::centred, false);
    }
}

void Sidebar::paintOverChildren (juce::Graphics& g)
{
    if (!updateDot)
        return;
    // Drawn after the children, because the dot overlaps the gear button, which would otherwise
    // cover it. The 13 px disc in the background colour leaves a 2 px ring around the 9 px dot.
    const auto b = settingsButton.getBounds().toFloat();
    const juce::Point<float> centre (b.getRight() - 4.0f, b.getY() + 5.0f);
    g.setColour (harborBand);
    g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (centre));
    g.setColour (harborAccent);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre));
}
} // namespace qmh
