#include "companion/services/Files.h"
#include "companion/services/UpdateNotice.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// The bytes QM Harbor writes (CR LF line ends) when QM-11 1.0.2 is published and QM-33 is
// current; the plug-ins' side reads the same fixture.
TEST (UpdateNoticeContract, WriterProducesTheSharedFixture)
{
    juce::Array<qmh::UpdateRow> rows;
    rows.add ({ "qm11", "QM-11", "1.0.2" });
    const auto fixture = qm::test::sourceDir().getChildFile ("tests/contract/fixtures/updates.json");
    EXPECT_EQ (qmh::withCrLf (qmh::updatesJson (rows)), fixture.loadFileAsString());
}
