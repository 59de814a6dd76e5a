/*
 * A fixed table gives each exposed class its CLSID, names, CurVer flag and create function.
 * FindClass searches it by CLSID for GetClassObject, and registration walks it from first entry to
 * last through ClassTable and ClassTableSize, so the order here is also the order of registration.
 */
#include "ClassTable.h"

#include "ASPProtocol.h"
#include "Fennoway2Lib.h"
#include "ParallelPort.h"
#include "Request.h"
#include "RequestDictionary.h"
#include "Response.h"
#include "ScriptSite.h"
#include "SerialPort.h"
#include "Server.h"
#include "Session.h"
#include "VariantDictionary.h"

namespace engine {

namespace {
// In registration order. Classes the engine only makes for itself (the string list) are
// described by the type library but are not here.
const ClassEntry kClasses[] = {
    {&CLSID_Response, "Response", "Fennoway2.Response.1", "Fennoway2.Response", false, &CResponse::Create},
    {&CLSID_Request, "Request", "Fennoway2.Request.1", "Fennoway2.Request", false, &CRequest::Create},
    {&CLSID_Server, "Server", "Fennoway2.Server.1", "Fennoway2.Server", true, &CServer::Create},
    {&CLSID_RequestDictionary, "RequestDictionary", "Fennoway2.RequestDictionary.2", "Fennoway2.RequestDictionary",
     true, &CRequestDictionary::Create},
    {&CLSID_VariantDictionary, "VariantDictionary", "Fennoway2.VariantDictionary.1", "Fennoway2.VariantDictionary",
     true, &CVariantDictionary::Create},
    {&CLSID_Session, "Session", "Fennoway2.Session.1", "Fennoway2.Session", true, &CSession::Create},
    {&CLSID_ParallelPort, "ParallelPort", "Fennoway2.ParallelPort.1", "Fennoway2.ParallelPort", true,
     &CParallelPort::Create},
    {&CLSID_SerialPort, "SerialPort", "Fennoway2.SerialPort.1", "Fennoway2.SerialPort", true,
     &CSerialPort::Create},
    {&CLSID_ASPProtocol, "ASPProtocol", "Fennoway2.ASPProtocol.1", "Fennoway2.ASPProtocol", true,
     &CASPProtocol::Create},
    {&CLSID_QuillmarshScriptSite, "QuillmarshScriptSite", "Fennoway2.QuillmarshScriptSite.1",
     "Fennoway2.QuillmarshScriptSite", true, &CQuillmarshScriptSite::Create},
};
}  // namespace

const ClassEntry* ClassTable() { return kClasses; }
// The length is taken from the array itself, so adding an entry needs no other change.
size_t ClassTableSize() { return sizeof kClasses / sizeof kClasses[0]; }

const ClassEntry* FindClass(REFCLSID clsid) {
    // The search is linear and returns the first match; a CLSID not in the table gives null, which
    // GetClassObject turns into CLASS_E_CLASSNOTAVAILABLE.
    for (const ClassEntry& c : kClasses)
        if (IsEqualCLSID(clsid, *c.clsid)) return &c;
    return nullptr;
}

}  // namespace engine
