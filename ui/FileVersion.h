// Version numbers from files' version resources, and their comparison.
#pragma once

#include <windows.h>

// Reads up to four numbers of the FileVersion text of every translation of the file's
// version resource into version (most significant first); numbers missing from the text
// leave the caller's values. False when the file has no readable version.
bool ReadFileVersion(const char* path, DWORD version[4]);

// The version of the running program's own file, as ReadFileVersion reads it.
bool ReadOwnFileVersion(DWORD version[4]);

// -1 when a is lower, 1 when higher, 0 when equal; most significant number first.
int CompareVersions(const DWORD a[4], const DWORD b[4]);
