#pragma once
// A pop-up menu as lines of text, so tests compare a whole menu structure with one table:
//   "---" separator, "# TEXT" section header, "ID TEXT" item, "TEXT >" sub-menu followed by its
//   items indented by two blanks; " [x]" marks a tick, " (off)" a disabled entry.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace qm::test
{
inline void describeMenu (const juce::PopupMenu& menu, std::vector<std::string>& lines, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        juce::String line;
        if (item.isSeparator)
            line = "---";
        else if (item.isSectionHeader)
            line = "# " + item.text;
        else if (item.subMenu != nullptr)
            line = item.text + " >";
        else
            line = juce::String (item.itemID) + " " + item.text;

        if (item.isTicked)
            line << " [x]";
        if (!item.isEnabled && !item.isSeparator && !item.isSectionHeader)
            line << " (off)";
        lines.push_back ((indent + line).toStdString());

        if (item.subMenu != nullptr)
            describeMenu (*item.subMenu, lines, indent + "  ");
    }
}

inline std::vector<std::string> menuLines (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describeMenu (menu, lines);
    return lines;
}

/** The entry whose text starts with the given text (depth first), or null. */
inline const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu& menu, const juce::String& textStart)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.startsWith (textStart))
            return &it.getItem();
    return nullptr;
}
} // namespace qm::test
