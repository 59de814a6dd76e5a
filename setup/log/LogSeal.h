// The seal of an installation's log: a digest of the log's path and text that Setup keeps in
// the machine's registry (value "LogSeal" of HKLM "SOFTWARE\Dovrane\" + title), where a user
// who can write the installation's folder cannot write. A log that matches its seal holds only
// lines Setup wrote; any other log is trusted only with what cannot reach beyond the
// installation.
#pragma once

#include <windows.h>

#include <string>

namespace log_seal {
extern const char kValue[];
std::string Digest(const std::string& logPath, const std::string& text);
// False (with the system error, when asked) when the seal cannot be stored.
bool Store(const std::string& title, const std::string& logPath, const std::string& text, DWORD* error = nullptr);
bool Matches(const std::string& title, const std::string& logPath, const std::string& text);
void Remove(const std::string& title);
}  // namespace log_seal
