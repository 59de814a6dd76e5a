// The registrations of a component's copies as a stack. Several applications may each carry
// their own copy of a component (the engine library in each program folder); registering one
// points the component's classes at it. The copies registered by installations that are still
// there, oldest first, and the servers the classes had before the first of them, are kept in
// HKLM "SOFTWARE\Dovrane\<Registered servers>\<the lowest class the copies serve>" (a name no
// title can have), values "Copies" and "Before", each a list of paths joined by "|". Removing a
// copy that is not the registered one leaves the registration alone; removing the registered
// one registers the most recent copy still installed, else what was there before them all.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The command line of the system's registration tool (regsvr32.exe in systemFolder) for path:
// switches "/s" registers it without a window, "/u /s" unregisters it.
std::string RegistrarCommandLine(const std::string& systemFolder, const std::string& path,
                                 const std::string& switches);

namespace server_stack {
extern const char kKey[];
// Every class of HKEY_CLASSES_ROOT\CLSID with its in-process server's path.
std::vector<std::pair<std::string, std::string>> ClassServers();
// Whether component serves a class now.
bool Serves(const std::string& component);
// After component was registered (before: the snapshot taken first): puts it on top of the
// stack of the classes it now serves; a new stack remembers the servers they had before. False
// when it serves no class or the record cannot be written.
bool Push(const std::string& component, const std::vector<std::pair<std::string, std::string>>& before);
// Before component is unregistered: takes it off its stack. True when its removal is to
// unregister it (it serves classes now), with *next the servers to register after it: the most
// recent copy still there, else those before them all (only those whose files exist).
bool Pop(const std::string& component, std::vector<std::string>* next);
}  // namespace server_stack
