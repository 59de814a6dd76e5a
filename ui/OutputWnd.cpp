/*
 * Keeps console text as stored lines in a deque, with bottom_ as the index of the line drawn at
 * the bottom of the window (-1 when none). AddLine and AppendText cut text into lines of
 * CharsPerLine characters through CutPosition and NextPieceStart, then SetBottomLine updates the
 * scroll bar and invalidates unless updates are deferred. WM_PAINT draws into a memory bitmap
 * through Paint, which walks upwards from bottom_. Segments splits each line at its colour codes,
 * BreakLine wraps it to the window width, and DrawLine draws it shifted by offset_. The widths
 * found while drawing grow widest_, which sets the horizontal scroll range that OnHScroll moves
 * within.
 */
#include "OutputWnd.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Indexed by colour-code number 0 to 15. Index 1, RGB(0, 0, 0), is the default text colour and the
// fallback of PaletteColor.
const COLORREF kPalette[COutputWnd::kPaletteSize] = {
    RGB(255, 255, 255), RGB(0, 0, 0),     RGB(0, 0, 128),   RGB(0, 128, 0),   RGB(255, 0, 0),     RGB(128, 0, 0),
    RGB(128, 0, 128),   RGB(128, 128, 0), RGB(255, 255, 0), RGB(0, 255, 0),   RGB(0, 128, 128),   RGB(0, 255, 255),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(128, 128, 128), RGB(192, 192, 192)};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a colour number of one or two digits at pos; a non-digit reads as 0 and is consumed.
int ReadColorNumber(const std::string& s, size_t& pos) {
    if (pos >= s.size()) return 0;
    if (!IsDigit(s[pos])) {
        ++pos;
        return 0;
    }
    int n = s[pos++] - '0';
    // At most two digits are read, so a code followed by "123" sets colour 12 and shows "3" as
    // text.
    if (pos < s.size() && IsDigit(s[pos])) n = n * 10 + (s[pos++] - '0');
    return n;
}

// Skips the colour code that starts at pos (the code character); returns the position after
// it and, when asked, the colours it names (-1 when absent).
size_t SkipColorCode(const std::string& s, size_t pos, int* fore = nullptr, int* back = nullptr) {
    ++pos;
    if (fore) *fore = -1;
    if (back) *back = -1;
    if (pos >= s.size()) return pos;  // a code at the very end changes nothing
    // A code followed by "4,1hi" sets foreground 4 and background 1 and returns the position of
    // "h".
    int f = ReadColorNumber(s, pos);
    if (fore) *fore = f;
    if (pos < s.size() && s[pos] == ',') {
        ++pos;
        int b = ReadColorNumber(s, pos);
        if (back) *back = b;
    }
    return pos;
}

}  // namespace

size_t COutputWnd::CutPosition(const std::string& text, size_t start, int perLine) {
    // Positions count colour-code characters as well, so a line with codes shows fewer than
    // perLine visible characters.
    size_t cut = std::min(text.size(), start + perLine);
    // A colour code is never split between two lines: its digits would show as text.
    for (size_t pos = start; pos < cut;) {
        if (text[pos] != kColorCode) {
            ++pos;
            continue;
        }
        size_t end = SkipColorCode(text, pos);
        // A code that starts inside the line and runs past the limit moves whole to the next
        // piece. A code at the very start of the piece is kept whole instead, so that piece ends
        // past the limit.
        if (end > cut) return pos > start ? pos : end;
        pos = end;
    }
    // A cut at the end of the text or on a blank breaks no word.
    if (cut >= text.size() || text[cut] == ' ') return cut;
    // A row of progress dots (more than an ellipsis) is no word: it goes on in the next line.
    size_t dots = 0;
    while (dots < cut - start && text[cut - 1 - dots] == '.') ++dots;
    // Example: "Wait........" with perLine 8 has four dots before position 8 and a dot at it, so
    // the cut is at 8, giving "Wait...." and "....".
    if (dots > 3 && text[cut] == '.') return cut;
    // A word that fits a line is not broken: the piece ends at the last blank before it. Only
    // a word longer than a whole line is cut where the line ends.
    size_t blank = text.rfind(' ', cut - 1);
    // Example: "hello world", start 0, perLine 8: position 8 is "r", the last blank before it is
    // at 5, so the piece is "hello" and the next starts at 6.
    return blank != std::string::npos && blank > start ? blank : cut;
}

size_t COutputWnd::NextPieceStart(const std::string& text, size_t cut) {
    // Only one blank is skipped, so further blanks begin the next piece.
    return cut < text.size() && text[cut] == ' ' ? cut + 1 : cut;
}

// The colours start at the system window colour and the font at the default GUI font. Create
// measures that font again once the window exists.
COutputWnd::COutputWnd() : background_(::GetSysColor(COLOR_WINDOW)) {
    LOGFONTA lf{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    SetFont(lf);
}

COutputWnd::~COutputWnd() {
    if (hwnd()) DestroyFromDestructor();
}

COLORREF COutputWnd::PaletteColor(int index) {
    // Numbers outside 0 to 15 fall back to the default text colour.
    return index >= 0 && index < kPaletteSize ? kPalette[index] : kPalette[1];
}

bool COutputWnd::Create(HWND parent, const RECT& rect, UINT id, DWORD style, DWORD exStyle) {
    if (!CreateEx(exStyle, nullptr, "Outputwnd", style, rect, parent, id)) return false;
    SetFont(logfont_);  // measure on the window's own device context
    return true;
}

void COutputWnd::SetFont(const LOGFONTA& font) {
    HFONT made = ::CreateFontIndirectA(&font);
    // When the font cannot be made, the previous font and metrics stay in use.
    if (!made) return;
    font_.reset(made);
    logfont_ = font;
    ScopedGetDC dc(hwnd());
    ScopedSelectObject select(dc, made);
    TEXTMETRICA tm{};
    if (::GetTextMetricsA(dc, &tm)) {
        // Each metric is at least 1, so the divisions in LinesPerPage and CharsPerLine never
        // divide by zero. When GetTextMetricsA fails, the earlier metrics are kept.
        lineHeight_ = std::max<int>(1, tm.tmHeight);
        avgCharWidth_ = std::max<int>(1, tm.tmAveCharWidth);
        cellWidth_ = std::max<int>(1, tm.tmMaxCharWidth);
        fixedPitch_ = !(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // the flag is set for variable pitch
    }
    // Every character of a fixed-pitch face takes one cell. Its widest character says nothing
    // about the cell (a face that stands in for another may carry glyphs far wider than its
    // cells, and its average counts glyphs of no width), so the cell is measured.
    SIZE cell{};
    if (fixedPitch_ && ::GetTextExtentPoint32A(dc, "0", 1, &cell) && cell.cx > 0) cellWidth_ = cell.cx;
    // Line height and widths change with the font, so both scroll ranges are recomputed.
    if (hwnd()) {
        UpdateHorizontalRange();
        UpdateVerticalRange();
        Invalidate();
    }
}

void COutputWnd::SetBackgroundColor(COLORREF color) {
    background_ = color;
    if (hwnd()) Invalidate();
}

void COutputWnd::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    if (hwnd()) Invalidate();
}

int COutputWnd::LinesPerPage() const {
    RECT r = GetClientRect();
    // A partly visible line does not count: a 100-pixel client with 16-pixel lines gives 6.
    return (r.bottom - r.top) / lineHeight_;
}

int COutputWnd::CharsPerLine() const {
    // Room is kept for the vertical scroll bar, so that lines are cut alike before and after it
    // appears; once it shows, the client area is already without it.
    RECT r = GetClientRect();
    const bool bar = (::GetWindowLongA(hwnd(), GWL_STYLE) & WS_VSCROLL) != 0;
    int width = r.right - r.left - (bar ? 0 : ::GetSystemMetrics(SM_CXVSCROLL));
    // Example: a 500-pixel client without the bar, a 17-pixel bar and 8-pixel cells give (500 -
    // 17) / 8 = 60 characters.
    return width > 0 ? width / cellWidth_ : 0;
}

void COutputWnd::AppendPieces(const std::string& text) {
    int perLine = CharsPerLine();
    // When no character fits, the text is not stored at all.
    if (perLine <= 0) return;
    size_t pos = 0;
    // A do-while, so empty text still adds one empty line.
    do {
        size_t cut = CutPosition(text, pos, perLine);
        std::string piece = text.substr(pos, cut - pos);
        pos = NextPieceStart(text, cut);
        // Checked before each piece is pushed, so a view at the end keeps following every new
        // piece.
        bool followEnd = bottom_ < 0 || bottom_ == GetLineCount() - 1;
        lines_.push_back(std::move(piece));
        if (followEnd) bottom_ = GetLineCount() - 1;
        // Dropping the first line shifts every index down by one, so bottom_ moves with it and
        // still names the same line.
        if (GetLineCount() > kMaxLines) {
            lines_.pop_front();
            bottom_ = std::max(bottom_ - 1, 0);
        }
    } while (pos < text.size());
}

void COutputWnd::AddLine(const std::string& text) {
    AppendPieces(text);
    SetBottomLine(bottom_);
}

void COutputWnd::AppendText(const std::string& text) {
    // With no lines stored, the text starts a new line as AddLine does.
    if (lines_.empty()) return AddLine(text);
    // Taken before the last line grows, as AppendPieces does.
    bool followEnd = bottom_ < 0 || bottom_ == GetLineCount() - 1;
    std::string& last = lines_.back();
    last += text;
    int perLine = CharsPerLine();
    // Only the overflow moves on. The last line keeps what CutPosition leaves it, and the rest is
    // cut into new lines as AddLine does. When no character fits, the text stays on the last line
    // uncut.
    if (perLine > 0 && static_cast<int>(last.size()) > perLine) {
        size_t cut = CutPosition(last, 0, perLine);
        std::string rest = last.substr(NextPieceStart(last, cut));
        last.resize(cut);
        AppendPieces(rest);
    }
    if (followEnd) bottom_ = GetLineCount() - 1;
    SetBottomLine(bottom_);
}

std::string COutputWnd::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        for (size_t pos = 0; pos < line.size();) {
            if (line[pos] == kColorCode) {
                pos = SkipColorCode(line, pos);
                continue;
            }
            text += line[pos++];
        }
        text += "\r\n";
    }
    return text;
}

void COutputWnd::SetBottomLine(int line) {
    // Clamped to -1 through the last index, so an empty console gives -1 whatever is asked.
    bottom_ = std::max(-1, std::min(line, GetLineCount() - 1));
    // While deferred, or before the window exists, only the index is stored. DeferUpdates(false)
    // applies it later.
    if (!hwnd() || deferred_) return;
    UpdateVerticalRange();
    Invalidate(false);
}

void COutputWnd::Clear() {
    lines_.clear();
    bottom_ = -1;
    // Resetting widest_ and offset_ lets the horizontal bar shrink back, because Paint only ever
    // widens widest_.
    widest_ = 0;
    offset_ = 0;
    if (!hwnd()) return;
    UpdateVerticalRange();
    UpdateHorizontalRange();
    Invalidate(false);
}

void COutputWnd::DeferUpdates(bool defer) {
    // Repeated calls with the same value do nothing. Ending a deferral redraws once through
    // SetBottomLine.
    if (deferred_ == defer) return;
    deferred_ = defer;
    if (!defer) SetBottomLine(bottom_);
}

void COutputWnd::KeepAlive() {
    CWinApp::DrainMessages();
    if (hwnd()) ::UpdateWindow(hwnd());
}

void COutputWnd::UpdateVerticalRange() {
    if (!hwnd()) return;
    // Range and position in one call: the bar is redrawn once per change.
    int first = LinesPerPage() - 1, last = GetLineCount() - 1;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS;
    if (last > first) {  // otherwise everything fits and there is no bar
        si.nMin = first;
        si.nMax = last;
        si.nPos = std::max(bottom_, first);
    }
    // Drawing the bar costs more than a line of text: it is drawn with the next paint.
    ::SetScrollInfo(hwnd(), SB_VERT, &si, FALSE);
    // WM_PAINT sees this flag and sets the same range again with redrawing.
    scrollBarDirty_ = true;
}

void COutputWnd::UpdateHorizontalRange() {
    if (!hwnd()) return;
    RECT r = GetClientRect();
    int width = r.right - r.left;
    // Keeps offset_ between 0 and the part of the widest line that does not fit. Example: widest
    // 900, width 500 allows offsets up to 400.
    offset_ = std::max(0, std::min(offset_, widest_ - width));
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // With a page of the client width the thumb shows how much of the widest line is visible. When
    // everything fits, the range and page are 0.
    si.nMax = widest_ > width ? widest_ - 1 : 0;
    si.nPage = widest_ > width ? width : 0;
    si.nPos = offset_;
    ::SetScrollInfo(hwnd(), SB_HORZ, &si, TRUE);
}

std::vector<COutputWnd::Segment> COutputWnd::Segments(const std::string& line) const {
    // Every line starts in the default text colour on the window background.
    COLORREF text = PaletteColor(defaultColor_), back = background_;
    return Segments(line, text, back);
}

std::vector<COutputWnd::Segment> COutputWnd::Segments(const std::string& line, COLORREF& text, COLORREF& back) const {
    std::vector<Segment> out;
    size_t start = 0, pos = 0;
    while (pos <= line.size()) {
        if (pos == line.size() || line[pos] == kColorCode) {
            // Empty runs, such as two codes in a row, give no segment. Example: "ab", code 4, "cd"
            // gives "ab" in the default colours and "cd" in kPalette[4].
            if (pos > start) out.push_back(Segment{line.substr(start, pos - start), text, back});
            if (pos == line.size()) break;
            int fore = -1, bg = -1;
            pos = SkipColorCode(line, pos, &fore, &bg);
            // Numbers past the palette leave the colour as it was.
            if (fore >= 0 && fore < kPaletteSize) text = kPalette[fore];
            if (bg >= 0 && bg < kPaletteSize) back = kPalette[bg];
            start = pos;
        } else {
            ++pos;
        }
    }
    return out;
}

int COutputWnd::TextWidth(HDC dc, const char* text, int length) const {
    if (length <= 0) return 0;
    // Fixed-pitch text is measured as whole cells without asking the device context.
    if (fixedPitch_) return length * cellWidth_;
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text, length, &size);
    return size.cx;
}

std::vector<std::string> COutputWnd::BreakLine(const std::string& line, HDC dc, int width) const {
    // Works on a copy: the blanks chosen as breaks become kWrapMark and the copy is split at those
    // marks.
    std::string s = line;
    size_t pieceStart = 0, pos = 0;
    int measured = 0;
    while (pos < s.size()) {
        if (s[pos] == kColorCode) {
            // Colour codes take no width.
            pos = SkipColorCode(s, pos);
            continue;
        }
        // A word wider than the window stays whole; the piece ends at the blank after it.
        if (s[pos] == ' ' && measured >= width) {
            s[pos] = kWrapMark;
            pieceStart = ++pos;
            measured = 0;
            continue;
        }
        // Widths are added one character at a time. A piece breaks once it reaches the width, so a
        // piece exactly width pixels wide still breaks.
        measured += TextWidth(dc, &s[pos], 1);
        if (measured >= width) {
            size_t blank = pos > pieceStart ? s.rfind(' ', pos - 1) : std::string::npos;
            // Example with 10-pixel cells and width 50: "aaa bbb" reaches 50 at the first "b", the
            // blank at 3 becomes the mark, and measuring restarts at "b", giving "aaa" and "bbb".
            if (blank != std::string::npos && blank >= pieceStart) {
                s[blank] = kWrapMark;
                pieceStart = pos = blank + 1;
                measured = 0;
                continue;
            }
        }
        ++pos;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t mark; (mark = s.find(kWrapMark, start)) != std::string::npos; start = mark + 1)
        pieces.push_back(s.substr(start, mark - start));
    pieces.push_back(s.substr(start));
    return pieces;
}

int COutputWnd::DrawLine(HDC dc, const std::string& line, int y, const RECT& client, COLORREF& text,
                         COLORREF& back) {
    // Segments start offset_ pixels left of the client, so a horizontally scrolled line is cut off
    // on the left.
    int x = client.left - offset_;
    for (const Segment& segment : Segments(line, text, back)) {
        int w = TextWidth(dc, segment.text.data(), static_cast<int>(segment.text.size()));
        ::SetTextColor(dc, segment.text_color);
        ::SetBkColor(dc, segment.back_color);
        RECT cell{x, y, x + w, y + lineHeight_};
        ::ExtTextOutA(dc, x, y, ETO_OPAQUE, &cell, segment.text.data(), static_cast<UINT>(segment.text.size()),
                      nullptr);
        x += w;
    }
    // The rest of the row is filled with the background, clearing what the last frame left there.
    RECT rest{std::max<int>(x, client.left), y, client.right, y + lineHeight_};
    ::SetBkColor(dc, background_);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rest, nullptr, 0, nullptr);
    // Returns the line's full pixel width whatever the offset, for widest_.
    return x + offset_ - client.left;
}

void COutputWnd::Paint(HDC dc, const RECT& client) {
    ScopedSelectObject select(dc, font_.get());
    auto fill = [&](int top, int bottom) {
        if (bottom <= top) return;
        RECT r{client.left, top, client.right, bottom};
        ::SetBkColor(dc, background_);
        ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    };
    // With no line to show, the whole client is background.
    if (bottom_ < 0) return fill(client.top, client.bottom);

    int perPage = LinesPerPage();
    int y = client.bottom;
    // Fewer lines than fit: the first line starts at the top.
    if (bottom_ + 1 < perPage) {
        y -= (perPage - (bottom_ + 1)) * lineHeight_;
        fill(y, client.bottom);
    }
    bool widened = false;
    // Stops once a line reaches the top, so lines above the view are never drawn.
    for (int i = bottom_; i >= 0 && y > client.top; --i) {
        const std::string& line = lines_[i];
        // Every line starts in the default colours; its colour codes hold to its end, over
        // all the display lines it is broken into.
        COLORREF text = PaletteColor(defaultColor_), back = background_;
        if (wordWrap_) {
            // The pieces are drawn top down, so colours set in one piece carry into the next.
            std::vector<std::string> pieces = BreakLine(line, dc, client.right - client.left);
            int top = y - static_cast<int>(pieces.size()) * lineHeight_;
            for (size_t j = 0; j < pieces.size(); ++j)
                DrawLine(dc, pieces[j], top + static_cast<int>(j) * lineHeight_, client, text, back);
            y = top;
        } else {
            y -= lineHeight_;
            int width = DrawLine(dc, line, y, client, text, back);
            // widest_ only grows here, in unwrapped painting, so the horizontal range follows
            // lines as they are seen.
            if (width > widest_) {
                widest_ = width;
                widened = true;
            }
        }
    }
    fill(client.top, y);
    if (widened) UpdateHorizontalRange();
}

void COutputWnd::OnVScroll(int code) {
    int perPage = LinesPerPage(), last = GetLineCount() - 1;
    int line = bottom_;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
        // Line and page keys both move a single line. The bottom never goes above the first full
        // page.
        if (line - 1 >= perPage - 1) --line;
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        if (line + 1 <= last) ++line;
        break;
    case SB_THUMBTRACK:
    // The track position is already a bottom-line index, since UpdateVerticalRange sets the range
    // in those terms. SetBottomLine clamps it.
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(hwnd(), SB_VERT, &si);
        line = si.nTrackPos;
        break;
    }
    case SB_TOP:
        // The first full page, or the last line when fewer lines are stored than fit.
        line = std::min(perPage - 1, last);
        break;
    case SB_BOTTOM:
        line = last;
        break;
    default:
        return;
    }
    if (line != bottom_) SetBottomLine(line);
}

void COutputWnd::OnHScroll(int code) {
    RECT r = GetClientRect();
    int width = r.right - r.left;
    int offset = offset_;
    switch (code) {
    // Line steps use the font's average character width and page steps the client width.
    case SB_LINELEFT: offset -= avgCharWidth_; break;
    case SB_LINERIGHT: offset += avgCharWidth_; break;
    case SB_PAGELEFT: offset -= width; break;
    case SB_PAGERIGHT: offset += width; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(hwnd(), SB_HORZ, &si);
        offset = si.nTrackPos;
        break;
    }
    default: return;
    }
    offset = std::max(0, std::min(offset, widest_ - width));
    if (offset == offset_) return;
    offset_ = offset;
    ::SetScrollPos(hwnd(), SB_HORZ, offset_, TRUE);
    Invalidate(false);
}

LRESULT COutputWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        // Draws the vertical bar whose redraw UpdateVerticalRange put off, by setting its own
        // values again with redrawing.
        if (scrollBarDirty_) {
            scrollBarDirty_ = false;
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_RANGE | SIF_POS;
            ::GetScrollInfo(hwnd(), SB_VERT, &si);
            ::SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
        }
        ScopedPaint paint(hwnd());
        RECT client = GetClientRect();
        // Drawn off screen first, so that fast output does not flicker.
        ScopedCompatibleDC memory(paint.get());
        // Sized from right and bottom, as the client rectangle starts at 0, 0.
        ScopedGdiObject<HBITMAP> canvas(::CreateCompatibleBitmap(paint.get(), client.right, client.bottom));
        // When no off-screen canvas can be made, painting goes straight to the screen.
        if (!memory.get() || !canvas.get()) {
            Paint(paint.get(), client);
            return 0;
        }
        {
            ScopedSelectObject select(memory.get(), canvas.get());
            Paint(memory.get(), client);
            ::BitBlt(paint.get(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam), GetClientRect());
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the background itself, so erasing first would only add flicker.
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(Text().size());
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        std::string text = Text();
        // Copies at most wParam - 1 characters plus a terminator and returns the count without it.
        // A 5-byte buffer for "ab\r\n" gets all four characters.
        size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
        memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_SIZE:
        UpdateVerticalRange();
        UpdateHorizontalRange();
        Invalidate(false);
        return 0;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam));
        return 0;
    case WM_SETCURSOR:
        // Only over the client area; borders and scroll bars keep their own cursors.
        if (LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

namespace {

int CALLBACK FoundFont(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 stops the enumeration at the first match.
    return 0;
}

bool FontInstalled(const char* face) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // DEFAULT_CHARSET matches the face in any character set, and the name is cut to LF_FACESIZE.
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExA(dc, &lf, &FoundFont, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

const char* ConsoleFontFace() {
    // The first installed face in this order wins. When none is found, the first name is returned
    // anyway.
    for (const char* face : {"Lucida Console", "Courier New", "DejaVu Sans Mono"})
        if (FontInstalled(face)) return face;
    return "Lucida Console";
}
