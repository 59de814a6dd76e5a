// Push buttons drawn from bitmaps in the UI language, with an alternate image an owner can
// switch to, and labels drawn in bold straight onto the etched background.
#pragma once

#include "Controls.h"

#include <string>

class CMyBitmapButton : public CBitmapButton {
public:
    // Releases every image, then loads the given ones (resource ids or names; the last three
    // optional) in the UI language. False at once when the normal image is missing; otherwise
    // true when every image asked for was loaded. The focus image is never loaded.
    bool LoadBitmaps(const char* normal, const char* selected = nullptr, const char* disabled = nullptr,
                     const char* alternate = nullptr);
    bool LoadBitmaps(UINT normal, UINT selected = 0, UINT disabled = 0, UINT alternate = 0);

    void SetAlternate(bool on);
    bool IsAlternate() const { return alternate_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }

    CBitmap m_bitmapAlternate;

    // The image an item in this state shows (null when none is loaded).
    HBITMAP ImageFor(UINT itemState) const;

protected:
    void DrawItem(const DRAWITEMSTRUCT* item) override;

private:
    bool alternate_ = false;
    std::string name_;
};

class CTransparentStatic : public CStatic {
public:
    // The DrawText flags that a static control's style asks for.
    static UINT TextFlags(DWORD style);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
};
