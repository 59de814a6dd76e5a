// The toolbar of a browser window: up to sixteen owner-drawn bitmap buttons in a panel that
// takes over the window's toolbar placeholder. Each button is one of the built-in commands
// or a user button that navigates to its url; its images come from the program's bitmap
// resources, from .bmp files, or from entries of the run file's own archive.
#pragma once

#include "BitmapButton.h"
#include "BrowserSettings.h"

#include <memory>
#include <string>

namespace browser {

constexpr int kButtonSlots = 16;
constexpr int kBuiltinButtons = 10;
constexpr UINT kFirstBuiltinCommand = 5001;  // + the built-in button's index
constexpr UINT kFirstUserCommand = 5020;     // + the slot
constexpr UINT kLastUserCommand = 5100;
enum BuiltinButton { kBack, kForward, kOpen, kSave, kHome, kRefresh, kStop, kSearch, kPrint, kMaker };

extern const char* const kBuiltinButtonNames[kBuiltinButtons];
// The built-in button of a name (compared without case); -1 for a user button.
int BuiltinButtonIndex(const std::string& name);

struct ButtonSlot {
    std::string name, url, bitmap, bitmapU, bitmapD, bitmapX;
};
// Slot n (0 to 14) of the settings; 15 is the maker button; in build mode 0 to 8 are the
// first nine built-in buttons. An empty name: no button.
ButtonSlot ReadButtonSlot(const CSettingsReader& settings, int n);

// Images from entries of the archive appended to programPath (0: none). An entry that cannot
// be extracted or read as a bitmap leaves its image unloaded; nothing escapes. The temporary
// file is always deleted. True when every wanted image was loaded.
bool LoadBitmapsFromArchive(CMyBitmapButton& button, const std::string& programPath, int normal, int pressed,
                            int disabled, int hover);
// Images from .bmp files: false when the normal image or any other one is missing.
bool LoadBitmapsFromFiles(CMyBitmapButton& button, const std::string& normal, const std::string& pressed,
                          const std::string& disabled, const std::string& hover);

class CStatusPanel : public CStatic {
public:
    ~CStatusPanel() override;

    // Makes the buttons of every slot; returns how many were made.
    int MakeButtons(const CSettingsReader& settings, const std::string& programPath);

    CMyBitmapButton* Button(int slot) const { return slot >= 0 && slot < kButtonSlots ? buttons_[slot].get() : nullptr; }
    const std::string& Url(int slot) const { return urls_[slot]; }
    // The panel's height: the tallest button's plus 4, 0 without buttons.
    int PanelHeight() const;
    void LayoutButtons();

    // Hover: the button under the cursor (a screen point) shows its hover image until the
    // cursor has left it, which timer 177 notices. True when the point lies on a button.
    bool TrackHover(POINT screen);
    int HoveredSlot() const { return hovered_; }
    static constexpr UINT kHoverTimer = 177;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool MakeButton(int slot, const ButtonSlot& spec, const std::string& programPath);
    int SlotAt(POINT screen) const;
    void SetHover(int slot, bool on);

    std::unique_ptr<CMyBitmapButton> buttons_[kButtonSlots];
    std::string urls_[kButtonSlots];
    int hovered_ = kButtonSlots;  // none
};

}  // namespace browser
