// tests/stub/stub-messages-test.cpp: the message boxes of an interactive run, recorded by fakes.
#include "stub-unit-test.h"

namespace {

/* --- Message boxes --------------------------------------------------------------------------- */

TEST_F(StubBoxes, ErrorsAndInformationHaveTheirOwnIcon)
{
    // Text that is not UTF-8 cannot be made UTF-16: it goes to the narrow box as it is, with
    // the same icon.
    stubReportError("broken %d", 1);
    stubReportInfo("told %d", 2);
    stubReportError("%s", "bad \xff");
    stubReportInfo("%s", "bad \xfe");
    std::vector<BOXSEEN> const aExpected = {
        {true, g_hFakeDesktop, "broken 1", "Tolvane Installer", MB_ICONERROR},
        {true, g_hFakeDesktop, "told 2", "Tolvane Installer", MB_ICONINFORMATION},
        {false, g_hFakeDesktop, "bad \xff", "Tolvane Installer", MB_ICONERROR},
        {false, g_hFakeDesktop, "bad \xfe", "Tolvane Installer", MB_ICONINFORMATION},
    };
    EXPECT_EQ(aExpected, g_aBoxes);
    EXPECT_EQ("", m_Err.contents());
    EXPECT_EQ("", m_Out.contents());
}

} // namespace
