// Bitmaps and palettes that own their GDI handles, and the control classes of the framework:
// static, button, bitmap button (owner-drawn from up to four images) and tab control.
#pragma once

#include "Wnd.h"

#include <string>

class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    HBITMAP GetSafeHandle() const { return bitmap_; }
    operator HBITMAP() const { return bitmap_; }  // NOLINT: used like the handle
    bool Attach(HBITMAP bitmap);
    HBITMAP Detach();
    void DeleteObject();
    // A bitmap resource of the program (numeric id or name) in whatever language is found.
    bool LoadBitmap(const char* resource);
    bool LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEA(id)); }
    bool GetBitmap(BITMAP* info) const;
    SIZE GetSize() const;

private:
    HBITMAP bitmap_ = nullptr;
};

class CPalette {
public:
    CPalette() = default;
    ~CPalette() { DeleteObject(); }
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;

    HPALETTE GetSafeHandle() const { return palette_; }
    operator HPALETTE() const { return palette_; }  // NOLINT
    bool CreatePalette(const LOGPALETTE* logical);
    int GetEntryCount() const;
    void DeleteObject();

private:
    HPALETTE palette_ = nullptr;
};

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
};

class CButton : public CWnd {};

// A push button drawn from bitmaps: the normal image, and optionally the selected (pressed),
// focused and disabled ones. The owner subclasses a button of its dialog with it; the button
// becomes owner-drawn and draws itself when its parent is asked to.
class CBitmapButton : public CButton {
public:
    bool AutoLoad(UINT id, HWND parent);  // subclasses the dialog's button and makes it owner-drawn
    bool LoadBitmaps(const char* normal, const char* selected = nullptr, const char* focus = nullptr,
                     const char* disabled = nullptr);
    bool LoadBitmaps(UINT normal, UINT selected = 0, UINT focus = 0, UINT disabled = 0);
    // Sizes the button to its normal image, keeping its position.
    void SizeToContent();

    CBitmap m_bitmap, m_bitmapSel, m_bitmapFocus, m_bitmapDisabled;

protected:
    virtual void DrawItem(const DRAWITEMSTRUCT* item);
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Copies the image over the whole item rectangle.
    static void DrawImage(const DRAWITEMSTRUCT* item, const CBitmap& image);
};

class CTabCtrl : public CWnd {
public:
    int InsertItem(int index, const std::string& text);
    int GetItemCount() const { return static_cast<int>(::SendMessageA(hwnd(), TCM_GETITEMCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(hwnd(), TCM_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, index)); }
    std::string GetItemText(int index, int maxChars = 127) const;
    // Owner drawing: makes the tabs owner-drawn, so that DrawItem paints them.
    void SetOwnerDraw();

protected:
    virtual void DrawItem(const DRAWITEMSTRUCT*) {}
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
