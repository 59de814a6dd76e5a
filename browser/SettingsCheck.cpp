/*
 * Reads the settings file whole into a zero-terminated buffer and hands its bytes to the settings
 * verifier, along with version numbers 1 and 4. Failing to open, size or read the file returns
 * false early, and each of those failures sets reason when one is given.
 */
#include "SettingsCheck.h"

#include "ScopedWin.h"
#include "SettingsText.h"

#include <vector>

namespace browser {

bool CheckSettingsFile(const std::string& path, uint32_t v1, uint32_t v4, std::string* reason) {
    ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        if (reason) *reason = "the settings file cannot be opened";
        return false;
    }
    DWORD high = 0;
    DWORD size = ::GetFileSize(file.get(), &high);
    // A nonzero high word means the file is 4 GiB or larger, which is refused along with any file
    // above the bound.
    if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxSettingsFileBytes) {
        if (reason) *reason = "the settings file is too large";
        return false;
    }
    // The extra zero byte ends the text, but the verifier is given the exact size. An empty file
    // skips ReadFile and still goes to the verifier.
    std::vector<char> data(size + 1, '\0');
    DWORD read = 0;
    if (size && (!::ReadFile(file.get(), data.data(), size, &read, nullptr) || read != size)) {
        if (reason) *reason = "the settings file cannot be read";
        return false;
    }
    formats::CheckVersion version;
    version.v1 = v1;
    version.v4 = v4;
    return formats::VerifySettingsText(data.data(), size, version, reason);
}

}  // namespace browser
