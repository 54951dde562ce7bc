#pragma once

#include <juce_core/juce_core.h>

// QM Harbor's per-user settings file, start at login and the choice of updates to announce.
namespace qmh
{
struct AppSettings
{
    bool openAtLogin = true;
    bool closeHintShown = false;
    juce::StringPairArray notified{true}; // id -> version last announced, keys ignoring case
};

/** One available update. */
struct Update
{
    juce::String id; // product id, or "harbor"
    juce::String name;
    juce::String version;
    juce::String notes;
};

/** A notification's title and text. */
struct NoticeText
{
    juce::String title;
    juce::String text;
};

/** QM_HARBOR_STATE when set and not empty, else Quillmere/Harbor in the application-data folder. */
juce::File settingsFolder();
juce::File settingsFile();

/** A missing or malformed file gives the defaults. Nothing is cached. */
AppSettings loadSettings();
bool saveSettings (const AppSettings& settings);

/** The name of the start-at-login entry. */
inline constexpr const char* loginItemName = "QM Harbor";

/** The quoted path of the running program followed by " --background". */
juce::String loginCommand();

/** Makes the start-at-login entry match; true when it matches afterwards. */
bool setOpenAtLogin (bool on);
bool isLoginItemInstalled();

/** The updates to announce now (not announced before, or newer than the last announcement);
    records them as announced. */
juce::Array<Update> newUpdatesToNotify (const juce::Array<Update>& updates);

/** Title and text announcing at least one update. */
NoticeText updateNoticeText (const juce::Array<Update>& updates);
} // namespace qmh
