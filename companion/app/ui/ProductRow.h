#pragma once

#include "HarborController.h"
#include "HarborLook.h"

namespace qmh
{
/** One card of the Plug-ins list: thumbnail, name, description, installed version and size, the
    main button (install, update or the running install's progress), "What's new" and "More". */
class ProductRow : public juce::Component
{
public:
    explicit ProductRow (HarborController& owner);

    /** Takes a new state and reloads the thumbnail. */
    void setProduct (const ProductState& newState);

    /** Recomputes the buttons from the state, the controller and the current manifest. */
    void refreshButtons();

    /** Places the buttons at the right of the card. */
    void layoutButtons();

    void showMoreMenu();

    /** The items of the More menu: an install item when the manifest offers a complete entry and
        no task runs, then either "Not installed on this computer" or one "Show ..." per bundle. */
    juce::PopupMenu buildMoreMenu();

    const ProductState& getState() const { return state; }
    juce::TextButton& getMainButton() { return mainButton; }
    juce::TextButton& getWhatsNewButton() { return whatsNewButton; }
    IconButton& getMoreButton() { return moreButton; }
    int getButtonsLeft() const { return buttonsLeft; }

    /** "v1.0.1  ·  14 MB", or "Not installed". */
    static juce::String versionLine (const ProductState&);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showWhatsNew();

    HarborController& owner;
    ProductState state;
    juce::Image thumbnail;
    juce::TextButton mainButton;
    juce::TextButton whatsNewButton{"What's new"};
    IconButton moreButton{"More"};
    int buttonsLeft = 1048576; // never limits the text columns before the first layout
    juce::String drawnText;    // what the row drew itself at the last refresh

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductRow)
};
} // namespace qmh
