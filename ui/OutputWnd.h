// A scrolling, read-only text console: lines drawn from the bottom line upwards, coloured
// inline with colour codes, optionally word-wrapped, capped at kMaxLines lines.
//
// Colour code: the character 3, a foreground colour number of one or two digits, then
// optionally "," and a background number; it holds for the rest of its line.
#pragma once

#include "ScopedWin.h"
#include "Wnd.h"

#include <deque>
#include <string>
#include <vector>

// The face the programs' consoles use: "Lucida Console", or where it is not installed (wine
// has none unless the prefix maps it to another face) a fixed-pitch face that is.
const char* ConsoleFontFace();

class COutputWnd : public CWnd {
public:
    static constexpr int kMaxLines = 8192;
    static constexpr char kColorCode = 3;
    static constexpr char kWrapMark = 30;
    static constexpr int kPaletteSize = 16;

    COutputWnd();
    ~COutputWnd() override;

    // The child window "Outputwnd" in rect of parent.
    bool Create(HWND parent, const RECT& rect, UINT id = 2001, DWORD style = WS_CHILD | WS_VISIBLE | WS_HSCROLL,
                DWORD exStyle = WS_EX_CLIENTEDGE);

    void SetFont(const LOGFONTA& font);
    void SetBackgroundColor(COLORREF color);
    void SetWordWrap(bool wrap);

    // Appends the text as one or more lines, cut at the characters that fit a line (at the
    // last blank, which the cut takes, when a word would be broken); the view follows the end
    // when it was at the last line or showed none.
    void AddLine(const std::string& text);
    // Continues the last line; what no longer fits goes on in new lines.
    void AppendText(const std::string& text);
    void SetBottomLine(int line);
    // Removes every line and resets the scroll positions.
    void Clear();
    // Dispatches the thread's pending messages and repaints the console at once, so that
    // windows stay alive and show the text while long work runs between console calls.
    void KeepAlive();
    // While deferred, lines are stored and the view follows them, but the scroll bar and the
    // window are brought up to date only when deferring ends (each update costs more than a
    // line of text: a writer of many lines defers and ends it now and then).
    void DeferUpdates(bool defer);

    // Every line without its colour codes, each ended by CR LF: what WM_GETTEXT answers, so
    // that another process (a test, an accessibility tool) can read what the console shows.
    std::string Text() const;

    int GetLineCount() const { return static_cast<int>(lines_.size()); }
    const std::string& GetLine(int index) const { return lines_.at(index); }
    int GetBottomLine() const { return bottom_; }
    int GetWidestLine() const { return widest_; }
    int GetHorizontalOffset() const { return offset_; }
    int LinesPerPage() const;
    int CharsPerLine() const;
    int LineHeight() const { return lineHeight_; }

    static COLORREF PaletteColor(int index);
    // Where a line piece that starts at start and holds at most perLine characters ends: at
    // its last blank when the cut would break a word, where the line ends for a longer word.
    static size_t CutPosition(const std::string& text, size_t start, int perLine);
    // Where the next piece starts after a cut: past the blank the cut was made at.
    static size_t NextPieceStart(const std::string& text, size_t cut);

    // A run of text and the colours it is drawn in.
    struct Segment {
        std::string text;
        COLORREF text_color;
        COLORREF back_color;
    };
    std::vector<Segment> Segments(const std::string& line) const;
    // The same for a piece of a line drawn in the colours that text and back hold; they are
    // left at the colours the piece ends with, for the next piece of the same line.
    std::vector<Segment> Segments(const std::string& piece, COLORREF& text, COLORREF& back) const;
    // The display lines of a line broken at blanks to fit width pixels (colour codes kept in
    // the pieces); a piece without a blank to break at is not broken.
    std::vector<std::string> BreakLine(const std::string& line, HDC dc, int width) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc, const RECT& client);
    int DrawLine(HDC dc, const std::string& line, int y, const RECT& client, COLORREF& text, COLORREF& back);
    int TextWidth(HDC dc, const char* text, int length) const;
    void UpdateVerticalRange();
    void UpdateHorizontalRange();
    void OnVScroll(int code);
    void OnHScroll(int code);
    void AppendPieces(const std::string& text);

    std::deque<std::string> lines_;
    int bottom_ = -1;
    ScopedGdiObject<HFONT> font_;
    LOGFONTA logfont_{};
    int lineHeight_ = 16;
    int avgCharWidth_ = 7;
    bool fixedPitch_ = false;
    // What a character takes across: the cell of a fixed-pitch face, else the widest character.
    int cellWidth_ = 14;
    COLORREF background_;
    int defaultColor_ = 1;
    bool wordWrap_ = true;
    int offset_ = 0;
    int widest_ = 0;
    bool scrollBarDirty_ = false;
    bool deferred_ = false;
};
