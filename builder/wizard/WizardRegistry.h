// The wizard's own registry values under HKEY_LOCAL_MACHINE "SOFTWARE\Dovrane\Quillmarsh":
// the UI language for the next start and the lists of recently used projects, run files and
// setup packages (values Project0..19, Run0..19, Setup0..19, most recent first).
#pragma once

#include <string>
#include <vector>

extern const char kWizardKey[];
constexpr int kRecentCount = 20;

// An empty text when the key or value is missing or cannot be read.
std::string ReadWizardValue(const char* name);
// False when the key cannot be opened for writing or the value not set.
bool WriteWizardValue(const char* name, const std::string& text);

// The stored values prefix0 .. prefix19 in order (empty texts for missing ones).
std::vector<std::string> ReadRecentList(const char* prefix);
// Puts path at the top of the list: the other stored paths follow in their order, the path
// itself no longer among them, the oldest dropping off after 20; the non-empty places are
// written back under their numbers.
void AddToRecentList(const char* prefix, const std::string& path);
