/*
 * For each class in the table, registration writes the ProgID, version-independent ProgID and
 * CLSID keys under HKEY_CLASSES_ROOT, then registers the type library stored in this module. It
 * stops at the first class that fails. Unregistration deletes the same key trees and the type
 * library, ignores errors, and always returns S_OK.
 */
#include "Registration.h"

#include <oleauto.h>
#include <shlwapi.h>
#include <string>

#include "AnsiText.h"
#include "ClassTable.h"
#include "HResult.h"
#include "ScopedWin.h"

namespace engine {

namespace {

// The same library id is held as text, for the TypeLib values and key, and as a GUID, for
// UnRegisterTypeLib; the two must stay in agreement.
const char kTypeLibId[] = "{C3EFB01A-725A-4035-8EB0-05021A0D4391}";
const GUID kLibId = {0xc3efb01a, 0x725a, 0x4035, {0x8e, 0xb0, 0x05, 0x02, 0x1a, 0x0d, 0x43, 0x91}};

std::string GuidText(REFGUID guid) {
    wchar_t wide[64] = {};
    ::StringFromGUID2(guid, wide, 64);
    return ToAnsi(wide);
}

LONG SetText(HKEY key, const char* name, const std::string& value) {
    // The size includes the terminating null, as REG_SZ data needs.
    return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
}

// Creates HKCR\path with its default value (and one named value when given).
LONG WriteKey(const std::string& path, const std::string& value, const char* name = nullptr,
              const std::string& namedValue = std::string()) {
    ScopedRegKey key;
    // RegCreateKeyExA also opens a key that already exists, so registering again overwrites the
    // old values.
    LONG err =
        ::RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
    if (err == ERROR_SUCCESS) err = SetText(key.get(), nullptr, value);
    if (err == ERROR_SUCCESS && name) err = SetText(key.get(), name, namedValue);
    return err;
}

HRESULT RegisterClass(const ClassEntry& c, const std::string& modulePath) {
    const std::string clsid = GuidText(*c.clsid);
    const std::string description = std::string(c.name) + " Class";
    const std::string progId = c.progId;
    const std::string viProgId = c.viProgId;
    const std::string clsidKey = "CLSID\\" + clsid;
    LONG err = ERROR_SUCCESS;
    // Once a write fails, every later write is skipped, so the result reports the first failure;
    // ERROR_SUCCESS becomes S_OK.
    auto write = [&](const std::string& path, const std::string& value, const char* name = nullptr,
                     const std::string& named = std::string()) {
        if (err == ERROR_SUCCESS) err = WriteKey(path, value, name, named);
    };
    write(progId, description);
    write(progId + "\\CLSID", clsid);
    write(viProgId, description);
    write(viProgId + "\\CLSID", clsid);
    if (c.curVer) write(viProgId + "\\CurVer", progId);
    write(clsidKey, description);
    write(clsidKey + "\\ProgID", progId);
    write(clsidKey + "\\VersionIndependentProgID", viProgId);
    // The Programmable key gets an empty default value.
    write(clsidKey + "\\Programmable", "");
    // The in-process server path goes in the default value, with "Both" as the named
    // ThreadingModel value.
    write(clsidKey + "\\InprocServer32", modulePath, "ThreadingModel", "Both");
    write(clsidKey + "\\TypeLib", kTypeLibId);
    return HRESULT_FROM_WIN32(err);
}

// Removes a key with everything below it; a key that is not there is no error.
void DeleteTree(const std::string& path) { ::SHDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str()); }

std::wstring ModulePathW(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

}  // namespace

HRESULT RegisterServer(HMODULE module) {
    char path[MAX_PATH] = {};
    // A result of zero means the path could not be read; the system error becomes the HRESULT.
    if (!::GetModuleFileNameA(module, path, MAX_PATH)) return HRESULT_FROM_WIN32(::GetLastError());
    for (size_t i = 0; i < ClassTableSize(); ++i) QM_RETURN_IF_FAILED(RegisterClass(ClassTable()[i], path));

    ComPtr<ITypeLib> lib;
    const std::wstring wpath = ModulePathW(module);
    // REGKIND_NONE only loads the library; it is registered on the next line, with the module path
    // given explicitly.
    QM_RETURN_IF_FAILED(::LoadTypeLibEx(wpath.c_str(), REGKIND_NONE, lib.put()));
    QM_RETURN_IF_FAILED(::RegisterTypeLib(lib.get(), const_cast<LPOLESTR>(wpath.c_str()), nullptr));
    return S_OK;
}

HRESULT UnregisterServer(HMODULE) {
    for (size_t i = 0; i < ClassTableSize(); ++i) {
        const ClassEntry& c = ClassTable()[i];
        DeleteTree(c.progId);
        DeleteTree(c.viProgId);
        DeleteTree("CLSID\\" + GuidText(*c.clsid));
    }
    // The interfaces' keys go with the type library; a library that was never registered is
    // no failure of unregistration.
    ::UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    // The library's own key tree is removed as well, whatever UnRegisterTypeLib left behind.
    DeleteTree(std::string("TypeLib\\") + kTypeLibId);
    return S_OK;
}

}  // namespace engine
