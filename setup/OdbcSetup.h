// The ODBC installer as Setup and Uninstall call it: the attribute text in its stored form
// (pairs separated by the two characters backslash and zero) and the system data sources
// made and removed through the installer library, loaded when first needed.
#pragma once

#include <windows.h>

#include <string>

// The stored attribute text as the installer's list: every "\0" pair becomes one NUL, every
// other character is kept (a "\0" that belongs to a path such as "C:\data\0421.mdb" is a
// separator only where a keyword follows, see the .cpp), and the list always ends in two NULs.
std::string OdbcAttributeList(const std::string& stored);

// ODBC_ADD_SYS_DSN (add true) or ODBC_REMOVE_SYS_DSN. On failure, error holds the installer's
// message (or a text of our own when the installer library cannot be loaded).
bool ConfigureSystemDsn(bool add, const std::string& driver, const std::string& storedAttributes,
                        std::string* error);
