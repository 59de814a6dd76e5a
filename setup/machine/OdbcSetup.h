// The ODBC installer as Setup and Uninstall call it: system data sources made and removed
// through the installer library, loaded when first needed, from the attribute text in its
// stored form (pairs separated by the two characters backslash and zero).
#pragma once

#include <windows.h>

#include <string>

// ODBC_ADD_SYS_DSN (add true) or ODBC_REMOVE_SYS_DSN. On failure, error holds the installer's
// message (or a text of our own when the installer library cannot be loaded).
bool ConfigureSystemDsn(bool add, const std::string& driver, const std::string& storedAttributes,
                        std::string* error);

// The data source's name (its DSN pair) in the stored attribute text; empty when it names none.
std::string DataSourceName(const std::string& storedAttributes);
// Whether a system data source of that name is there (the system's list of them, or a key of
// its own under ODBC.INI).
bool SystemDsnExists(const std::string& name);
