/*
 * Checks a module that has fonts but no pack: getUiPack gives null and picture lookups give
 * invalid images instead of failing. The panel helpers must see the same, so a missing pack costs
 * the pictures but not the text.
 */
#include "PackTestSupport.h"
#include "PanelStandIn.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Resources.h"

#include <gtest/gtest.h>

using namespace qm;

// This module embeds the fonts only, through a static library as a plug-in's shared code does.

TEST (NoPack, EveryPictureIsInvalidWhileTheFontsStillLoad)
{
    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("ui_qmpak", size), nullptr);
    EXPECT_EQ (getUiPack(), nullptr);

    for (const char* name : {"qm33_plate.jpg", "qm33_knob_gain.png", "knob-strip.png"})
        EXPECT_FALSE (getPackImage (name).isValid()) << name;
    EXPECT_FALSE (test::panelPlate().isValid());

    const auto font = test::panelLabelFont();
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_TRUE (test::faceName (font).endsWith ("SemiBold")) << test::faceName (font);
    EXPECT_TRUE (test::faceName (getUiFont (12.0f, -1)).endsWith ("Medium"));
}
