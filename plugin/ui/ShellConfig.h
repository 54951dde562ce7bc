#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace qm::ui
{
/** What a product's editor hands to the Shell: its name, colours, size rules, the parameter the
    bypass button drives and the running version. */
struct ShellConfig
{
    juce::String productName;    // "QM-11": menu texts, tooltips, dialogs, the update notice
    std::uint32_t accentColour = 0; // accent of the chrome, the buttons, the drawer and the dialogs
    float aspectRatio = 2.5f;    // width over height of the content panel alone
    int defaultWidth = 960;      // width at 100 % and for an instance without a stored width
    int minWidth = 720;
    int maxWidth = 1920;
    juce::String bypassParameterId; // empty or unknown: no bypass button
    juce::String versionText;    // the running version, compared with the update notice
};
} // namespace qm::ui
