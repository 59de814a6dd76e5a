// The archive a browser reads from its own file: entry 0 the settings text, entry 1 the CRC
// list, then the toolbar bitmaps under the numbers the settings text gave them (2, 3, ...).
// A run file carries it behind the browser program with the settings entry named "ini.ini";
// a setup package carries it as its entry ".rti", the settings entry named after the
// application, and Setup appends it to the installed browser.
#pragma once

#include "ZipContainer.h"

#include <functional>
#include <string>
#include <vector>

namespace formats {

extern const char kRunFileSettingsEntry[];  // "ini.ini"
extern const char kCrcListEntry[];          // "crc"
extern const char kRuntimeArchiveEntry[];   // ".rti"

// The settings entry's name in the run-time archive: the application name and ".ini".
std::string RuntimeSettingsEntry(const std::string& applicationName);

// Adds the entries in the browser's order to an archive open for writing: settingsText under
// settingsEntry, crcList as "crc", then each bitmap file under its bare name, in the given
// order (the settings text's bitmapFiles). Default compression, smart mode 7, 64 KB buffer.
// `adding`, when given, is told each bitmap before it is packed. A bitmap that cannot be
// packed fails the whole (false, naming it): every later bitmap would take the wrong number.
// Archive failures other than refusals arrive as the archive layer throws them.
bool AddSettingsEntries(CZipContainer& zip, const std::string& settingsEntry, const std::string& settingsText,
                        const std::string& crcList, const std::vector<std::string>& bitmapFiles, std::string* why,
                        const std::function<void(const std::string& bitmap)>& adding = nullptr);

// The run-time archive ".rti", whole, in *bytes. False with the reason on any failure.
bool BuildRuntimeArchive(const std::string& applicationName, const std::string& settingsText,
                         const std::string& crcList, const std::vector<std::string>& bitmapFiles, std::string* bytes,
                         std::string* why, const std::function<void(const std::string& bitmap)>& adding = nullptr);

}  // namespace formats
