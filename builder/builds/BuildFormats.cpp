#include "BuildFormats.h"

#include "AspScramble.h"
#include "BuildSupport.h"
#include "CrcList.h"
#include "FileVersion.h"
#include "ProjectModel.h"
#include "SettingsText.h"

#include <algorithm>

bool MakeSettingsText(const formats::ProjectModel& project, BuildSettings& settings, std::string& reason) {
    DWORD version[4] = {0, 0, 0, 0};
    if (!ReadOwnFileVersion(version)) {
        reason = "the program carries no version";
        return false;
    }
    formats::CheckVersion check;
    check.v1 = version[0];
    check.v4 = version[3];
    formats::SettingsTextResult result = formats::BuildSettingsText(project.settings, check);
    if (!result.ok) {
        reason = result.error;
        return false;
    }
    settings.text = result.text;
    settings.bitmaps = result.bitmapFiles;
    return true;
}

bool MakeCrcList(const formats::ProjectModel& project, const std::vector<std::string>& leftOut, BuildLog& log,
                 std::string& text, std::string& unreadable, std::string& reason) {
    formats::CrcListResult result =
        formats::BuildCrcList(project.files, project.encryptAsp, [&log](size_t) { log.Append("."); });
    if (!result.ok) {
        unreadable = result.path;
        reason = result.error;
        return false;
    }
    text.clear();
    size_t at = 0;
    while (at < result.text.size()) {
        size_t end = result.text.find("\r\n", at);
        end = end == std::string::npos ? result.text.size() : end + 2;
        std::string line = result.text.substr(at, end - at);
        size_t tab = line.find('\t');
        std::string path = line.substr(0, tab);
        if (std::find(leftOut.begin(), leftOut.end(), path) == leftOut.end()) text += line;
        at = end;
    }
    return true;
}

bool ScramblePage(const std::string& source, const std::string& destination, std::string& reason) {
    int result = formats::ScrambleFile(source.c_str(), destination.c_str(), true);
    switch (result) {
    case formats::kScrambled:
        return true;
    case formats::kSourceUnreadable:
        reason = "cannot read " + source;
        break;
    case formats::kDestinationFailed:
        reason = "cannot write " + destination;
        break;
    case formats::kSecuredSumMismatch:
        reason = source + " is a secured page whose sum does not match";
        break;
    case formats::kNoMemory:
        reason = "no memory for " + source;
        break;
    default:
        reason = "scrambling " + source + " gave " + std::to_string(result);
        break;
    }
    return false;
}
