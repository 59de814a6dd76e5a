/*
 * Computes a log's seal as the SHA-256 of the lower-cased path, a newline and the text, written as
 * lowercase hex. Store writes that seal as a value under the title's settings key, Matches
 * compares it with a freshly computed one, and Remove deletes the value. Store and Remove only
 * open the key, never create it, so nothing is sealed when the key is missing.
 */
#include "LogSeal.h"

#include "UninstallLog.h"

#include "ScopedWin.h"

#include <wincrypt.h>

#include <cctype>

namespace log_seal {

const char kValue[] = "LogSeal";

namespace {
// CALG_SHA_256, which the toolchain's headers offer only for newer system versions.
const ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;
}  // namespace

std::string Digest(const std::string& logPath, const std::string& text) {
    // The path in one letter case: Windows names the same file in any. Only ASCII letters are
    // folded, not as paths are compared elsewhere: the seals stored by earlier installations must
    // still match.
    std::string path = logPath;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The newline keeps the path and the text apart in the hashed data.
    std::string data = path + '\n' + text;
    HCRYPTPROV provider = 0;
    // When hashing fails, the digest is empty: Store then fails and Matches answers false, so a
    // failed digest never passes as a seal.
    if (!::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return std::string();
    std::string digest;
    HCRYPTHASH hash = 0;
    if (::CryptCreateHash(provider, kSha256, 0, 0, &hash)) {
        BYTE value[32];
        DWORD size = sizeof value;
        if (::CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
            ::CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) {
            static const char kHex[] = "0123456789abcdef";
            for (DWORD i = 0; i < size; ++i) {
                // Each byte becomes two hex digits, high half first (0x3f gives "3f"), so 32 bytes
                // give 64 characters.
                digest += kHex[value[i] >> 4];
                digest += kHex[value[i] & 15];
            }
        }
        ::CryptDestroyHash(hash);
    }
    ::CryptReleaseContext(provider, 0);
    return digest;
}

bool Store(const std::string& title, const std::string& logPath, const std::string& text, DWORD* error) {
    std::string digest = Digest(logPath, text);
    ScopedRegKey key;
    // NTE_FAIL stands in as the result when no digest could be made, and it is what *error
    // receives.
    LONG result = digest.empty() ? NTE_FAIL
                                 : ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_SET_VALUE,
                                                   key.put());
    if (result == ERROR_SUCCESS)
        result = ::RegSetValueExA(key.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(digest.c_str()),
                                  static_cast<DWORD>(digest.size() + 1));
    if (error) *error = static_cast<DWORD>(result);
    return result == ERROR_SUCCESS;
}

bool Matches(const std::string& title, const std::string& logPath, const std::string& text) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return false;
    char stored[128] = {};
    // One byte is held back so the buffer stays NUL-terminated; a 64-character seal fits, and a
    // longer stored value makes the query fail and the match false.
    DWORD size = sizeof stored - 1, type = 0;
    if (::RegQueryValueExA(key.get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    std::string digest = Digest(logPath, text);
    return !digest.empty() && digest == stored;
}

void Remove(const std::string& title) {
    ScopedRegKey key;
    // Only the value goes; the settings key itself is left in place.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_SET_VALUE, key.put()) ==
        ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), kValue);
}

}  // namespace log_seal
