// The least a JUCE window program can cost while idle: an empty window with a native title bar and
// a notification-area icon, nothing else. Its close button hides the window, as QM Harbor's does.
// "--no-icon" leaves out the icon and "--no-window" the window, to show what each peer costs.
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
class FloorWindow final : public juce::DocumentWindow
{
public:
    FloorWindow()
        : juce::DocumentWindow ("Window floor", juce::Colour (0xff141518), juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new juce::Component(), false);
        centreWithSize (1120, 740);
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { setVisible (false); }
};

class FloorIcon final : public juce::SystemTrayIconComponent
{
public:
    FloorIcon()
    {
        // Sized before it docks, as QM Harbor's icon is.
        setSize (36, 36);
        juce::Image image (juce::Image::ARGB, 36, 36, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::orange);
        g.fillEllipse (2.0f, 2.0f, 32.0f, 32.0f);
        setIconImage (image, image);
    }
};

class WindowFloorApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Window floor"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        if (! commandLine.contains ("--no-window"))
            window = std::make_unique<FloorWindow>();
        if (! commandLine.contains ("--no-icon"))
            icon = std::make_unique<FloorIcon>();
    }

    void shutdown() override
    {
        icon.reset();
        window.reset();
    }

private:
    std::unique_ptr<FloorWindow> window;
    std::unique_ptr<FloorIcon> icon;
};
} // namespace

START_JUCE_APPLICATION (WindowFloorApplication)
