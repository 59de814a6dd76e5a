/*
 * Builds and runs a toolbar panel of owner-drawn bitmap buttons. ReadButtonSlot turns each of the
 * 16 slots into a name, url and image specs, and MakeButtons hands each slot to MakeButton.
 * MakeButton loads images from .bmp files or from archive entries, falls back to resource images,
 * and creates the child window with its command id; LayoutButtons then places the buttons in a
 * row. The hovered slot is kept in hovered_: TrackHover sets it, and a 300 ms timer in WindowProc
 * clears it once the cursor has left. Button commands are passed on to the parent window.
 */
#include "ToolbarPanel.h"

#include "DebugLog.h"
#include "ZipContainer.h"
#include "ZipException.h"

#include <cstdlib>

namespace browser {

// The order follows the BuiltinButton enum, so one index is both the enum value and the offset
// from kFirstBuiltinCommand; the kMaker entry always goes to the last slot.
const char* const kBuiltinButtonNames[kBuiltinButtons] = {"BACK",    "FORWARD", "OPEN",   "SAVE",  "HOME",
                                                          "REFRESH", "STOP",    "SEARCH", "PRINT", "DOVRANE"};

// The comparison ignores case, so "back" and "Back" both give 0; any other name, including an
// empty one, gives -1.
int BuiltinButtonIndex(const std::string& name) {
    for (int k = 0; k < kBuiltinButtons; ++k)
        if (::lstrcmpiA(name.c_str(), kBuiltinButtonNames[k]) == 0) return k;
    return -1;
}

ButtonSlot ReadButtonSlot(const CSettingsReader& settings, int n) {
    ButtonSlot slot;
    // Slot 15 is always the maker button and reads no settings, even in build mode.
    if (n == kButtonSlots - 1) {
        slot.name = kBuiltinButtonNames[kMaker];
        return slot;
    }
    // Build mode reads no settings. Slots 0 to 8 get the first nine built-ins with no url and no
    // image specs, so they fall back to resource images. Slots 9 to 14 stay nameless and are
    // skipped.
    if (settings.BuildMode()) {
        if (n < kMaker) slot.name = kBuiltinButtonNames[n];
        return slot;
    }
    // Each key is the stem plus the decimal slot number; for example, slot 3 reads Button3, Url3,
    // Bitmap3, and so on.
    auto key = [n](const char* stem) { return std::string(stem) + std::to_string(n); };
    slot.name = settings.String("Buttons", key("Button").c_str(), "");
    if (slot.name.empty()) return slot;
    slot.url = settings.String("Buttons", key("Url").c_str(), "");
    slot.bitmap = settings.String("Buttons", key("Bitmap").c_str(), "");
    slot.bitmapU = settings.String("Buttons", key("BitmapU").c_str(), "");
    slot.bitmapD = settings.String("Buttons", key("BitmapD").c_str(), "");
    slot.bitmapX = settings.String("Buttons", key("BitmapX").c_str(), "");
    return slot;
}

namespace {

// The old image is deleted first, so a failed load leaves the image empty rather than stale.
bool LoadFromFile(CBitmap& bitmap, const std::string& path) {
    bitmap.DeleteObject();
    if (path.empty()) return false;
    HANDLE image = ::LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    return image && bitmap.Attach(static_cast<HBITMAP>(image));
}

// All five images are cleared, including the focus image, which neither loader fills.
void ClearImages(CMyBitmapButton& button) {
    button.m_bitmap.DeleteObject();
    button.m_bitmapSel.DeleteObject();
    button.m_bitmapFocus.DeleteObject();
    button.m_bitmapDisabled.DeleteObject();
    button.m_bitmapAlternate.DeleteObject();
}

}  // namespace

bool LoadBitmapsFromArchive(CMyBitmapButton& button, const std::string& programPath, int normal, int pressed,
                            int disabled, int hover) {
    ClearImages(button);
    char folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    // GetTempFileNameA with a zero unique number creates the file. That one name is the extraction
    // target for every wanted entry, and each entry is loaded before the next one overwrites it.
    if (!::GetTempPathA(MAX_PATH, folder) || !::GetTempFileNameA(folder, "bmp", 0, file)) return false;
    std::string temp = file;
    // ExtractEntry takes the folder and the bare file name separately.
    std::string dir = temp.substr(0, temp.find_last_of('\\'));
    std::string name = temp.substr(temp.find_last_of('\\') + 1);
    CZipContainer zip;
    bool all = false;
    try {
        zip.Open(programPath, CZipContainer::zipOpenReadOnly);
        // The normal entry must lie above 0 and below the entry count; otherwise nothing is
        // extracted and the result stays false.
        if (normal > 0 && normal < zip.GetCount()) {
            all = true;
            struct Want {
                int entry;
                CBitmap* image;
            } wants[] = {{normal, &button.m_bitmap},
                         {pressed, &button.m_bitmapSel},
                         {disabled, &button.m_bitmapDisabled},
                         {hover, &button.m_bitmapAlternate}};
            for (const Want& want : wants) {
                // An entry of 0 or below is not wanted, so it is skipped without clearing all.
                if (want.entry <= 0) continue;
                bool loaded = false;
                try {
                    // These steps short-circuit: the index is checked, then the entry is
                    // extracted, then the bitmap is loaded. Any failing step leaves loaded false.
                    loaded = zip.IsValidIndex(want.entry) &&
                             zip.ExtractEntry(static_cast<WORD>(want.entry), dir, false, name.c_str(), 65536) &&
                             LoadFromFile(*want.image, temp);
                } catch (CException* e) {
                    e->Delete();
                    // The half-read entry is closed so that the loop can go on to the next image
                    // in the same archive.
                    if (zip.GetEntryState() != 0) zip.CloseFile(nullptr, true);
                } catch (...) {
                    if (zip.GetEntryState() != 0) zip.CloseFile(nullptr, true);
                }
                if (!loaded) all = false;
            }
        }
    } catch (CException* e) {
        e->Delete();
        all = false;
    } catch (...) {
        all = false;
    }
    // The archive is closed and the temporary file deleted on every path, including when Open
    // threw.
    if (!zip.IsClosed()) zip.Close(CZipContainer::closeAfterException);
    ::DeleteFileA(temp.c_str());
    return all;
}

// A missing normal or hover image returns false at once. A missing pressed or disabled image only
// clears all, and the remaining images are still loaded.
bool LoadBitmapsFromFiles(CMyBitmapButton& button, const std::string& normal, const std::string& pressed,
                          const std::string& disabled, const std::string& hover) {
    ClearImages(button);
    if (!LoadFromFile(button.m_bitmap, normal)) return false;
    bool all = LoadFromFile(button.m_bitmapSel, pressed);
    if (!LoadFromFile(button.m_bitmapDisabled, disabled)) all = false;
    if (!LoadFromFile(button.m_bitmapAlternate, hover)) return false;
    return all;
}

CStatusPanel::~CStatusPanel() {
    // The timer exists only while a slot is hovered. Button windows are destroyed before their
    // unique_ptrs release the objects.
    if (hovered_ < kButtonSlots && hwnd()) ::KillTimer(hwnd(), kHoverTimer);
    for (auto& button : buttons_)
        if (button && button->hwnd()) button->DestroyWindow();
}

// A throwing MakeButton is logged and its slot reset, and the loop goes on. A false return leaves
// the slot empty. Layout runs once, after all slots.
int CStatusPanel::MakeButtons(const CSettingsReader& settings, const std::string& programPath) {
    int made = 0;
    for (int n = 0; n < kButtonSlots; ++n) {
        ButtonSlot spec = ReadButtonSlot(settings, n);
        if (spec.name.empty()) continue;
        try {
            if (MakeButton(n, spec, programPath)) ++made;
        } catch (...) {
            MyFile("Button %d could not be made.\r\n", n);
            buttons_[n].reset();
        }
    }
    LayoutButtons();
    return made;
}

bool CStatusPanel::MakeButton(int slot, const ButtonSlot& spec, const std::string& programPath) {
    int k = BuiltinButtonIndex(spec.name);
    auto button = std::make_unique<CMyBitmapButton>();
    button->SetName(spec.name);
    // The url is stored even when no button is made for the slot.
    urls_[slot] = spec.url;
    bool allEmpty = spec.bitmap.empty() && spec.bitmapU.empty() && spec.bitmapD.empty() && spec.bitmapX.empty();
    // A built-in button given other images but no normal one is left out.
    if (k >= 0 && spec.bitmap.empty() && !allEmpty) return false;
    bool loaded = false;
    if (!spec.bitmap.empty()) {
        // A missing pressed, disabled or hover spec reuses the normal spec.
        std::string pressed = spec.bitmapD.empty() ? spec.bitmap : spec.bitmapD;
        std::string disabled = spec.bitmapX.empty() ? spec.bitmap : spec.bitmapX;
        std::string hover = spec.bitmapU.empty() ? spec.bitmap : spec.bitmapU;
        // A normal spec whose leading integer is below 1 is a file path. For example, "C:\b.bmp"
        // gives 0 and loads from files, while "3" loads archive entry 3.
        if (std::atoi(spec.bitmap.c_str()) < 1) {
            loaded = LoadBitmapsFromFiles(*button, spec.bitmap, pressed, disabled, hover);
        } else {
            loaded = LoadBitmapsFromArchive(*button, programPath, std::atoi(spec.bitmap.c_str()),
                                            std::atoi(pressed.c_str()), std::atoi(disabled.c_str()),
                                            std::atoi(hover.c_str()));
        }
    }
    // Images that could not all be loaded give way to the resource images of the button, so
    // that no button shows blank or half drawn.
    if (!loaded) {
        if (k >= 0) {
            std::string name = kBuiltinButtonNames[k];
            // Resource names are the built-in name plus F, D, X and U; for example, HOME gives
            // HOMEF, HOMED, HOMEX and HOMEU.
            button->LoadBitmaps((name + "F").c_str(), (name + "D").c_str(), (name + "X").c_str(), (name + "U").c_str());
        } else {
            button->LoadBitmaps("USERF", "USERD", "USERF", "USERU");
        }
    }
    SIZE size = button->m_bitmap.GetSize();
    // For example, HOME (index 4) gets 5005, the maker (index 9) gets 5010, and a user button in
    // slot 12 gets 5032.
    UINT id = k >= 0 ? kFirstBuiltinCommand + k : kFirstUserCommand + slot;
    if (!button->CreateEx(0, "BUTTON", spec.name.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                          RECT{0, 0, size.cx, size.cy}, hwnd(), id))
        return false;
    buttons_[slot] = std::move(button);
    return true;
}

int CStatusPanel::PanelHeight() const {
    int tallest = -1;
    for (const auto& button : buttons_)
        if (button && button->hwnd()) tallest = std::max<int>(tallest, button->m_bitmap.GetSize().cy);
    // For example, buttons 24 and 30 tall give 34.
    return tallest < 0 ? 0 : tallest + 4;
}

void CStatusPanel::LayoutButtons() {
    if (!hwnd()) return;
    RECT client = GetClientRect();
    int x = 0;
    for (const auto& button : buttons_) {
        if (!button || !button->hwnd()) continue;
        SIZE size = button->m_bitmap.GetSize();
        // Each button is cut to end 4 px before the right edge, and x still advances by the full
        // bitmap width. In a client 100 wide with 40-wide buttons, the buttons sit at x 0, 42 and
        // 84, with widths 40, 40 and 12.
        int width = std::max<int>(0, std::min<int>(size.cx, client.right - x - 4));
        ::SetWindowPos(button->hwnd(), nullptr, x, (client.bottom - size.cy) / 2, width, size.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        x += size.cx + 2;
    }
}

int CStatusPanel::SlotAt(POINT screen) const {
    for (int slot = 0; slot < kButtonSlots; ++slot) {
        const auto& button = buttons_[slot];
        if (!button || !button->hwnd() || !::IsWindowVisible(button->hwnd())) continue;
        RECT r = button->GetWindowRect();
        if (::PtInRect(&r, screen)) return slot;
    }
    // kButtonSlots means no button. The points are in screen coordinates because GetWindowRect is.
    return kButtonSlots;
}

void CStatusPanel::SetHover(int slot, bool on) {
    // This lets callers pass "none" (kButtonSlots) or an empty slot without checking first.
    if (slot >= kButtonSlots || !buttons_[slot]) return;
    buttons_[slot]->SetAlternate(on);
    buttons_[slot]->Invalidate(false);
}

bool CStatusPanel::TrackHover(POINT screen) {
    int slot = SlotAt(screen);
    if (slot != hovered_) {
        SetHover(hovered_, false);
        hovered_ = slot;
        SetHover(hovered_, true);
        // Setting the same timer id again restarts the 300 ms period.
        if (hovered_ < kButtonSlots) ::SetTimer(hwnd(), kHoverTimer, 300, nullptr);
        else ::KillTimer(hwnd(), kHoverTimer);
    }
    return slot < kButtonSlots;
}

LRESULT CStatusPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam != kHoverTimer) break;
        {
            POINT at{};
            ::GetCursorPos(&at);
            // The cursor is polled because it can leave the panel without another TrackHover call;
            // the hover image stays while the cursor is on the same button.
            if (hovered_ < kButtonSlots && SlotAt(at) == hovered_) return 0;
            SetHover(hovered_, false);
            hovered_ = kButtonSlots;
            ::KillTimer(hwnd(), kHoverTimer);
        }
        return 0;
    case WM_SIZE:
        LayoutButtons();
        // After relayout the base class still processes WM_SIZE.
        break;
    case WM_ERASEBKGND: {
        RECT r = GetClientRect();
        HBRUSH brush = ::CreateSolidBrush(RGB(0xEC, 0xE9, 0xD8));
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        ::DeleteObject(brush);
        // Returning 1 reports the background as erased. The brush is deleted right after use.
        return 1;
    }
    case WM_COMMAND:
        // The buttons' commands are the window's.
        return ::SendMessageA(::GetParent(hwnd()), WM_COMMAND, wParam, lParam);
    default:
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

}  // namespace browser
