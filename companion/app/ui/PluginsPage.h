#pragma once

#include "ProductRow.h"

namespace qmh
{
/** The first page: banner, the control strip ("Update all", filter, search) and the scrolling
    list of product cards under their category headings. */
class PluginsPage : public juce::Component
{
public:
    /** The scrolled content: the background, the headings and the empty-list note. */
    class List : public juce::Component
    {
    public:
        struct Section
        {
            juce::String title;
            int y = 0;
            bool operator== (const Section& other) const { return title == other.title && y == other.y; }
        };

        juce::Array<Section> sections;
        bool empty = false;

        void paint (juce::Graphics&) override;
    };

    explicit PluginsPage (HarborController& owner);

    /** Creates missing rows, hands each its state and lays them out. */
    void setProducts (const juce::Array<ProductState>& states);

    /** Refreshes every row's buttons and the "Update all" button. */
    void refreshButtons();

    /** Filters the rows by the search text and stacks the ones shown. */
    void layoutRows();

    static int bannerHeightFor (int width);

    const juce::OwnedArray<ProductRow>& getRows() const { return rows; }
    const List& getList() const { return list; }
    juce::TextButton& getUpdateAllButton() { return updateAllButton; }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::ComboBox& getFilterBox() { return filterBox; }
    juce::Viewport& getViewport() { return viewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void paintBanner (juce::Graphics&, int bannerHeight);
    void paintBannerText (juce::Graphics&, int bannerHeight);
    void paintUpdateSummary (juce::Graphics&, int bannerHeight);
    juce::String updateSummaryText() const;

    HarborController& owner;
    juce::Image banner;
    juce::ComboBox filterBox;
    juce::TextEditor searchBox;
    juce::TextButton updateAllButton{"Update all"};
    juce::Viewport viewport;
    List list;
    juce::OwnedArray<ProductRow> rows;
    juce::String shownSummary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginsPage)
};
} // namespace qmh
