// Where every value that shapes the browser comes from: the settings text carried in the run
// file (read through the profile functions), the application's registry key
// HKLM "SOFTWARE\Dovrane\<Title>", and built-in defaults. In build mode there is no settings
// text: the server values, home folder and home page come from the registry.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace browser {

constexpr char kDefaultTitle[] = "Quillmarsh";
constexpr char kAppKeyRoot[] = "SOFTWARE\\Dovrane\\";
// The most default pages the build-mode registry list is read for: the count is stored in the
// registry, where anything can be written.
constexpr int kMaxDefaultPages = 100;
// The longest registry text read (the browser's own values are far shorter).
constexpr unsigned long kMaxValueBytes = 4096;
// The most address-history entries stored.
constexpr int kMaxHistory = 1000;

// The application key's values (REG_SZ), on the key of one Title.
class CAppKey {
public:
    explicit CAppKey(std::string title = kDefaultTitle);
    const std::string& Title() const { return title_; }
    std::string Path() const { return kAppKeyRoot + title_; }

    // A missing key or value gives the empty string; a value stored without its terminating
    // NUL is read whole.
    std::string Read(const char* name) const;
    // Stored with its terminating NUL.
    bool Write(const char* name, const std::string& text) const;
    bool Delete(const char* name) const;

private:
    std::string title_;
};

enum class AddressKind { FreeTyping = 0, PickList = 1, None = 2 };
enum class SizeUnit { Pixels = 0, DialogUnits = 1, Percent = 2 };

struct ServerValues {
    int timeout = 300;
    bool allowUI = true;
    bool cache = true;
    int cacheMaxFiles = 0;
    int cacheMaxKbytes = 0;
};

struct PredefinedUrl {
    std::string name, url;
};

struct WindowRect {
    bool stored = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Readers of the settings text (the profile file; empty path in build mode, when every read
// gives its default) and of the application key.
class CSettingsReader {
public:
    CSettingsReader(std::string profilePath, bool buildMode)
        : profile_(std::move(profilePath)), buildMode_(buildMode) {}

    bool BuildMode() const { return buildMode_; }
    // The application key: of the Title in run mode, of the default Title in build mode.
    CAppKey AppKey() const;

    std::string Title() const;
    bool Menu() const { return Bool("Settings", "Menu", 1); }
    AddressKind UrlType() const;
    int NewWindow() const;
    bool TitleBar() const { return Bool("Settings", "TitleBar", 1); }
    bool Minimize() const { return Bool("Settings", "Minimize", 1); }
    bool Maximize() const { return Bool("Settings", "Maximize", 1); }
    bool Status() const { return Bool("Settings", "Status", 1); }
    bool Resizable() const { return Bool("Settings", "Resizable", 1); }
    bool SaveSize() const { return Bool("Settings", "SaveSize", 1); }
    bool ExitConfirmation() const { return Bool("Settings", "ExitConfirmation", 0); }
    std::string ExitText() const;
    int FixedX() const { return Int("Settings", "FixedX", 640); }
    int FixedY() const { return Int("Settings", "FixedY", 480); }
    SizeUnit TypeX() const { return Unit("TypeX"); }
    SizeUnit TypeY() const { return Unit("TypeY"); }
    int AllowFullScreen() const { return Int("Settings", "AllowFullScreen", 1); }
    bool PageTitle() const { return Bool("Settings", "PageTitle", 1); }
    std::string Icon() const { return String("Settings", "Icon", ""); }
    int Offline() const;

    // Server values: [Server] in run mode, the application key in build mode.
    ServerValues Server() const;
    // Default pages; run mode also stores their count as "DefaultPagesMax", build mode stores
    // the six built-in ones when the key has none.
    std::vector<std::string> DefaultPages() const;
    // The home folder: "Homedir" of the key in build mode when set, otherwise the drive and
    // folder of the program file (with its trailing backslash). Empty means failure.
    std::string HomeFolder(const std::string& programPath) const;
    std::string HomePage() const;
    // Predefined url n (from 1); false when it does not exist.
    bool PredefinedUrlAt(int n, PredefinedUrl* out) const;

    WindowRect ReadWindowRect() const;
    void StoreWindowRect(const RECT& r) const;

    std::vector<std::string> LoadHistory() const;
    void SaveHistory(const std::vector<std::string>& history) const;
    void ClearHistory(std::vector<std::string>* history) const;

    // Plain profile reads, for the readers above and their callers.
    std::string String(const char* section, const char* key, const char* def, size_t maxChars = 1023) const;
    int Int(const char* section, const char* key, int def) const;
    bool Bool(const char* section, const char* key, int def) const { return Int(section, key, def) != 0; }

private:
    SizeUnit Unit(const char* key) const;

    std::string profile_;
    bool buildMode_;
};

// Moves or inserts url at the front of the history (equal entries compared with case).
void AddToHistory(std::vector<std::string>* history, const std::string& url);

}  // namespace browser
