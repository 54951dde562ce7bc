// The in-editor dialog: geometry at several editor sizes, the ways it ends, and results that
// arrive late.
#include "UiTestSupport.h"

#include <plugin/ui/OptionsMenu.h>

namespace qm::test
{
namespace
{
    // Checks the dialog both alone, for geometry and closing, and inside a shell, for replacement
    // and teardown. Closing a dialog marks it finished, but its result is posted and reaches the
    // callback only when messages are pumped, so the tests close it, call dispatchPendingMessages
    // and then count callbacks. The count exposes a result delivered twice. The fixture runs
    // clearUserFiles on both sides of each test, so none depends on what another left.
    class DialogTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearUserFiles(); }
        void TearDown() override { clearUserFiles(); }
    };

    // confirmed starts as false, which is also what a cancel reports, so calls is what tells a
    // cancelled dialog from a silent one.
    struct Result
    {
        int calls = 0;
        bool confirmed = false;
        juce::String text;
    };

    // The callback holds a reference to r, so r must outlive the dialog and any queued result;
    // callers declare the Result first.
    std::unique_ptr<ui::Dialog> dialogFor (Result& r, bool withField, const juce::String& initial = "Warm Vocal")
    {
        return std::make_unique<ui::Dialog> ("Save preset", "", withField, initial, "Save", 0xffe8913f,
                                             [&r] (bool ok, juce::String text)
                                             {
                                                 ++r.calls;
                                                 r.confirmed = ok;
                                                 r.text = text;
                                             });
    }


    // Passed straight to mouseDown, so no real pointer is needed. Event and press positions are
    // both p, in c's coordinates, which makes a plain click without a drag.
    juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return {source, p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p,
                juce::Time::getCurrentTime(), 1, false};
    }
} // namespace

TEST_F (DialogTest, PanelFieldAndButtonsScaleWithTheEditor)
{
    // An empty ok, cancel or fieldBounds means that part is not compared in this case.
    struct Case
    {
        const char* what;
        int width, height;
        bool field;
        int lines;
        juce::Rectangle<int> panel, ok, cancel, fieldBounds;
    };
    // The sizes follow scale = width / 960, held between 0.7 and 2.0. With a field the panel is
    // 360 x 150 at scale 1, so 1100 wide (1.146) gives 412 x 172, while 600 wide (0.625) is raised
    // to 0.7 and gives 252 x 105. The seven-line panel is taller than its 241-pixel editor, and
    // centring puts its top at -6.
    const Case cases[] = {
        {"save at 1100 x 241", 1100, 241, true, 0, {344, 34, 412, 172}, {628, 156, 110, 32}, {509, 156, 110, 32},
         {362, 89, 376, 34}},
        {"seven-line message at 1100 x 241", 1100, 241, false, 7, {280, -6, 539, 254}, {691, 198, 110, 32}, {}, {}},
        {"confirmation at 960 x 417", 960, 417, false, 0, {300, 138, 360, 140}, {548, 234, 96, 28},
         {444, 234, 96, 28}, {}},
        {"narrow editor keeps 0.7", 600, 300, true, 0, {174, 97, 252, 105}, {}, {}, {}},
        {"wide editor keeps 2.0", 2000, 900, true, 0, {640, 300, 720, 300}, {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Result r;
        auto d = dialogFor (r, c.field);
        d->setLineCount (c.lines);
        d->setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (d->getPanelBounds(), c.panel);
        if (!c.ok.isEmpty())
        {
            EXPECT_EQ (d->getOkButton().getBounds(), c.ok);
        }
        if (!c.cancel.isEmpty())
        {
            EXPECT_EQ (d->getCancelButton().getBounds(), c.cancel);
        }
        if (!c.fieldBounds.isEmpty())
        {
            EXPECT_EQ (d->getTextField().getBounds(), c.fieldBounds);
            EXPECT_EQ (d->getTextField().getLeftIndent(), 9);
            EXPECT_EQ (d->getTextField().getTopIndent(), 6);
        }
        // The field object can be reached in both kinds of dialog; having a parent is what shows
        // it is in use.
        EXPECT_EQ (d->getTextField().getParentComponent() != nullptr, c.field);
    }
}

TEST_F (DialogTest, EndsOnceThroughTheMessageQueueWhicheverWayItIsClosed)
{
    struct Case
    {
        const char* what;
        std::function<void (ui::Dialog&)> close;
        bool confirmed;
        bool juceDelivers; // JUCE itself posts triggered clicks and the field's Return and Escape
    };
    const Case cases[] = {
        {"OK", [] (ui::Dialog& d) { d.getOkButton().triggerClick(); }, true, true},
        {"Cancel", [] (ui::Dialog& d) { d.getCancelButton().triggerClick(); }, false, true},
        {"Return", [] (ui::Dialog& d) { d.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, true, true},
        {"Escape", [] (ui::Dialog& d) { d.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, false, true},
        {"click outside the panel", [] (ui::Dialog& d) { d.mouseDown (clickAt (d, {5.0f, 5.0f})); }, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Result r;
        auto d = dialogFor (r, true);
        d->setBounds (0, 0, 1100, 241);
        d->getTextField().setText ("Bright Snare", false);
        c.close (*d);
        // Where JUCE delivers the close, it has not reached the dialog yet and isFinished cannot
        // be checked here. The outside click runs the handler directly, so it can.
        if (!c.juceDelivers)
        {
            EXPECT_TRUE (d->isFinished());
            EXPECT_EQ (r.calls, 0) << "no result from inside the handler";
        }
        dispatchPendingMessages();
        EXPECT_EQ (r.calls, 1);

        // A double click, or Return after a click: nothing more.
        c.close (*d);
        // Asks for the opposite answer, so a second finish that overwrote the first result would
        // show in confirmed as well.
        d->finish (!c.confirmed);
        dispatchPendingMessages();
        EXPECT_EQ (r.calls, 1);
        EXPECT_EQ (r.confirmed, c.confirmed);
        EXPECT_EQ (r.text, "Bright Snare");
    }

    Result inside;
    auto d = dialogFor (inside, true);
    d->setBounds (0, 0, 1100, 241);
    d->mouseDown (clickAt (*d, d->getPanelBounds().getCentre().toFloat()));
    dispatchPendingMessages();
    EXPECT_EQ (inside.calls, 0);
    EXPECT_FALSE (d->isFinished());
}

TEST_F (DialogTest, ShellHostsOneDialogAndALateResultLeavesItsReplacementAlone)
{
    FrameFixture f;
    int firstResults = 0, secondResults = 0;
    f.shell->showDialog (f.shell->createDialog ("Rename preset", {}, true, "Old", "Rename",
                                                [&] (ui::Shell&, bool, const juce::String&) { ++firstResults; }));
    auto* first = f.shell->getDialog();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getBounds(), f.shell->getLocalBounds());
    // A higher child index paints later and is hit first, so the dialog must lie above these to
    // cover them and take their clicks.
    for (auto* below : std::initializer_list<juce::Component*>{&f.content, &f.shell->getDrawer(),
                                                                &f.shell->getButton (ui::ToolButton::optionsButton)})
        EXPECT_GT (f.shell->getIndexOfChildComponent (first), f.shell->getIndexOfChildComponent (below));

    first->finish (true); // its result is now on its way
    // Takes the first dialog's place while that one's result is still queued; the pointer first is
    // not used after this.
    f.shell->showDialog (f.shell->createDialog ("Save preset", {}, true, {}, "Save",
                                                [&] (ui::Shell&, bool, const juce::String&) { ++secondResults; }));
    auto* second = f.shell->getDialog();
    dispatchPendingMessages();
    EXPECT_EQ (firstResults, 1);
    EXPECT_EQ (f.shell->getDialog(), second) << "the replacement survives the late result";

    second->finish (false);
    dispatchPendingMessages();
    EXPECT_EQ (secondResults, 1);
    EXPECT_EQ (f.shell->getDialog(), nullptr);

    // Opened at 1500 and then narrowed to 1100, so the last check proves that an open dialog
    // follows the shell's size.
    f.shell->setEditorWidth (1500);
    f.shell->showMessage ("Import preset", "This file is not a QM-11 preset.");
    auto* message = f.shell->getDialog();
    EXPECT_EQ (message->getLineCount(), 1);
    EXPECT_FALSE (message->getCancelButton().isVisible());
    EXPECT_FALSE (message->hasField());
    f.shell->setEditorWidth (1100);
    EXPECT_EQ (message->getBounds(), juce::Rectangle<int> (0, 0, 1100, 241));
}

TEST_F (DialogTest, MessageSizesByItsLinesAndAResultAfterTheEditorClosedDoesNothing)
{
    int results = 0;
    {
        FrameFixture f;
        f.shell->showMessage ("Mouse and keyboard", ui::mouseAndKeyboardText());
        EXPECT_EQ (f.shell->getDialog()->getLineCount(), 7);
        EXPECT_EQ (f.shell->getDialog()->getPanelBounds(), juce::Rectangle<int> (280, -6, 539, 254));
        f.shell->showDialog (f.shell->createDialog ("Delete preset", "Move \"X\" to the Trash?", false, {}, "Delete",
                                                    [&] (ui::Shell&, bool, const juce::String&) { ++results; }));
        f.shell->getDialog()->finish (true);
        // The result is queued but not delivered when the shell goes. Pumping afterwards, with
        // results still alive outside the block, would reveal a callback that ran anyway.
        f.shell.reset();
    }
    dispatchPendingMessages();
    EXPECT_EQ (results, 0);
}
} // namespace qm::test
