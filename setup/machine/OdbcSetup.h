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
