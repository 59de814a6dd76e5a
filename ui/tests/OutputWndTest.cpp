#include "Dialog.h"
#include "OutputWnd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A console in a plain top-level window, in the face the programs' consoles use (a face that
// stands in for "Lucida Console" here: its widest character is wider than its cells).
class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RECT r{0, 0, 400, 300};
        ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_POPUP | WS_VISIBLE, r, nullptr, 0));
        ASSERT_TRUE(console.Create(frame.hwnd(), RECT{0, 0, 300, 200}));
        console.SetFont(Font());
        console.SetWordWrap(false);
    }
    static LOGFONTA Font() {
        LOGFONTA lf{};
        lf.lfHeight = -12;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lstrcpyA(lf.lfFaceName, ConsoleFontFace());
        return lf;
    }
    // The font's metrics and the width of a text in it, on the console's device context.
    void Measure(const std::string& text, TEXTMETRICA* tm, SIZE* size) {
        HDC dc = ::GetDC(console.hwnd());
        LOGFONTA lf = Font();
        HFONT font = ::CreateFontIndirectA(&lf);
        HGDIOBJ old = ::SelectObject(dc, font);
        ::GetTextMetricsA(dc, tm);
        ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), size);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        ::ReleaseDC(console.hwnd(), dc);
    }
    // Resizes the console so that exactly `chars` cells fit a line beside a vertical scroll bar.
    void FitChars(int chars, int lines = 10) {
        TEXTMETRICA tm{};
        SIZE cell{};
        Measure("0", &tm, &cell);
        RECT client{0, 0, chars * cell.cx + ::GetSystemMetrics(SM_CXVSCROLL), lines * tm.tmHeight};
        ::AdjustWindowRectEx(&client, WS_CHILD | WS_HSCROLL, FALSE, WS_EX_CLIENTEDGE);
        ::SetWindowPos(console.hwnd(), nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                       SWP_NOMOVE | SWP_NOZORDER);
        ASSERT_EQ(chars, console.CharsPerLine());
    }
    // Width in pixels of a text in the console's font.
    int TextWidthOf(const std::string& text) {
        TEXTMETRICA tm{};
        SIZE size{};
        Measure(text, &tm, &size);
        return size.cx;
    }
    CWnd frame;
    COutputWnd console;
};

TEST_F(ConsoleFixture, ColourCodesSetTheColoursForTheRestOfTheLine) {
    console.SetBackgroundColor(0xD8E9EC);
    auto segments = console.Segments("abc\x03" "4,0def");
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ("abc", segments[0].text);
    EXPECT_EQ(RGB(0, 0, 0), segments[0].text_color);
    EXPECT_EQ(0xD8E9ECu, segments[0].back_color);
    EXPECT_EQ("def", segments[1].text);
    EXPECT_EQ(RGB(255, 0, 0), segments[1].text_color);
    EXPECT_EQ(RGB(255, 255, 255), segments[1].back_color);

    struct Case {
        std::string line;
        std::string lastText;
        COLORREF text, back;
    } cases[] = {
        {"x\x03" "12y", "y", RGB(0, 0, 255), 0xD8E9EC},         // two digits
        {"x\x03" "123", "3", RGB(0, 0, 255), 0xD8E9EC},         // a third digit is text
        {"x\x03" "xy", "y", RGB(255, 255, 255), 0xD8E9EC},      // a non-digit reads as 0 and is consumed
        {"x\x03" "2,", "x", RGB(0, 0, 0), 0xD8E9EC},            // only the code after x
        {"x\x03" "99y", "y", RGB(0, 0, 0), 0xD8E9EC},           // past the palette: unchanged
        {"x\x03" "3,15y", "y", RGB(0, 128, 0), RGB(192, 192, 192)},
        {"x\x03", "x", RGB(0, 0, 0), 0xD8E9EC},                 // a code at the very end
    };
    for (const Case& c : cases) {
        auto s = console.Segments(c.line);
        ASSERT_FALSE(s.empty()) << c.line;
        EXPECT_EQ(c.lastText, s.back().text) << c.line;
        EXPECT_EQ(c.text, s.back().text_color) << c.line;
        EXPECT_EQ(c.back, s.back().back_color) << c.line;
    }
}

TEST_F(ConsoleFixture, LongLinesAreCutIntoLinesThatFit) {
    FitChars(100);
    console.AddLine(std::string(300, 'x'));
    EXPECT_EQ(3, console.GetLineCount());
    console.AddLine("");
    EXPECT_EQ(4, console.GetLineCount());
    EXPECT_EQ("", console.GetLine(3));
    console.AppendText(std::string(150, 'y'));
    ASSERT_EQ(5, console.GetLineCount());
    EXPECT_EQ(std::string(100, 'y'), console.GetLine(3));
    EXPECT_EQ(std::string(50, 'y'), console.GetLine(4));
    EXPECT_EQ(4, console.GetBottomLine());
}

// The lines of a build as a console shows them: a line fills the console's width, counted in
// the cells of its fixed-pitch face, and a word that fits a line is never broken; the blank
// the cut is made at goes with it. Only a word longer than a line is cut where the line ends.
TEST_F(ConsoleFixture, LinesFillTheWidthAndAWordThatFitsALineIsNeverBroken) {
    FitChars(24);
    console.AddLine("Copying files for the installation of Garden Shop");
    console.AddLine("Generating configuration file...");
    console.AddLine("Writing the run file...");
    console.AppendText(" done");
    console.AddLine("aaa " + std::string(30, 'x'));
    // Progress dots are no word: they fill the line and go on in the next.
    console.AddLine("Compressing files");
    for (int i = 0; i < 10; ++i) console.AppendText(".");
    console.AppendText(" done.");
    EXPECT_EQ("Copying files for the\r\ninstallation of Garden\r\nShop\r\n"
              "Generating configuration\r\nfile...\r\n"
              "Writing the run file...\r\ndone\r\n"
              "aaa\r\n" + std::string(24, 'x') + "\r\n" + std::string(6, 'x') + "\r\n"
              "Compressing files.......\r\n... done.\r\n",
              console.Text());
}

TEST_F(ConsoleFixture, WindowTextIsEveryLineWithoutColourCodes) {
    FitChars(20);
    console.AddLine("\x03" "4,1red" "\x03" "12 blue");
    console.AddLine("123456789abcdefghijklmnopq");
    const std::string expected = "red blue\r\n123456789abcdefghijk\r\nlmnopq\r\n";
    EXPECT_EQ(expected, console.Text());
    HWND h = console.hwnd();
    EXPECT_EQ(static_cast<LRESULT>(expected.size()), ::SendMessageA(h, WM_GETTEXTLENGTH, 0, 0));
    char buffer[64];
    EXPECT_EQ(static_cast<LRESULT>(expected.size()), ::SendMessageA(h, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)));
    EXPECT_EQ(expected, buffer);
    // A short buffer gets what fits and its end.
    char shortBuffer[6];
    EXPECT_EQ(5, ::SendMessageA(h, WM_GETTEXT, sizeof shortBuffer, reinterpret_cast<LPARAM>(shortBuffer)));
    EXPECT_STREQ("red b", shortBuffer);
    console.Clear();
    EXPECT_EQ(0, ::SendMessageA(h, WM_GETTEXTLENGTH, 0, 0));
}

TEST_F(ConsoleFixture, ColourCodesAreNotSplitBetweenLines) {
    FitChars(10);
    console.AddLine("123456789\x03" "12abcdef");
    ASSERT_EQ(2, console.GetLineCount());
    EXPECT_EQ("123456789", console.GetLine(0));
    EXPECT_EQ("\x03" "12abcdef", console.GetLine(1));
    EXPECT_EQ(RGB(0, 0, 255), console.Segments(console.GetLine(1))[0].text_color);
    EXPECT_EQ(6u, COutputWnd::CutPosition("\x03" "12,15abcdefghijk", 0, 3));  // a code longer than a line stays whole
}

TEST_F(ConsoleFixture, NarrowerThanOneCharacterStoresNothing) {
    ::SetWindowPos(console.hwnd(), nullptr, 0, 0, 10, 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(0, console.CharsPerLine());
    console.AddLine("text");
    EXPECT_EQ(0, console.GetLineCount());
    EXPECT_EQ(-1, console.GetBottomLine());
}

TEST_F(ConsoleFixture, KeepsAtMostTheLastLinesAndFollowsTheEnd) {
    FitChars(40);
    for (int i = 0; i < COutputWnd::kMaxLines + 1; ++i) console.AddLine("line " + std::to_string(i));
    EXPECT_EQ(COutputWnd::kMaxLines, console.GetLineCount());
    EXPECT_EQ("line 1", console.GetLine(0));
    EXPECT_EQ(COutputWnd::kMaxLines - 1, console.GetBottomLine());
    EXPECT_EQ(console.GetBottomLine(), ::GetScrollPos(console.hwnd(), SB_VERT));

    // Scrolled up, new lines no longer move the view.
    console.SetBottomLine(100);
    console.AddLine("more");
    EXPECT_EQ(99, console.GetBottomLine());  // line 0 went, so the view moved up with it
}

TEST_F(ConsoleFixture, DeferredUpdatesKeepTheLinesAndCatchUpWhenDeferringEnds) {
    FitChars(40);
    console.AddLine("first");
    console.DeferUpdates(true);
    for (int i = 0; i < 50; ++i) console.AddLine("line " + std::to_string(i));
    console.AppendText(" done");
    EXPECT_EQ(51, console.GetLineCount());
    EXPECT_EQ("line 49 done", console.GetLine(50));
    EXPECT_EQ(50, console.GetBottomLine());  // the view follows the end...
    EXPECT_EQ(0, ::GetScrollPos(console.hwnd(), SB_VERT));  // ...but the window waits
    console.DeferUpdates(false);
    EXPECT_EQ(50, ::GetScrollPos(console.hwnd(), SB_VERT));
}

TEST_F(ConsoleFixture, ScrollingMovesTheBottomLineWithinItsLimits) {
    FitChars(40, 10);
    for (int i = 0; i < 30; ++i) console.AddLine("line");
    auto scroll = [&](int code) { ::SendMessageA(console.hwnd(), WM_VSCROLL, code, 0); };
    scroll(SB_LINEDOWN);
    EXPECT_EQ(29, console.GetBottomLine());  // already at the last line
    scroll(SB_LINEUP);
    EXPECT_EQ(28, console.GetBottomLine());
    scroll(SB_TOP);
    EXPECT_EQ(9, console.GetBottomLine());  // lines per page - 1
    scroll(SB_PAGEUP);
    EXPECT_EQ(9, console.GetBottomLine());
    scroll(SB_BOTTOM);
    EXPECT_EQ(29, console.GetBottomLine());
    console.SetBottomLine(500);
    EXPECT_EQ(29, console.GetBottomLine());
    console.SetBottomLine(-7);
    EXPECT_EQ(-1, console.GetBottomLine());
    // With no bottom line, new text is shown: the view goes to the end again.
    console.AddLine("more");
    EXPECT_EQ(30, console.GetBottomLine());
    console.SetBottomLine(-1);
    console.AppendText(" and more");
    EXPECT_EQ(30, console.GetBottomLine());
}

TEST_F(ConsoleFixture, WordWrapBreaksAtBlanksOnly) {
    HDC dc = ::GetDC(console.hwnd());
    SIZE one{};
    ::GetTextExtentPoint32A(dc, "a", 1, &one);
    auto pieces = console.BreakLine("aaa bbb", dc, one.cx * 5);
    EXPECT_EQ((std::vector<std::string>{"aaa", "bbb"}), pieces);
    EXPECT_EQ(1u, console.BreakLine("abcdefgh", dc, one.cx * 5).size());
    EXPECT_EQ(1u, console.BreakLine("aaa bbb", dc, one.cx * 50).size());
    EXPECT_EQ(3u, console.BreakLine("a b c", dc, 1).size());  // a character wider than the window
    EXPECT_EQ((std::vector<std::string>{"\x03" "4aaa", "bbb"}), console.BreakLine("\x03" "4aaa bbb", dc, one.cx * 5));
    ::ReleaseDC(console.hwnd(), dc);
    EXPECT_EQ("aaa bbb", std::string("aaa bbb"));
}

TEST_F(ConsoleFixture, PaintsLinesFromTheBottomAndTracksTheWidestLine) {
    FitChars(60, 10);
    console.SetBackgroundColor(RGB(236, 233, 216));
    console.AddLine("short");
    console.AddLine("\x03" "4" + std::string(50, 'M'));
    ::UpdateWindow(console.hwnd());
    int widest = console.GetWidestLine();
    EXPECT_GT(widest, 40 * 5);

    // Render into a bitmap: the red line is the second from the top, the rest background.
    RECT r = console.GetClientRect();
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = ::SelectObject(mem, canvas);
    ::SendMessageA(console.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    int h = console.LineHeight();
    int redInSecond = 0, redElsewhere = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; x += 2)
            if (::GetPixel(mem, x, y) == RGB(255, 0, 0)) (y >= h && y < 2 * h ? redInSecond : redElsewhere)++;
    EXPECT_EQ(RGB(236, 233, 216), ::GetPixel(mem, r.right - 2, r.bottom - 2));
    ::SelectObject(mem, old);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    EXPECT_GT(redInSecond, 20);
    EXPECT_EQ(0, redElsewhere);

    console.AddLine("x");
    ::UpdateWindow(console.hwnd());
    EXPECT_EQ(widest, console.GetWidestLine());  // a narrower line leaves it
    console.Clear();
    EXPECT_EQ(0, console.GetWidestLine());
    EXPECT_EQ(0, console.GetLineCount());
    EXPECT_EQ(-1, console.GetBottomLine());
}

// Red pixels in each display row of the console's client area, counted from the bottom row
// up (lines are drawn from the bottom), rendered off screen.
std::vector<int> RedPixelsPerRowFromTheBottom(COutputWnd& console) {
    RECT r = console.GetClientRect();
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = ::SelectObject(mem, canvas);
    ::SendMessageA(console.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    int h = console.LineHeight();
    std::vector<int> rows(r.bottom / h);
    for (int y = r.bottom - static_cast<int>(rows.size()) * h; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            if (::GetPixel(mem, x, y) == RGB(255, 0, 0)) ++rows[(r.bottom - 1 - y) / h];
    ::SelectObject(mem, old);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return rows;
}

TEST_F(ConsoleFixture, ColoursHoldAcrossTheDisplayLinesOfAWrappedLine) {
    FitChars(40, 10);
    for (int i = 0; i < 12; ++i) console.AddLine("x");
    console.AddLine("\x03" "4MMMMMMMMMM MMMMMMMMMM");
    console.SetWordWrap(true);
    // The client area narrows to the width of 16 letters: the last line takes two display lines.
    RECT w = console.GetWindowRect(), c = console.GetClientRect();
    int narrower = c.right - TextWidthOf(std::string(16, 'M'));
    ::SetWindowPos(console.hwnd(), nullptr, 0, 0, w.right - w.left - narrower, w.bottom - w.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    std::vector<int> rows = RedPixelsPerRowFromTheBottom(console);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_GT(rows[1], 20);  // first piece
    EXPECT_GT(rows[0], 20);  // the colour goes on into the second piece
    EXPECT_EQ(0, rows[2]);
}

TEST_F(ConsoleFixture, LongWorkStaysResponsiveThroughKeepAlive) {
    FitChars(40);
    // An abort button of the owner, pressed while the work runs.
    HWND abortButton = ::CreateWindowExA(0, "BUTTON", "Abort", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 310, 0, 80, 24,
                                         frame.hwnd(), reinterpret_cast<HMENU>(77), nullptr, nullptr);
    bool aborted = false;
    frame.OnCommand(77, [&] { aborted = true; });
    int steps = 0;
    for (; steps < 1000 && !aborted; ++steps) {
        console.AddLine("working " + std::to_string(steps));
        if (steps == 5) ::PostMessageA(frame.hwnd(), WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), reinterpret_cast<LPARAM>(abortButton));
        console.KeepAlive();
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(6, steps);
    EXPECT_FALSE(::GetUpdateRect(console.hwnd(), nullptr, FALSE));  // painted at once
}

}  // namespace
