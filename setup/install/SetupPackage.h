// The setup package as Setup reads it: its own executable followed by an archive whose last
// entry, ".index", is the setup script. Everything that can be checked is checked before
// Setup changes anything on the machine.
#pragma once

#include "SetupScript.h"
#include "ZipContainer.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The setup script's values, read through the package formats' one reader.
class SetupScript {
public:
    SetupScript() = default;
    explicit SetupScript(std::string text) : text_(std::move(text)), parsed_(text_) {}
    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    // The value of key in section, or def when missing.
    std::string Get(const std::string& section, const std::string& key, const char* def = "") const {
        return parsed_.Value(section, key, def);
    }
    // True when the key is there, whatever its value: numbered lists end at the first absent
    // number, and an empty value within them is a fault of the package, not its end.
    bool Has(const std::string& section, const std::string& key) const {
        std::string value;
        return parsed_.Find(section, key, &value);
    }
    // The value's leading number, or def when missing.
    long GetInt(const std::string& section, const std::string& key, long def = 0) const {
        return parsed_.Int(section, key, static_cast<int>(def));
    }

private:
    std::string text_;
    formats::SetupScriptText parsed_;
};

// The name Setup gives the file of an entry extracted into a folder: the archive layer's own
// sanitised name (empty when it leaves nothing usable).
std::string ExtractedFileName(const CZipContainer& zip, WORD index);

// True when the archive layer's exception says an entry's data is not what its headers
// promise (a CRC or a deflate stream that does not match): a damaged package, which no retry
// can mend.
bool IsDamagedData(const CException* e);

// The full path of the running program, from its module.
std::string OwnModulePath();

class SetupPackage {
public:
    // Opens the package read-only and checks every entry's local header and data range
    // against the file. False (with a reason for the tests) when anything is damaged.
    bool Open(const std::string& path, std::string* why = nullptr);
    void Close();
    CZipContainer& Zip() { return zip_; }
    const std::string& Path() const { return path_; }
    WORD Count() const { return zip_.GetCount(); }
    DWORD64 EntrySize(WORD index) const;

    // Reads every entry's data whole and checks it against its CRC and size, so that a
    // damaged package is refused before anything is installed. False with the entry.
    bool CheckData(std::string* why = nullptr);

    // The script: the last entry, named ".index", non-empty text, read whole with its CRC checked.
    bool ReadScript(SetupScript* script, std::string* why = nullptr);
    // An entry's bytes, read whole (at most maxBytes) with its CRC checked; *damaged (when
    // given) tells whether a failure was the entry's data.
    bool ReadEntry(WORD index, std::string* data, DWORD maxBytes = 16u << 20, bool* damaged = nullptr);
    // A licence text: the entry's bytes up to the first NUL, or all of them.
    std::string ReadLicence(long index);

    // The checks of the script against the package: the script ends with a whole line; every
    // entry named by [files] exists and has a name Windows creates as written, other than the
    // installation's log; every target folder passes the builds' own check
    // (formats/InstallTarget.h) and every path fits in the shortest installation folder; no
    // two items install one file; the script's items and the entries match one to one; and the
    // title's program file replaces no file at the installation's root (formats/AppTitle.h).
    // False with the reason.
    bool CheckScript(const SetupScript& script, std::string* why) const;

private:
    bool CheckEntries(std::string* why);
    // Every directory record's name equals its local header's name, and no two records are
    // of one entry.
    bool CheckNames(HANDLE file, unsigned long long before, unsigned long long directoryStart, DWORD size,
                    std::string* why);
    CZipContainer zip_;
    std::string path_;
};
