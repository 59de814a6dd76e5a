/*
 * Packs the run-time settings into a zip archive: the settings text, the CRC list under "crc", and
 * each bitmap under its bare file name. AddSettingsEntries fills a container that is already open.
 * BuildRuntimeArchive opens one in memory, fills it the same way and returns the finished bytes.
 */
#include "SettingsArchive.h"

namespace formats {

const char kRunFileSettingsEntry[] = "ini.ini";
const char kCrcListEntry[] = "crc";
const char kRuntimeArchiveEntry[] = ".rti";

std::string RuntimeSettingsEntry(const std::string& applicationName) { return applicationName + ".ini"; }

namespace {

bool AddText(CZipContainer& zip, const std::string& name, const std::string& text, std::string* why) {
    CZipMemoryFile file;
    // An empty text writes nothing yet still becomes an entry of zero length; the rewind lets the
    // container read the text from its first byte.
    if (!text.empty()) file.Write(text.data(), static_cast<UINT>(text.size()));
    file.SeekToBegin();
    if (zip.AddEntryFromFile(file, name)) return true;
    if (why) *why = "cannot add " + name + " to the archive";
    return false;
}

std::string BareName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool AddSettingsEntries(CZipContainer& zip, const std::string& settingsEntry, const std::string& settingsText,
                        const std::string& crcList, const std::vector<std::string>& bitmapFiles, std::string* why,
                        const std::function<void(const std::string& bitmap)>& adding) {
    if (!AddText(zip, settingsEntry, settingsText, why) || !AddText(zip, kCrcListEntry, crcList, why)) return false;
    for (const std::string& bitmap : bitmapFiles) {
        // The callback hears of each bitmap before it is tried, the failing one included.
        if (adding) adding(bitmap);
        DWORD attributes = ::GetFileAttributesA(bitmap.c_str());
        // A missing path or a folder is refused before the container is asked; the first failure
        // stops the loop, and entries already added stay in the container.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !zip.AddEntry(bitmap, BareName(bitmap))) {
            if (why) *why = "cannot add the bitmap " + bitmap + " to the archive";
            return false;
        }
    }
    return true;
}

bool BuildRuntimeArchive(const std::string& applicationName, const std::string& settingsText,
                         const std::string& crcList, const std::vector<std::string>& bitmapFiles, std::string* bytes,
                         std::string* why, const std::function<void(const std::string& bitmap)>& adding) {
    CZipMemoryFile memory;
    CZipContainer zip;
    try {
        zip.OpenOnFile(memory, CZipContainer::zipCreate);
        if (!AddSettingsEntries(zip, RuntimeSettingsEntry(applicationName), settingsText, crcList, bitmapFiles, why,
                                adding)) {
            zip.Close(CZipContainer::closeAfterException);
            return false;
        }
        zip.Close();
    } catch (CException* e) {
        if (why) *why = "the run-time archive: " + e->GetErrorText();
        e->Delete();
        zip.Close(CZipContainer::closeAfterException);
        return false;
    }
    // *bytes is set only here, after Close has finished the archive in memory; on either failure
    // path it stays as it was.
    bytes->assign(reinterpret_cast<const char*>(memory.Data()), memory.GetLength());
    return true;
}

}  // namespace formats
