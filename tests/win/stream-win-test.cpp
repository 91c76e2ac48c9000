// tests/win/stream-win-test.cpp: the Windows back end of the standard streams: redirected text
// mode in the ANSI code page, binary mode as UTF-8, a mode the program chose itself, the sticky
// failure on a closed handle, and a console target through WriteConsoleW.
#include <gtest/gtest.h>

#include "../stream/stream-testutil.h"
#include "internal/win.h"

#include <zema/err.h>
#include <zema/stream.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace {

// "café €\n" and a Cyrillic Zhe, which Windows-1252 lacks.
const char g_szText[] = "caf\xC3\xA9 \xE2\x82\xAC\n";
const char g_szZhe[] = "x\xD0\x96y";

TEST(StreamWin, TextModeFileGetsTheAnsiCodePage)
{
    ASSERT_EQ(1252u, GetACP()) << "the runner's locale should give Windows-1252";
    TestStream Out("text.txt", "w");
    EXPECT_EQ((int)strlen(g_szText), RTStreamPrintf(Out.get(), "%s", g_szText));
    RTStreamPrintf(Out.get(), "%s", g_szZhe);
    // The C runtime's text mode adds the carriage return; the default character stands in for Zhe.
    EXPECT_EQ("caf\xE9 \x80\r\nx?y", Out.contents());
    EXPECT_EQ(0, Out.rec().fBinaryMode);
}

TEST(StreamWin, BinaryModeFileGetsUtf8Bytes)
{
    // The program put the channel in binary mode itself; the stream keeps that mode.
    TestStream Out("binary.txt", "w");
    ASSERT_NE(-1, _setmode(_fileno(Out.rec().pCStream), _O_BINARY));
    RTStreamPrintf(Out.get(), "%s", g_szText);
    RTStreamPrintf(Out.get(), "%s", g_szZhe);
    EXPECT_EQ(std::string(g_szText) + g_szZhe, Out.contents());
    EXPECT_EQ(1, Out.rec().fBinaryMode);
}

TEST(StreamWin, UnconvertedWriteKeepsTheBytesInTextMode)
{
    TestStream Out("raw.txt", "w");
    size_t cbWritten = 0;
    EXPECT_EQ(SUCCESS, RTStreamWrite(Out.get(), g_szText, strlen(g_szText), &cbWritten, false));
    EXPECT_EQ(strlen(g_szText), cbWritten);
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC\r\n", Out.contents());
}

TEST(StreamWin, PieceIsConvertedWithoutReadingPastItsEnd)
{
    TestStream Out("piece.txt", "w");
    // Only "caf" of the buffer is the piece; the bytes after it are not text of ours.
    EXPECT_EQ(SUCCESS, RTStreamWrite(Out.get(), "cafXYZ", 3, nullptr, true));
    EXPECT_EQ("caf", Out.contents());
}

TEST(StreamWin, InvalidUtf8IsAStickyConversionFailure)
{
    TestStream Out("invalid.txt", "w");
    EXPECT_EQ(ERR_MALFORMED_UTF8, RTStreamWrite(Out.get(), "a\xC3(", 3, nullptr, true));
    EXPECT_EQ(-1, RTStreamPrintf(Out.get(), "more"));
    EXPECT_EQ("", Out.contents());
}

TEST(StreamWin, ClosedHandleFailsAndStaysFailed)
{
    TestStream Out("closed.txt", "wb");
    FILE *pFile = Out.rec().pCStream;
    ASSERT_EQ(0, setvbuf(pFile, nullptr, _IONBF, 0));
    EXPECT_EQ(2, RTStreamPrintf(Out.get(), "ok"));
    ASSERT_TRUE(CloseHandle((HANDLE)_get_osfhandle(_fileno(pFile))));

    EXPECT_EQ(4, RTStreamPrintf(Out.get(), "lost")); // formatted; the write failed
    EXPECT_EQ(ERR_WRITE_FAILED, Out.rec().iStickyStatus.load());
    EXPECT_EQ(-1, RTStreamPrintf(Out.get(), "more"));
    EXPECT_EQ(ERR_WRITE_FAILED, RTStreamWrite(Out.get(), "x", 1, nullptr, false));
    EXPECT_EQ("ok", Out.contents());
}

/** A character device that is not a console (here the NUL device) gets each piece in one call
 *  instead of the C runtime's call per byte: every count and failure stays what it was. */
TEST(StreamWin, CharacterDeviceTakesEveryPieceAndFailsStickily)
{
    for (const char *pszMode : {"w", "wb"}) {
        SCOPED_TRACE(pszMode);
        FILE *pFile = fopen("NUL", pszMode);
        ASSERT_NE(nullptr, pFile);
        ASSERT_TRUE(_isatty(_fileno(pFile)));
        STREAMREC Rec;
        rtStreamInitRecord(&Rec, pFile);
        fputs("held by the C stream first ", pFile);
        EXPECT_EQ((int)strlen(g_szText), RTStreamPrintf(&Rec, "%s", g_szText));
        size_t cbWritten = 0;
        EXPECT_EQ(SUCCESS, RTStreamWrite(&Rec, g_szZhe, strlen(g_szZhe), &cbWritten, true));
        EXPECT_EQ(strlen(g_szZhe), cbWritten);
        EXPECT_EQ(SUCCESS, RTStreamWrite(&Rec, "raw\n", 4, &cbWritten, false));
        EXPECT_EQ(4u, cbWritten);
        EXPECT_EQ(SUCCESS, Rec.iStickyStatus.load());

        ASSERT_TRUE(CloseHandle((HANDLE)_get_osfhandle(_fileno(pFile))));
        EXPECT_EQ(4, RTStreamPrintf(&Rec, "lost")); // formatted; the write failed
        EXPECT_EQ(ERR_WRITE_FAILED, Rec.iStickyStatus.load());
        EXPECT_EQ(-1, RTStreamPrintf(&Rec, "more"));
        rtStreamTermRecord(&Rec);
        fclose(pFile);
    }
}

TEST(StreamWin, StandardStreamsStartInTheirInitialState)
{
    for (PRTSTREAM p : {g_pStreamIn, g_pStreamOut, g_pStreamErr}) {
        EXPECT_EQ(STREAMREC_MARKER, p->uMarker);
        EXPECT_EQ(1, p->fToAnsi);
    }
    EXPECT_EQ(stdout, g_pStreamOut->pCStream);
    EXPECT_EQ(stderr, g_pStreamErr->pCStream);
    EXPECT_EQ(stdin, g_pStreamIn->pCStream);
}

/** Reads the characters of the console screen buffer's row at the start of a write. */
std::wstring readConsoleRow(HANDLE hOut, COORD Pos, DWORD cwc)
{
    std::wstring wstr(cwc, L'\0');
    DWORD cwcRead = 0;
    if (!ReadConsoleOutputCharacterW(hOut, wstr.data(), cwc, Pos, &cwcRead))
        return L"<read failed>";
    wstr.resize(cwcRead);
    return wstr;
}

// Runs under a display: Wine's headless console refuses GetConsoleScreenBufferInfo, so the text
// could not be read back without one.
TEST(StreamWin, ConsoleShowsEveryCharacterWhateverTheCodePage)
{
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    // Read access too, so the screen buffer can be read back.
    HANDLE hCon =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hCon) << GetLastError();
    FILE *pCon = _fdopen(_open_osfhandle((intptr_t)hCon, _O_TEXT), "w");
    ASSERT_NE(nullptr, pCon);
    CONSOLE_SCREEN_BUFFER_INFO Info;
    DWORD dwMode = 0;
    EXPECT_TRUE(GetConsoleMode(hCon, &dwMode)) << GetLastError();
    EXPECT_TRUE(_isatty(_fileno(pCon)));
    ASSERT_TRUE(GetConsoleScreenBufferInfo(hCon, &Info)) << GetLastError();
    ASSERT_TRUE(SetConsoleOutputCP(437)); // a code page without the euro sign or Zhe

    STREAMREC Rec;
    rtStreamInitRecord(&Rec, pCon);
    EXPECT_EQ(4, RTStreamPrintf(&Rec, "%s", g_szZhe));
    size_t cbWritten = 0;
    EXPECT_EQ(SUCCESS, RTStreamWrite(&Rec, " \xE2\x82\xAC", 4, &cbWritten, true));
    EXPECT_EQ(4u, cbWritten);
    EXPECT_EQ(L"x\x0416y \x20AC", readConsoleRow(hCon, Info.dwCursorPosition, 5));
    EXPECT_EQ(SUCCESS, Rec.iStickyStatus.load());
    rtStreamTermRecord(&Rec);
    fclose(pCon);
    FreeConsole();
}

} // namespace
