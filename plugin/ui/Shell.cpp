/*
 * Lays out and runs the editor frame around a product's panel: toolbar, status line, meters drawer
 * and a single dialog. Button clicks go to the session, and the toolbar is then redrawn from the
 * session's state, on its change messages and again on each timer tick. The drawer flag enters
 * both the height and the aspect ratio, so it must be set before the constrainer is updated and
 * the bounds are set. resized splits the area and stores the width, except while the constrainer
 * is refitting the window.
 */
#include "Shell.h"

#include "ChromePalette.h"
#include "plugin/assets/Resources.h"
#include "plugin/ui/analog/ParameterTag.h"

#include <cmath>

namespace qm::ui
{
using namespace chrome;

namespace
{
    // These names are the keys under which saved values are found again, and widthKey also names
    // the global setting. Renaming one would make existing saved values unreachable.
    const juce::Identifier widthKey ("width");
    const juce::Identifier drawerKey ("drawer");
    constexpr std::uint32_t statusValueColour = 0xeceef1;
    // The text stays at full strength for this long after the last tick that found a tagged
    // control. It then loses 0.12 per tick and is gone after nine ticks, about 0.3 seconds.
    constexpr double statusHoldSeconds = 1.2;
    constexpr float statusFadePerTick = 0.12f;
    // Counted in timer ticks: 60 ticks of 33 ms are about two seconds between update checks.
    constexpr int updateCheckTicks = 60;

    // Indexed by ToolButton::Kind, so the order must follow that enum. The texts for the copy and
    // options buttons are only starting values, which the refresh methods replace.
    const char* const tooltips[ToolButton::numKinds] = {
        "Previous preset",
        "Next preset",
        "Presets",
        "Save the current settings as a user preset",
        "Settings A",
        "Settings B",
        "Copy A to B",
        "Undo",
        "Redo",
        "Show / hide the level meters and gain-reduction history",
        "Bypass (the unit's power): click-free, latency kept",
        "Size, copy / paste, preset tools, manual and shortcuts",
    };

    // Positions of the left group in toolbar units: x, width.
    struct Slot
    {
        ToolButton::Kind kind;
        float x, width;
    };
    constexpr Slot leftGroup[] = {
        {ToolButton::previousPreset, 10, 22}, {ToolButton::presetField, 35, 214}, {ToolButton::nextPreset, 252, 22},
        {ToolButton::savePreset, 280, 46},    {ToolButton::slotA, 342, 24},       {ToolButton::slotB, 368, 24},
        {ToolButton::copySlot, 396, 46},      {ToolButton::undoButton, 458, 28},  {ToolButton::redoButton, 488, 28},
    };
    // The last slot, redo, ends at 488 + 28 = 516, which leaves a gap of 12 units before the
    // status line.
    constexpr float statusLeft = 528.0f;

    juce::String copyLabel (int slot)
    {
        // The literals are split because B and A are hexadecimal digits: written in one piece,
        // they would be read as part of the escape before them.
        return juce::String (juce::CharPointer_UTF8 (slot == 0 ? "A\xe2\x80\xba" "B" : "B\xe2\x80\xba" "A"));
    }

    // Uses the same product and rounding as the toolbar part of heightForWidth. If the two
    // differed, the panel would gain or lose a pixel.
    int toolbarHeight (int width)
    {
        return juce::roundToInt ((float) width * Shell::toolbarShare);
    }
} // namespace

Shell::Shell (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& state, Session& s,
              MeterTaps& meterTaps, ShellConfig shellConfig)
    : juce::AudioProcessorEditor (owner),
      valueTreeState (&state),
      session (&s),
      config (std::move (shellConfig)),
      updateNotice (config.productName, config.versionText),
      chrome (config.accentColour),
      drawer (&meterTaps, config.accentColour)
{
    // All buttons must exist before setUpButtons and the refresh calls, because getButton
    // dereferences its entry without a check.
    for (int k = 0; k < ToolButton::numKinds; ++k)
        buttons[(size_t) k] = std::make_unique<ToolButton> ((ToolButton::Kind) k, config.accentColour);

    if (&getLookAndFeel() != &chrome)
        setLookAndFeel (&chrome);

    setUpButtons();
    // Added hidden; setContent shows it if the session says the drawer was open.
    addChildComponent (drawer);
    // Every pixel is drawn here or by an opaque child, so the window needs no clearing and no
    // alpha of its own.
    setOpaque (true);
    session->addChangeListener (this);

    // Change messages report only later changes, so the first state is fetched here.
    refreshToolbar();
    refreshUpdateNotice();
    startTimer (timerMilliseconds);
}

Shell::~Shell()
{
    // Ticks and change messages stop first, since both reach into the buttons and the session. The
    // look and feel is detached because chrome is a member and is destroyed before the Component
    // base that would still point to it.
    stopTimer();
    session->removeChangeListener (this);
    // The framework leaves a menu open when the component it was shown against goes.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    dialog.reset();
    setLookAndFeel (nullptr);
    // The attachment goes before the buttons its callback touches.
    bypassAttachment.reset();
}

void Shell::setUpButtons()
{
    for (int k = 0; k < ToolButton::numKinds; ++k)
        buttons[(size_t) k]->setTooltip (tooltips[k]);

    auto& options = getButton (ToolButton::optionsButton);
    options.onClick = [this] { showOptionsMenu(); };
    options.setComponentID ("qm_options");

    getButton (ToolButton::previousPreset).onClick = [this] { session->stepPreset (-1); };
    getButton (ToolButton::nextPreset).onClick = [this] { session->stepPreset (+1); };
    getButton (ToolButton::presetField).onClick = [this] { showPresetMenu(); };
    getButton (ToolButton::savePreset).onClick = [this] { showSavePresetDialog(); };
    getButton (ToolButton::slotA).onClick = [this] { session->selectSlot (0); };
    getButton (ToolButton::slotB).onClick = [this] { session->selectSlot (1); };
    getButton (ToolButton::copySlot).onClick = [this] { session->copyToOtherSlot(); };
    getButton (ToolButton::undoButton).onClick = [this] { session->undo(); };
    getButton (ToolButton::redoButton).onClick = [this] { session->redo(); };
    getButton (ToolButton::metersButton).onClick = [this] { setMetersShown (!drawerShown); };

    // Makes every button visible, so it has to run before the bypass button is hidden below.
    // layOutButtons later reads that visibility to decide whether to reserve room.
    for (auto& b : buttons)
        addAndMakeVisible (*b);
    getButton (ToolButton::metersButton).setComponentID ("qm_meters");

    auto& bypass = getButton (ToolButton::bypassButton);
    auto* parameter = config.bypassParameterId.isEmpty() ? nullptr
                                                         : valueTreeState->getParameter (config.bypassParameterId);
    if (parameter == nullptr)
    {
        bypass.setVisible (false);
        return;
    }

    // Bypassed means the unit's power is off: the parameter below 0.5.
    bypassAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameter, [&bypass] (float plain) { bypass.setToggleState (plain < 0.5f, juce::dontSendNotification); });
    // A toggle state of on means bypassed, so a click then writes 1 (power on), and otherwise 0.
    // The attachment's callback turns the new value back into the toggle state, and the complete
    // gesture lets the host see one finished edit.
    bypass.onClick = [this, &bypass]
    { bypassAttachment->setValueAsCompleteGesture (bypass.getToggleState() ? 1.0f : 0.0f); };
    // The attachment calls back only on changes, so without this the button would not show the
    // parameter's starting value.
    bypassAttachment->sendInitialUpdate();
}

//==============================================================================
void Shell::setContent (juce::Component* panel)
{
    content = panel;
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // The panel is added after the buttons and the drawer and would otherwise cover them.
        content->toBack();
    }

    // Restored before updateConstrainer and setEditorWidth, as both compute heights from
    // drawerShown.
    drawerShown = (bool) session->getUiProperty (drawerKey, false);
    drawer.setVisible (drawerShown);
    getButton (ToolButton::metersButton).setToggleState (drawerShown, juce::dontSendNotification);

    setResizable (true, true);
    updateConstrainer();

    // The instance's own width first, then the one chosen for new windows, then the default.
    juce::var width = session->getUiProperty (widthKey, {});
    if (width.isVoid())
        width = session->getGlobalSetting (widthKey.toString(), {});
    // A stored width is not checked here; setEditorWidth clamps it to the current limits.
    const int w = width.isVoid() ? config.defaultWidth : (int) width;
    setEditorWidth (w);
}

// Each part is rounded by itself, as resized does. With an aspect ratio of 2, width 1000 gives 500
// + 34 = 534, or 652 with the drawer's 118.
int Shell::heightForWidth (int w) const
{
    const auto width = (float) w;
    return juce::roundToInt (width / config.aspectRatio) + juce::roundToInt (width * toolbarShare)
           + (drawerShown ? juce::roundToInt (width * drawerShare) : 0);
}

void Shell::updateConstrainer()
{
    // The refit can call resized, which would store the refitted width over the instance's saved
    // one before setContent has read it. The old flag is put back at the end rather than cleared,
    // so a caller that already suppresses storing stays suppressed.
    const bool wasSuppressed = suppressWidthStore;
    suppressWidthStore = true;

    // This refits the bounds under the previous aspect ratio; the new one is set after it.
    setResizeLimits (config.minWidth, heightForWidth (config.minWidth), config.maxWidth, heightForWidth (config.maxWidth));
    if (auto* c = getConstrainer())
    {
        // Width over total height, worked out unrounded at width 1000. With a panel aspect ratio
        // of 2 this is 1000 / 534.48 = 1.871, or 1000 / 652.48 = 1.533 with the drawer open.
        const double ratio = 1000.0 / (1000.0f / config.aspectRatio + 1000.0f * toolbarShare
                                       + (drawerShown ? 1000.0f * drawerShare : 0.0f));
        // For example, with a panel aspect ratio of 2, the drawer closed and a minimum width of
        // 860, heightForWidth gives 430 + 30 = 460 while the ratio gives 459.66, so the minimum
        // height becomes 459.
        c->setFixedAspectRatio (ratio);
        // heightForWidth rounds each of its parts, the ratio only the whole: at a width limit
        // it can give a height beyond the height limit, which then moves the width off the limit
        // (860 became 864). Height limits that take in the ratio's height keep both widths
        // reachable, by drag and by a host's size check.
        c->setSizeLimits (config.minWidth,
                          juce::jmin (heightForWidth (config.minWidth), (int) std::floor (config.minWidth / ratio)),
                          config.maxWidth,
                          juce::jmax (heightForWidth (config.maxWidth), (int) std::ceil (config.maxWidth / ratio)));
    }

    suppressWidthStore = wasSuppressed;
}

void Shell::setEditorWidth (int width)
{
    // The inner jmax keeps the range valid when maxWidth is below minWidth; the width is then
    // minWidth.
    const int w = juce::jlimit (config.minWidth, juce::jmax (config.minWidth, config.maxWidth), width);
    setBounds (getX(), getY(), w, heightForWidth (w));
}

void Shell::setScale (float factor)
{
    setEditorWidth (juce::roundToInt ((float) config.defaultWidth * factor));
}

void Shell::setMetersShown (bool shown)
{
    // The flag changes first because the limits, the ratio and the final height all depend on it.
    drawerShown = shown;
    session->setUiProperty (drawerKey, shown);
    getButton (ToolButton::metersButton).setToggleState (shown, juce::dontSendNotification);
    drawer.setVisible (shown);
    updateConstrainer();
    // The height follows the drawer; the width is what the refit left.
    setBounds (getX(), getY(), getWidth(), heightForWidth (getWidth()));
}

//==============================================================================
void Shell::resized()
{
    // The toolbar and drawer take their rounded shares and the panel gets what is left, at least
    // one pixel. At 1000 by 652 with the drawer open, that is 34 + 500 + 118. If the size does not
    // match the ratio, the panel takes up the difference.
    const int W = getWidth(), H = getHeight();
    const int T = toolbarHeight (W);
    const int D = drawerShown ? juce::roundToInt ((float) W * drawerShare) : 0;
    toolbarArea = {0, 0, W, T};

    if (content != nullptr)
        content->setBounds (0, T, W, juce::jmax (1, H - T - D));
    drawer.setBounds (0, H - D, W, D);
    if (dialog != nullptr)
        dialog->setBounds (0, 0, W, H);

    layOutButtons ((float) T / 33.0f);

    if (!suppressWidthStore)
        session->setUiProperty (widthKey, W);
}

// u is the size of one toolbar unit: 1 at a toolbar height of 33, which is a width of 957. The
// left group has fixed positions; the right group is placed from the edge inwards, and the status
// line gets the space between.
void Shell::layOutButtons (float u)
{
    const int T = toolbarArea.getHeight();
    const int h = juce::roundToInt (23.0f * u);
    const int y = (T - h) / 2;
    auto place = [&] (ToolButton::Kind kind, float x, float width)
    { getButton (kind).setBounds (juce::roundToInt (x), y, juce::roundToInt (width), h); };

    for (const auto& slot : leftGroup)
        place (slot.kind, slot.x * u, slot.width * u);

    // r is the right edge still free. At u = 1 it starts at 947, options takes 917 to 947, bypass
    // 833 to 911 and meters 753 to 827, which leaves r at 741 and a status area 213 wide. With
    // bypass hidden, meters moves right and the status area grows to 297.
    float r = (float) getWidth() - 10.0f * u;
    auto placeFromRight = [&] (ToolButton::Kind kind, float width, float gapAfter)
    {
        const float x = r - width;
        place (kind, x, width);
        r = x - gapAfter;
    };
    placeFromRight (ToolButton::optionsButton, 30.0f * u, 6.0f * u);
    if (getButton (ToolButton::bypassButton).isVisible())
        placeFromRight (ToolButton::bypassButton, 78.0f * u, 6.0f * u);
    placeFromRight (ToolButton::metersButton, 74.0f * u, 12.0f * u);

    const int left = juce::roundToInt (statusLeft * u);
    statusArea = {left, 0, juce::jmax (0, juce::roundToInt (r) - left), T};
}

//==============================================================================
void Shell::paint (juce::Graphics& g)
{
    // Under the panel, which may leave parts of its area to the frame.
    g.setColour (juce::Colour (chromeFaceLow));
    g.fillRect (getLocalBounds().withTrimmedTop (toolbarArea.getHeight()));

    const auto bar = toolbarArea.toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff222429), bar.getY(), juce::Colour (0xff17181b),
                                                       bar.getBottom()));
    g.fillRect (toolbarArea);
    g.setColour (withAlphaByte (chromeWhite, 13));
    g.fillRect (0, 0, toolbarArea.getWidth(), 1);
    g.setColour (juce::Colour (chromeBlack));
    g.fillRect (0, toolbarArea.getHeight() - 1, toolbarArea.getWidth(), 1);

    if (statusText.isNotEmpty() && statusAlpha > 0.01f && !statusArea.isEmpty())
        paintStatus (g);
}

void Shell::paintOverChildren (juce::Graphics&)
{
    // Runs after the children have painted, so the time covers the whole first drawing. The
    // initial -1 marks it as not yet taken, and later paints leave it alone.
    if (firstPaintMilliseconds < 0.0)
        firstPaintMilliseconds = juce::Time::getMillisecondCounterHiRes() - constructedAt;
}

void Shell::paintStatus (juce::Graphics& g)
{
    const float u = (float) toolbarArea.getHeight() / 33.0f;
    // A text without a tab counts entirely as name and has an empty value.
    const auto name = statusText.upToFirstOccurrenceOf ("\t", false, false);
    const auto value = statusText.fromFirstOccurrenceOf ("\t", false, false);

    auto area = statusArea.toFloat();
    // The inset is at most half the width, so a narrow area shrinks to nothing instead of going
    // negative.
    const float inset = juce::jmin (6.0f * u, area.getWidth() / 2.0f);
    area = area.reduced (inset, 0.0f);

    const auto nameFont = getUiFont (13.5f * u, 1).withExtraKerningFactor (0.1f);
    const auto valueFont = getUiFont (17.0f * u, 0);
    const float nameWidth = nameFont.getStringWidthFloat (name) + 10.0f * u;
    // The name has first claim on the width and the value gets the rest, with an ellipsis where it
    // does not fit. In an area 200 wide, a name of 120 including its gap and a value of 100 give
    // total 200 and leave 80 for the value.
    const float total = juce::jmin (nameWidth + valueFont.getStringWidthFloat (value), area.getWidth());
    const float x = area.getX() + (area.getWidth() - total) / 2.0f;
    const auto alphaByte = (juce::uint8) juce::jmin (255, juce::roundToInt (255.0f * statusAlpha));
    const float nameShare = juce::jmin (total, nameWidth);

    g.setFont (nameFont);
    g.setColour (juce::Colour (chromeMuted).withAlpha (alphaByte));
    g.drawText (name, juce::Rectangle<float> (x, area.getY(), nameShare, area.getHeight()),
                juce::Justification::centredLeft, true);
    g.setFont (valueFont);
    g.setColour (juce::Colour (statusValueColour).withAlpha (alphaByte));
    g.drawText (value, juce::Rectangle<float> (x + nameShare, area.getY(), total - nameShare, area.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void Shell::timerCallback()
{
    tick (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(),
          juce::Time::getMillisecondCounterHiRes() / 1000.0);
}

// The component and the time come in as arguments, so a tick depends on neither the real mouse nor
// the clock. Time is in seconds and must share one time base between calls, since statusHoldUntil
// is kept from one tick to the next.
void Shell::tick (juce::Component* underMouse, double now)
{
    const auto hover = getHoverText (underMouse);
    const auto previousText = statusText;
    const float previousAlpha = statusAlpha;

    if (hover.isNotEmpty())
    {
        statusText = hover;
        statusHoldUntil = now + statusHoldSeconds;
        statusAlpha = 1.0f;
    }
    else if (now > statusHoldUntil)
    {
        // The text itself is kept while it fades, because paint still needs it; only the alpha
        // falls.
        statusAlpha = juce::jmax (0.0f, statusAlpha - statusFadePerTick);
    }

    if (statusText != previousText || std::abs (statusAlpha - previousAlpha) > 0.001f)
        repaint (statusArea);

    if (++tickCount % updateCheckTicks == 0)
        refreshUpdateNotice();
    refreshToolbar();
}

juce::String Shell::getHoverText (juce::Component* component) const
{
    // Only this editor's own controls: another editor's would show its name with our value.
    if (component == nullptr || !isParentOf (component))
        return {};

    // Climbs from the component to its parents, so a label inside a tagged knob still finds the
    // knob's tag. An untagged component or an id unknown to this editor's tree does not end the
    // search.
    for (auto* p = component; p != nullptr && p != this; p = p->getParentComponent())
    {
        const auto id = p->getProperties()[analog::parameterIdProperty].toString();
        if (id.isEmpty())
            continue;
        auto* parameter = valueTreeState->getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto valueText = parameter->getCurrentValueAsText();
        const auto label = parameter->getLabel();
        // Some parameters already put the unit in their value text; this keeps "3.0 dB" from
        // becoming "3.0 dB dB".
        const bool addLabel = label.isNotEmpty() && !valueText.endsWith (label);
        return parameter->getName (64) + "\t" + valueText + (addLabel ? " " + label : juce::String());
    }
    return {};
}

void Shell::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshToolbar();
}

void Shell::refreshToolbar()
{
    juce::String name;
    int slot = 0;
    {
        // Name and slot are copied under one lock so that they belong to the same state. The lock
        // is released before any button is touched.
        const juce::ScopedLock sl (session->getLock());
        name = session->getPresetName();
        slot = session->getSlot();
    }
    getButton (ToolButton::presetField).setText (name);
    getButton (ToolButton::presetField).setDot (session->isModified());

    // Setting the state without notification matters here: a notifying change would count as a
    // click and call selectSlot from a mere refresh.
    getButton (ToolButton::slotA).setToggleState (slot == 0, juce::dontSendNotification);
    getButton (ToolButton::slotB).setToggleState (slot == 1, juce::dontSendNotification);
    auto& copy = getButton (ToolButton::copySlot);
    copy.setText (copyLabel (slot));
    copy.setTooltip (slot == 0 ? "Copy A to B" : "Copy B to A");

    getButton (ToolButton::undoButton).setEnabled (session->canUndo());
    getButton (ToolButton::redoButton).setEnabled (session->canRedo());
}

void Shell::refreshUpdateNotice()
{
    // An empty version means there is nothing to announce, and then the dot goes off and the
    // standard tooltip returns.
    const auto version = updateNotice.checkForUpdate();
    auto& options = getButton (ToolButton::optionsButton);
    options.setDot (version.isNotEmpty());
    options.setTooltip (version.isNotEmpty() ? config.productName + " " + version + " is available: see this menu"
                                             : juce::String (tooltips[ToolButton::optionsButton]));
}

//==============================================================================
std::unique_ptr<Dialog> Shell::createDialog (const juce::String& title, const juce::String& message, bool hasTextField,
                                             const juce::String& initialText, const juce::String& confirmLabel,
                                             DialogHandler handler)
{
    // Filled once the dialog exists; a weak reference, so a deleted dialog never matches a
    // newer one that happens to reuse its address.
    auto self = std::make_shared<juce::Component::SafePointer<Dialog>>();
    juce::Component::SafePointer<Shell> safeShell (this);

    auto result = [safeShell, self, handler = std::move (handler)] (bool confirmed, juce::String text)
    {
        auto* shell = safeShell.getComponent();
        if (shell == nullptr)
            return;
        // The first test is needed because both pointers are null once the dialog has been deleted
        // and none replaced it. The second leaves a newer dialog open. The handler runs in either
        // case.
        if (self->getComponent() != nullptr && shell->dialog.get() == self->getComponent())
            shell->closeDialog();
        if (handler)
            handler (*shell, confirmed, text);
    };

    auto created = std::make_unique<Dialog> (title, message, hasTextField, initialText, confirmLabel,
                                             config.accentColour, std::move (result));
    *self = created.get();
    return created;
}

void Shell::showDialog (std::unique_ptr<Dialog> newDialog)
{
    // Deletes the dialog shown before; passing null therefore just closes it.
    dialog = std::move (newDialog);
    if (dialog == nullptr)
        return;
    addAndMakeVisible (*dialog);
    // resized places the dialog only when the editor's size changes, so a new one needs its first
    // bounds here.
    dialog->setBounds (getLocalBounds());
    if (dialog->hasField())
    {
        auto& field = dialog->getTextField();
        field.grabKeyboardFocus();
        field.selectAll();
    }
}

void Shell::showMessage (const juce::String& title, const juce::String& text)
{
    auto message = createDialog (title, text, false, {}, "OK", {});
    juce::StringArray lines;
    lines.addLines (text);
    // "a\nb" counts as two lines. Empty text is given 0 explicitly.
    message->setLineCount (text.isEmpty() ? 0 : lines.size());
    message->getCancelButton().setVisible (false);
    showDialog (std::move (message));
}

void Shell::closeDialog()
{
    dialog.reset();
}
} // namespace qm::ui
