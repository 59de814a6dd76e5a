/*
 * Maps host-system codes to one of three conversions. Attributes are converted between two systems
 * through the Windows form: ToCommon turns a source value into Windows attributes, and FromCommon
 * turns those into the target's form. Codes in the table without a conversion throw platfNotSupp.
 */
#include "ZipCompatibility.h"

#include "ZipException.h"

namespace ZipCompatibility {

namespace {

enum Conversion { none, unchanged, unix, mac };

Conversion ConversionOf(int system) {
    switch (system) {
    case zcDosFat:
    case zcOs2Hpfs:
    case zcNtfs: return unchanged;
    case zcUnix: return unix;
    case zcMacintosh: return mac;
    default: return none;
    }
}

// The Unix mode sits in the high 16 bits. A missing owner execute bit sets archive, a missing
// write bit sets read-only and a missing read bit sets hidden; mode 0100644 gives archive only.
DWORD UnixToWindows(DWORD value) {
    DWORD mode = value >> 16;
    DWORD attr = 0;
    if (mode & 0040000) attr |= attrDirectory;
    if (!(mode & 0100)) attr |= attrArchive;
    if (!(mode & 0200)) attr |= attrReadOnly;
    if (!(mode & 0400)) attr |= attrHidden;
    return attr;
}

DWORD ToCommon(DWORD value, int system) {
    switch (ConversionOf(system)) {
    case unchanged: return value;
    case unix: return UnixToWindows(value);
    case mac: return value & (attrReadOnly | attrDirectory);
    default: CZipException::Throw(CZipException::platfNotSupp);
    }
}

DWORD FromCommon(DWORD value, int system) {
    switch (ConversionOf(system)) {
    case unchanged: return value;
    case unix: return WindowsToUnix(value);
    case mac: return value & (attrReadOnly | attrDirectory);
    default: CZipException::Throw(CZipException::platfNotSupp);
    }
}

}  // namespace

bool IsPlatformSupported(int system) { return system <= 10 && ConversionOf(system) != none; }

// Visible entries get read bits 0444 and writable ones 0220, so attributes 0 give (0100664) << 16.
// Directories also keep attrDirectory in the low half.
DWORD WindowsToUnix(DWORD attributes) {
    DWORD mode = 0;
    if (!(attributes & attrHidden)) mode |= 0444;
    if (!(attributes & attrReadOnly)) mode |= 0220;
    if (attributes & attrDirectory) return ((mode | 0040000) << 16) | attrDirectory;
    return (mode | 0100000) << 16;
}

DWORD ConvertToSystem(DWORD attributes, int fromSystem, int toSystem) {
    // Equal systems and codes above 10 pass through unchanged instead of throwing.
    if (fromSystem == toSystem || fromSystem > 10 || toSystem > 10) return attributes;
    return FromCommon(ToCommon(attributes, fromSystem), toSystem);
}

}  // namespace ZipCompatibility
