/*
 * Turns the project model into the pieces a package needs, through the formats layer, and turns
 * each failure into a reason in the log's language. MakeSettingsText binds the settings text to
 * parts 1 and 4 of this program's own file version. MakeCrcList builds the CRC list, appending a
 * dot on every progress call, and then drops the lines of left-out paths. ScramblePage maps the
 * scrambler's result codes to messages. Each function fills its outputs only on success; on
 * failure it returns false with `reason` set.
 */
#include "BuildFormats.h"

#include "AspScramble.h"
#include "BuildStrings.h"
#include "BuildSupport.h"
#include "CrcList.h"
#include "FileVersion.h"
#include "ProjectModel.h"
#include "SettingsText.h"

#include <algorithm>

bool MakeSettingsText(const formats::ProjectModel& project, BuildSettings& settings, BuildLog& log, std::string& reason) {
    DWORD version[4] = {0, 0, 0, 0};
    // Without the running program's version no check codes can be formed, so no settings text is
    // built.
    if (!ReadOwnFileVersion(version)) {
        reason = log.Text(IDS_DETAIL_NO_VERSION);
        return false;
    }
    formats::CheckVersion check;
    check.v1 = version[0];
    check.v4 = version[3];
    formats::SettingsTextResult result = formats::BuildSettingsText(project.settings, check);
    if (!result.ok) {
        switch (result.problem) {
        case formats::SettingsTextResult::kTooManyButtons:
            reason = log.Format(IDS_DETAIL_TOO_MANY_BUTTONS,
                                {std::to_string(project.settings.buttons.size()), std::to_string(formats::kMaxToolbarButtons)});
            break;
        case formats::SettingsTextResult::kLineBreak:
            // Quotes the value only up to its first CR or LF, so "a\r\nb" is shown as "a" in
            // quotes; with no break, npos makes substr keep the whole value.
            reason = log.Format(IDS_DETAIL_LINE_BREAK, {"\"" + result.value.substr(0, result.value.find_first_of("\r\n")) + "\""});
            break;
        default: {
            formats::SettingsUrl url;
            // For any other problem, an overlong URL is named through OverlongUrlMessage;
            // otherwise the formats layer's own error text is used.
            reason = formats::FindOverlongUrl(project.settings, &url) ? OverlongUrlMessage(log.resources(), url) : result.error;
            break;
        }
        }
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
        UINT id = result.problem == formats::CrcListResult::kMissing      ? IDS_DETAIL_MISSING
                  : result.problem == formats::CrcListResult::kUnlistable ? IDS_DETAIL_CANNOT_LIST
                                                                          : IDS_DETAIL_CANNOT_READ;
        reason = log.Format(id, {result.path});
        return false;
    }
    // Splits the list at CRLF, keeping each line's CRLF; a last line without one runs to the end.
    // The path is the text before the first tab, and a line is dropped only when that path exactly
    // matches an entry of leftOut, case included. For example, "a.htm\t1234\r\n" is dropped when
    // leftOut holds "a.htm".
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

bool ScramblePage(const std::string& source, const std::string& destination, BuildLog& log, std::string& reason) {
    int result = formats::ScrambleFile(source.c_str(), destination.c_str(), true);
    switch (result) {
    case formats::kScrambled:
        return true;
    case formats::kSourceUnreadable:
        reason = log.Format(IDS_DETAIL_CANNOT_READ, {source});
        break;
    case formats::kDestinationFailed:
        reason = log.Format(IDS_DETAIL_CANNOT_WRITE, {destination});
        break;
    case formats::kSecuredSumMismatch:
        reason = log.Format(IDS_DETAIL_SUM_MISMATCH, {source});
        break;
    case formats::kNoMemory:
        reason = log.Format(IDS_DETAIL_NO_MEMORY_FOR, {source});
        break;
    // Any other code is reported with its number, so unknown results stay distinguishable.
    default:
        reason = log.Format(IDS_DETAIL_SCRAMBLE_FAILED, {source, std::to_string(result)});
        break;
    }
    return false;
}
