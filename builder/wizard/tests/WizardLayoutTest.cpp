// Every text of every wizard page shows whole, in both languages and at both resolutions. Each
// page's template is made into a window with the font that the dialog manager takes at the
// resolution under test (the tests run at 96 dpi; 8 points at 120 dpi are 10 points at 96, the
// same font of 13 pixels, so the same dialog units), and each label, check box, radio button,
// group box and push button is measured against its own box, the page and its neighbours.
#include "ScopedWin.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct PageTemplates {
    const char* name;
    UINT large, small;
};
const PageTemplates kPages[] = {
    {"Projects", IDD_PROJECTS_LARGE, IDD_PROJECTS_SMALL},
    {"Application", IDD_APPLICATION_LARGE, IDD_APPLICATION_SMALL},
    {"Server", IDD_SERVER_LARGE, IDD_SERVER_SMALL},
    {"Buttons", IDD_BUTTONS_LARGE, IDD_BUTTONS_SMALL},
    {"Urls", IDD_URLS_LARGE, IDD_URLS_SMALL},
    {"Installations", IDD_INSTALLATIONS_LARGE, IDD_INSTALLATIONS_SMALL},
    {"ODBC", IDD_ODBC_LARGE, IDD_ODBC_SMALL},
    {"Files", IDD_FILES_LARGE, IDD_FILES_SMALL},
    {"Setup", IDD_SETUP_LARGE, IDD_SETUP_SMALL},
    {"Build", IDD_BUILD_LARGE, IDD_BUILD_SMALL},
};

// A name or an ordinal of a dialog template: none (0), 0xFFFF and a number, or a string.
const WORD* SkipNameOrOrdinal(const WORD* p) {
    if (*p == 0) return p + 1;
    if (*p == 0xFFFF) return p + 2;
    while (*p) ++p;
    return p + 1;
}

// A page's template in a language, its font's point size scaled from `dpi` to 96 dpi.
std::vector<BYTE> TemplateAt(UINT id, LANGID language, int dpi) {
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC res = ::FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(id), language);
    if (!res) return {};
    const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
    std::vector<BYTE> bytes(data, data + ::SizeofResource(module, res));
    // DLGTEMPLATEEX: 26 bytes of fixed fields, then menu, class and title, then the point size.
    const WORD* p = reinterpret_cast<const WORD*>(bytes.data() + 26);
    p = SkipNameOrOrdinal(SkipNameOrOrdinal(SkipNameOrOrdinal(p)));
    WORD* points = const_cast<WORD*>(p);
    *points = static_cast<WORD>(::MulDiv(*points, dpi, 96));
    return bytes;
}

INT_PTR CALLBACK PassiveProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

enum class Kind { kLabel, kCheck, kGroup, kPush, kOther };

Kind KindOf(HWND control) {
    wchar_t cls[32] = {};
    ::GetClassNameW(control, cls, 32);
    LONG style = ::GetWindowLongW(control, GWL_STYLE);
    if (::lstrcmpiW(cls, L"Static") == 0) {
        LONG type = style & SS_TYPEMASK;
        bool text = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP;
        return text ? Kind::kLabel : Kind::kOther;
    }
    if (::lstrcmpiW(cls, L"Button") != 0) return Kind::kOther;
    switch (style & BS_TYPEMASK) {
    case BS_GROUPBOX: return Kind::kGroup;
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
    case BS_3STATE: case BS_AUTO3STATE: return Kind::kCheck;
    case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON: return Kind::kPush;
    default: return Kind::kOther;  // owner-drawn: the bitmap buttons
    }
}

std::string Utf8(const std::wstring& text) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// What is wrong with the texts of one page, a line each; empty when every text shows whole.
std::vector<std::string> CutTexts(const PageTemplates& page, LANGID language, int dpi) {
    std::vector<std::string> faults;
    std::string where = std::string(page.name) + (language == kLangPolish ? " pl " : " en ") + std::to_string(dpi) + ": ";
    std::vector<BYTE> bytes = TemplateAt(dpi >= 120 ? page.large : page.small, language, dpi);
    if (bytes.empty()) return {where + "no template"};

    HWND parent = ::CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 1200, 900, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                               parent, &PassiveProc, 0);
    if (!dialog) {
        ::DestroyWindow(parent);
        return {where + "the template makes no window"};
    }
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    RECT pageRect;
    ::GetClientRect(dialog, &pageRect);

    struct Box {
        HWND hwnd;
        Kind kind;
        RECT rect;
        bool visible;
        std::wstring text;
    };
    std::vector<Box> boxes;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        Box box{c, KindOf(c), {}, (::GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0, {}};
        ::GetWindowRect(c, &box.rect);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box.rect), 2);
        wchar_t text[512] = {};
        ::GetWindowTextW(c, text, 512);
        box.text = text;
        boxes.push_back(box);
    }

    ScopedGetDC dc(dialog);
    ScopedSelectObject selected(dc, font);
    int zero = 0;
    ::GetCharWidth32W(dc, L'0', L'0', &zero);
    auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
    for (const Box& box : boxes) {
        if (box.kind == Kind::kOther || box.text.empty()) continue;
        std::ostringstream fault;
        fault << where << "\"" << Utf8(box.text) << "\" (" << ::GetDlgCtrlID(box.hwnd) << ") ";
        int width = box.rect.right - box.rect.left, height = box.rect.bottom - box.rect.top;
        RECT need{0, 0, width, 0};
        LONG style = ::GetWindowLongW(box.hwnd, GWL_STYLE);
        if (box.kind == Kind::kLabel) {
            // As a label draws itself: broken between words, as many lines as its box holds.
            UINT format = DT_CALCRECT | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
            if ((style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
            ::DrawTextW(dc, box.text.c_str(), -1, &need, format);
        } else {
            // One line: beside the check mark (its box and half a digit's gap), in the group
            // box's frame (from its indent to a gap before the frame's far side), or inside the
            // push button's edges.
            ::DrawTextW(dc, box.text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
            int room = box.kind == Kind::kCheck ? scaled(12) + 1 + zero / 2
                     : box.kind == Kind::kGroup ? scaled(8) + scaled(2)
                                                : 2 * scaled(3);
            need.right += room;
        }
        if (need.right > width || need.bottom > height) {
            SIZE line{};
            ::GetTextExtentPoint32W(dc, box.text.c_str(), static_cast<int>(box.text.size()), &line);
            fault << "needs " << need.right << " x " << need.bottom << " (" << line.cx << " on one line), has "
                  << width << " x " << height;
            faults.push_back(fault.str());
            continue;
        }
        RECT inside;
        if (!::IntersectRect(&inside, &box.rect, &pageRect) || !::EqualRect(&inside, &box.rect)) {
            fault << "reaches beyond the page";
            faults.push_back(fault.str());
            continue;
        }
        // A text that another control covers does not show whole either; group boxes hold
        // others, and hidden controls stand in for one another.
        if (!box.visible || box.kind == Kind::kGroup) continue;
        for (const Box& other : boxes) {
            if (other.hwnd == box.hwnd || !other.visible || other.kind == Kind::kGroup) continue;
            if (::IntersectRect(&inside, &box.rect, &other.rect)) {
                fault << "overlaps control " << ::GetDlgCtrlID(other.hwnd);
                faults.push_back(fault.str());
                break;
            }
        }
    }
    ::DestroyWindow(dialog);
    ::DestroyWindow(parent);
    return faults;
}

TEST(PageLayout, EveryTextShowsWholeInBothLanguagesAtBothResolutions) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    std::vector<std::string> faults;
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        for (int dpi : {96, 120}) {
            for (const PageTemplates& page : kPages) {
                std::vector<std::string> cut = CutTexts(page, language, dpi);
                faults.insert(faults.end(), cut.begin(), cut.end());
            }
        }
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
