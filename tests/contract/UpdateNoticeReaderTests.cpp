#include "plugin/session/UpdateNotice.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// The plug-ins accept what QM Harbor writes (the fixture is the writer's exact output).
TEST (UpdateNoticeContract, ReaderAcceptsTheWritersFile)
{
    const auto fixture = qm::test::sourceDir().getChildFile ("tests/contract/fixtures/updates.json");
    const auto notice = qm::UpdateNotice::noticeFile();
    ASSERT_TRUE (notice.getParentDirectory().createDirectory());
    ASSERT_TRUE (fixture.copyFileTo (notice));

    EXPECT_EQ (qm::UpdateNotice ("QM-11", "1.0.1").checkForUpdate(), "1.0.2");
    EXPECT_EQ (qm::UpdateNotice ("QM-11", "1.0.2").checkForUpdate(), juce::String());
    EXPECT_EQ (qm::UpdateNotice ("QM-33", "1.0.1").checkForUpdate(), juce::String());
}
