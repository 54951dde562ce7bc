// The menus on a real display (scripts/with-display.sh): a menu shown and driven with the
// keyboard, an editor closed while its menu is open, settings carried through the system
// clipboard from one plug-in instance to another in a second process, the menus' looks, and
// dialogs opened by a menu item chosen with the mouse.
#include "MenuTestSupport.h"
#include "ProductTable.h"

#include <plugin/ui/ChromePalette.h>
#include <plugin/ui/OptionsMenu.h>
#include <plugin/ui/Shell.h>
#include <support/MessagePump.h>
#include <support/RealInput.h>
#include <support/TestEnvironment.h>

#include <cstdlib>

using namespace qm;
using namespace qm::test;

namespace
{
constexpr const char* childOutputVariable = "QM_CLIPBOARD_CHILD_OUTPUT";

int desktopWindowCount()
{
    return juce::Desktop::getInstance().getNumComponents();
}

/** The newest desktop window that is not the editor: the open menu. */
juce::Component* openMenuWindow (const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isShowing())
            return c;
    return nullptr;
}

/** Waits for the menu the editor opened to show. */
juce::Component* waitForMenu (const juce::Component& editor)
{
    pumpMessagesUntil ([&] { return openMenuWindow (editor) != nullptr; });
    return openMenuWindow (editor);
}

/** Focuses a native window, again while the window manager has not mapped it yet. */
bool focusNativeWindow (juce::ComponentPeer& peer, int timeoutMs = 10000)
{
    const auto handle = juce::String ((juce::uint64) (juce::pointer_sized_uint) peer.getNativeHandle());
    return pumpMessagesUntil ([&] { return runXdotool ({"windowfocus", "--sync", handle}); }, timeoutMs);
}

/** Gives a window the keyboard focus, as a click on it would, and waits until the framework sees it. */
void giveFocus (juce::Component& window)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([peer]
    {
        return focusNativeWindow (*peer) && pumpMessagesUntil ([peer] { return peer->isFocused(); }, 1000);
    }, 10000));
}

/** An editor in a window of its own that has the keyboard focus, the way a host shows it: a menu
    opened by a program without the focus closes itself. */
struct WindowedEditor
{
    explicit WindowedEditor (juce::AudioProcessor& processor)
        : editor (dynamic_cast<ui::Shell*> (processor.createEditor()))
    {
        editor->setTopLeftPosition (200, 200);
        editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible (true);
        pumpMessagesUntil ([this] { return editor->isShowing(); }, 5000);
        giveFocus (*editor);
    }

    std::unique_ptr<ui::Shell> editor;
};

/** Opens one of the editor's menus and gives its window the keyboard focus, as a click on it would.
    On a loaded machine the window manager can move the focus away while the menu maps, and a menu
    of a program without the focus closes itself: such an attempt is made again. */
juce::Component* openMenuWithFocus (ui::Shell& shell, const std::function<void()>& show)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        giveFocus (shell);
        show();
        if (auto* menu = waitForMenu (shell); menu != nullptr && focusNativeWindow (*menu->getPeer(), 3000))
            return menu;
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesUntil ([&] { return openMenuWindow (shell) == nullptr; });
    }
    return nullptr;
}

/** Presses keys in the focused menu. The pointer stays where it is: passing over the editor would
    hand the focus back to it. */
void pressKeys (const juce::StringArray& keys)
{
    for (const auto& key : keys)
    {
        xdotool ({"key", key});
        pumpMessagesFor (60);
    }
}

/** Pins the keyboard focus to a window as a click-to-focus desktop does (the window manager's
    focus key pressed over it), so the pointer can travel onto its menus without taking it away. */
void pinFocus (juce::Component& window)
{
    movePointerTo (window.getScreenBounds().getCentre());
    xdotool ({"key", "F12"});
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([peer] { return peer->isFocused(); }));
}

/** The item of an open menu window whose text starts with the given text, or null. */
juce::Component* menuItemStartingWith (juce::Component& menu, const juce::String& textStart)
{
    for (auto* item : menu.getChildren())
        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle().startsWith (textStart))
            return item;
    return nullptr;
}

/** Clicks a menu's item. A menu takes no release in its first quarter second (that is a press
    dragged onto it), which a hand never beats; the click waits that long. */
void clickMenuItem (juce::Component& menu, const juce::String& textStart)
{
    auto* item = menuItemStartingWith (menu, textStart);
    ASSERT_NE (item, nullptr) << textStart;
    movePointerTo (item->getScreenBounds().getCentre());
    pumpMessagesFor (300);
    xdotool ({"click", "1"});
}

/** Every menu window showing, the first one opened first. */
juce::Array<juce::Component*> openMenuWindows (const juce::Component& editor)
{
    juce::Array<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isShowing())
            menus.add (c);
    return menus;
}

/** The editor with its open menus over it, as the screen shows them. */
juce::Image pictureOfMenus (juce::Component& editor, const juce::Array<juce::Component*>& menus)
{
    auto area = editor.getScreenBounds();
    for (auto* menu : menus)
        area = area.getUnion (menu->getScreenBounds());
    area = area.expanded (8);

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xff5a6068)); // a desktop, so the menus' edges show
    juce::Array<juce::Component*> windows (&editor);
    windows.addArray (menus);
    for (auto* c : windows)
        g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds()), c->getScreenX() - area.getX(),
                       c->getScreenY() - area.getY());
    return picture;
}

void writePicture (const juce::Image& picture, const juce::String& name)
{
    const auto folder = outDir().getChildFile ("pictures").getChildFile ("menus");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (picture, out);
}

::testing::AssertionResult hasColour (const juce::Image& image, juce::Point<int> at, juce::Colour expected)
{
    const auto seen = image.getPixelAt (at.x, at.y);
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 2; };
    if (near (seen.getRed(), expected.getRed()) && near (seen.getGreen(), expected.getGreen())
        && near (seen.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << at.toString() << " " << seen.toDisplayString (false)
                                         << " instead of " << expected.toDisplayString (false);
}

struct MenuDisplayTests : MenuTest
{
    void SetUp() override
    {
        if (std::getenv ("QM_WITH_DISPLAY") == nullptr)
            GTEST_SKIP() << "needs scripts/with-display.sh";
        MenuTest::SetUp();
    }
};
} // namespace

TEST_F (MenuDisplayTests, OptionsMenuOpensAtItsButtonAndAnswersTheKeyboard)
{
    QM11AudioProcessor processor;
    WindowedEditor window (processor);
    auto& shell = *window.editor;
    const int before = desktopWindowCount();

    auto* menu = openMenuWithFocus (shell, [&] { shell.showOptionsMenu(); });
    ASSERT_NE (menu, nullptr);
    const auto button = shell.getButton (ui::ToolButton::optionsButton).getScreenBounds();
    EXPECT_LE (std::abs (menu->getScreenY() - button.getBottom()), button.getHeight()) << "menu opens at the button";

    pressKeys ({"Escape"});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return desktopWindowCount() == before; }));
    pumpMessagesFor (100);
    EXPECT_EQ (shell.getDialog(), nullptr); // dismissed: nothing happens

    // Up from nothing selected reaches the last item, About.
    menu = openMenuWithFocus (shell, [&] { shell.showOptionsMenu(); });
    ASSERT_NE (menu, nullptr);
    pressKeys ({"Up", "Return"});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return shell.getDialog() != nullptr; }));
    EXPECT_EQ (shell.getDialog()->getTitleText(), "About QM-11");
}

TEST_F (MenuDisplayTests, ClosingTheEditorWithItsMenuOpenRunsNothing)
{
    QM11AudioProcessor processor;
    ASSERT_TRUE (processor.session->saveUserPreset ("Kept"));
    const int before = desktopWindowCount();
    {
        WindowedEditor window (processor);
        const int withEditor = desktopWindowCount();
        auto* menu = openMenuWithFocus (*window.editor, [&] { window.editor->showPresetMenu(); });
        ASSERT_NE (menu, nullptr);
        EXPECT_EQ (desktopWindowCount(), withEditor + 1);
        pressKeys ({"Down"});
    } // the host closes the editor

    ASSERT_TRUE (pumpMessagesUntil ([&] { return desktopWindowCount() == before; }))
        << "the menu goes with its editor";
    pumpMessagesFor (200);
    EXPECT_EQ (processor.session->getPresetName(), "Kept");

    // The next editor of the same instance works as usual.
    WindowedEditor again (processor);
    auto* menu = openMenuWithFocus (*again.editor, [&] { again.editor->showPresetMenu(); });
    ASSERT_NE (menu, nullptr);
    pressKeys ({"Escape"});
    EXPECT_TRUE (pumpMessagesUntil ([&] { return desktopWindowCount() == before + 1; }));
}

TEST_F (MenuDisplayTests, SettingsCopiedInOneInstancePasteIntoAnotherProcess)
{
    QM11AudioProcessor source;
    source.session->loadFactoryPreset (4);
    setPlainValue (source, "input", 9.5f);
    setPlainValue (source, "mix", 70.0f);
    WindowedEditor window (source);
    window.editor->handleOptionsMenuResult (ui::optionsMenuIds::copySettings, {});

    // A QM-33 in this process does not offer to paste it.
    QM33AudioProcessor otherProduct;
    WindowedEditor otherWindow (otherProduct);
    EXPECT_FALSE (ui::canPasteSettings (juce::SystemClipboard::getTextFromClipboard(), "QM-33"));
    const auto otherBefore = otherProduct.session->getCurrentValues();
    otherWindow.editor->handleOptionsMenuResult (ui::optionsMenuIds::pasteSettings, {});
    EXPECT_TRUE (valuesNearEach (otherProduct.session->getCurrentValues(), otherBefore));

    // A QM-11 in a second process pastes it; this process answers its clipboard request.
    const auto output = freshFolder ("clipboard-child").getChildFile ("values.txt");
    ::setenv (childOutputVariable, output.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray{
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=ClipboardChild.*"}));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !child.isRunning(); }, 30000)) << child.readAllProcessOutput();
    ::unsetenv (childOutputVariable);
    ASSERT_EQ (child.getExitCode(), 0u);

    juce::StringArray lines;
    lines.addLines (output.loadFileAsString());
    ASSERT_EQ (lines.size(), 2) << output.loadFileAsString();
    EXPECT_EQ (lines[0], "paste offered");
    juce::StringArray pasted;
    pasted.addTokens (lines[1], ",", {});
    const auto expected = source.session->getCurrentValues();
    ASSERT_EQ ((size_t) pasted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (pasted[(int) i].getFloatValue(), expected[i], 1.0e-4f) << "parameter " << i;
}

// The second process of the clipboard test; does nothing unless that test started it.
TEST (ClipboardChild, PastesWhatTheOtherProcessCopied)
{
    const char* output = std::getenv (childOutputVariable);
    if (output == nullptr)
        GTEST_SKIP();

    QM11AudioProcessor target;
    WindowedEditor window (target);
    const auto clipboard = juce::SystemClipboard::getTextFromClipboard();
    juce::String text = ui::canPasteSettings (clipboard, "QM-11") ? "paste offered\n" : "paste refused\n";
    window.editor->handleOptionsMenuResult (ui::optionsMenuIds::pasteSettings, {});

    juce::StringArray values;
    for (const float v : target.session->getCurrentValues())
        values.add (juce::String (v, 6));
    text << values.joinIntoString (",");
    ASSERT_TRUE (juce::File (juce::CharPointer_UTF8 (output)).replaceWithText (text));
}

// Mouse all the way: the menu opened and its item chosen with real clicks, then the dialog
// answered from the keyboard alone.
TEST_F (MenuDisplayTests, DialogsOpenedByAMouseChoiceTakeTheTypedName)
{
    struct Row
    {
        const char* label;
        ui::ToolButton::Kind opener;
        const char* item;
        const char* typed;
        bool keepsTheLoadedPreset;
    };
    const Row rows[] = {
        {"save from the preset menu", ui::ToolButton::presetField, "Save As...", "Typed Save", true},
        {"rename from the options menu", ui::ToolButton::optionsButton, "Rename \"Before\"", "Typed Rename", false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        removeUserFiles();
        QM11AudioProcessor processor;
        const auto loaded = saveUserPreset (processor, "Before");
        WindowedEditor window (processor);
        auto& shell = *window.editor;
        pinFocus (shell);

        auto chooseWithTheMouse = [&]
        {
            clickAt (shell.getButton (row.opener).getScreenBounds().getCentre());
            auto* menu = waitForMenu (shell);
            ASSERT_NE (menu, nullptr);
            clickMenuItem (*menu, row.item);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return shell.getDialog() != nullptr && openMenuWindow (shell) == nullptr; }));
            // Back over the panel, away from the toolbar, as a user's hand would be.
            movePointerTo (shell.getScreenBounds().getCentre());
        };

        // Escape closes the dialog and opens nothing else.
        chooseWithTheMouse();
        pressKeys ({"Escape"});
        EXPECT_TRUE (pumpMessagesUntil ([&] { return shell.getDialog() == nullptr; })) << "Escape closes the dialog";
        EXPECT_FALSE (pumpMessagesUntil ([&] { return openMenuWindow (shell) != nullptr; }, 300)) << "no menu opens";
        juce::PopupMenu::dismissAllActiveMenus();
        shell.closeDialog();

        // A typed name and Return make the preset file, and no menu opens.
        chooseWithTheMouse();
        xdotool ({"type", "--delay", "20", row.typed});
        pressKeys ({"Return"});
        const auto typed = processor.session->getUserPresetFolder().getChildFile (juce::String (row.typed) + ".qmpreset");
        EXPECT_TRUE (pumpMessagesUntil ([&] { return typed.existsAsFile(); })) << typed.getFullPathName();
        EXPECT_EQ (openMenuWindow (shell), nullptr) << "Return opens no menu";
        EXPECT_EQ (loaded.existsAsFile(), row.keepsTheLoadedPreset);
        juce::PopupMenu::dismissAllActiveMenus();
    }
}

// The preset and options menus and their sub-menus, opened at an editor of 1100 pixels: drawn
// by the editor's chrome (its background, outline and accent), not the framework's default look.
// Pictures of them go to build/out/pictures/menus/.
TEST_F (MenuDisplayTests, MenusAndTheirSubMenusWearTheChrome)
{
    struct Menu
    {
        const char* name;
        bool preset;
        juce::StringArray keys; // down to a sub-menu and into it
        const char* subMenu;
    };
    const Menu menus[] = {
        {"preset-menu", true, {"Down", "Down", "Right"}, "Vocals"},
        {"options-menu", false, {"Down", "Right"}, "Window size"},
    };

    for (const auto& product : productTable())
        for (const auto& kind : menus)
        {
            SCOPED_TRACE (product.name + " " + kind.name);
            auto processor = product.create();
            WindowedEditor window (*processor);
            auto& shell = *window.editor;
            ASSERT_EQ (shell.getWidth(), 1100);
            const auto accent = juce::Colour (shell.getConfig().accentColour);

            pinFocus (shell);
            kind.preset ? shell.showPresetMenu() : shell.showOptionsMenu();
            ASSERT_NE (waitForMenu (shell), nullptr);
            pressKeys (kind.keys);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return openMenuWindows (shell).size() == 2; }));
            pumpMessagesFor (100);
            const auto open = openMenuWindows (shell);
            writePicture (pictureOfMenus (shell, open), product.name.removeCharacters ("-").toLowerCase() + "-" + kind.name);

            for (auto* m : open)
            {
                const auto* look = dynamic_cast<const ui::ChromeLookAndFeel*> (&m->getLookAndFeel());
                ASSERT_NE (look, nullptr) << "a menu window in the framework's default look";
                EXPECT_EQ (look->getAccentColour(), shell.getConfig().accentColour);

                const auto image = m->createComponentSnapshot (m->getLocalBounds());
                const int w = image.getWidth(), h = image.getHeight();
                for (auto corner : {juce::Point<int> (0, 0), {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
                    EXPECT_TRUE (hasColour (image, corner, juce::Colour (ui::chrome::chromeBlack))) << "outline";
                EXPECT_TRUE (hasColour (image, {1, h / 2}, juce::Colour (ui::chrome::menuBackground))) << "background";
            }

            // The row leading to the sub-menu and the sub-menu's first row are lit in the accent.
            const auto lit = juce::Colour (ui::chrome::menuBackground).overlaidWith (accent.withAlpha ((juce::uint8) 0xd9));
            auto* parentRow = menuItemStartingWith (*open[0], kind.subMenu);
            ASSERT_NE (parentRow, nullptr);
            const auto parentImage = open[0]->createComponentSnapshot (open[0]->getLocalBounds());
            EXPECT_TRUE (hasColour (parentImage, parentRow->getBounds().getCentre().withX (parentRow->getX() + 2), lit));
            juce::Component* subRow = nullptr;
            for (auto* row : open[1]->getChildren())
                if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->hasFocus (false))
                    subRow = row;
            ASSERT_NE (subRow, nullptr);
            const auto subImage = open[1]->createComponentSnapshot (open[1]->getLocalBounds());
            EXPECT_TRUE (hasColour (subImage, subRow->getBounds().getCentre().withX (subRow->getX() + 2), lit));

            juce::PopupMenu::dismissAllActiveMenus();
            pumpMessagesUntil ([&] { return openMenuWindows (shell).isEmpty(); });
        }
}
