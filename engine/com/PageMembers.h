// How a page's script reaches the page's objects (Request, Response, Server, Session and the
// two ports).
//
// They are the script engine's named items. Some engines cannot call a named item with
// arguments, so that the everyday `Request("x")`, `Session("x")` and `Session("x") = v` fail;
// such an engine can still call members of an item added with SCRIPTITEM_GLOBALMEMBERS with
// their arguments and assign them. For those engines the page's objects are offered as the
// members of one such item (PageMembers) instead: a member named after an object gives the
// object itself when called without arguments, and hands a call or an assignment with
// arguments to the object's default member (only objects that have one go this way). Which
// way an engine takes is found out once per engine class by trying the call on a named item
// of a small probe script.
#pragma once

#include <windows.h>
#include <dispex.h>
#include <oaidl.h>

#include <vector>

#include "ScopedWin.h"

namespace engine {

// The names of the page's objects, in the order in which they become named items.
extern const wchar_t* const kPageObjectNames[6];
// Whether scripts call object i of kPageObjectNames with arguments: only Request and Session
// have a default member. The others stay plain named items on every engine, which their
// engines reach fastest.
extern const bool kPageObjectTakesArguments[6];
// The one named item that carries the objects as its members.
extern const wchar_t kPageMembersItem[];

// The page's objects as members of one IDispatch. Made per page run; Clear() lets go of the
// objects when the page ends, while an engine that was abandoned may still hold this object.
//
// An engine may make such an item its script's global `this` (JScript does). For such a
// script the item stands in for the script's own global object: every name that is not one
// of the page's objects, reading, assigning, creating and enumerating, goes to that object,
// so that `this.x`, `this.y = v` and `for (k in this)` see the script's own globals. Such
// languages are case-sensitive, and so are the page objects' names for them.
class PageMembers final : public IDispatchEx {
public:
    static PageMembers* Create();  // with one reference

    // Object `index` of kPageObjectNames (null: absent).
    void Set(int index, IUnknown* object);
    void Clear();

    // The script whose run uses the item: its global object (null: none, names of the page's
    // objects without case). Gives back the one set before, for a run inside a run.
    struct ScriptGlobal {
        ComPtr<IDispatchEx> global;
        bool caseSensitive = false;
    };
    ScriptGlobal SetScriptGlobal(ScriptGlobal script);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;

    STDMETHODIMP GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    STDMETHODIMP InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                          IServiceProvider* caller) override;
    STDMETHODIMP DeleteMemberByName(BSTR name, DWORD flags) override;
    STDMETHODIMP DeleteMemberByDispID(DISPID id) override;
    STDMETHODIMP GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override;
    STDMETHODIMP GetMemberName(DISPID id, BSTR* name) override;
    STDMETHODIMP GetNextDispID(DWORD flags, DISPID id, DISPID* next) override;
    STDMETHODIMP GetNameSpaceParent(IUnknown** parent) override;

private:
    PageMembers() = default;
    ~PageMembers();
    ComPtr<IDispatch> Object(DISPID id);
    ComPtr<IDispatchEx> Global();
    // The page object or the global's member of that name, created there with fdexNameEnsure.
    HRESULT FindName(const wchar_t* name, DWORD flags, DISPID* id);
    static const DISPID kFirstGlobalId = 1000;
    // A call of one of the page's objects (id 1 to 6).
    HRESULT InvokeObject(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                         UINT* argErr);
    // The item's own id for an id of the global object, and back (false: not one of those).
    DISPID OwnId(DISPID globalId);
    bool GlobalId(DISPID id, DISPID* globalId);

    volatile LONG refs_ = 1;
    CriticalSection lock_;
    ComPtr<IDispatch> objects_[6];
    ScriptGlobal script_;
    std::vector<DISPID> globalIds_;  // own id kFirstGlobalId + i stands for globalIds_[i]
    bool forwarding_ = false;        // a call to the global object is under way on this item
};

// Objects that a page's script makes (class instances, script objects, functions) live in its
// script engine and die with it, while the engine of every page is closed at the page's end.
// The engines' modules are noted as engines are made, so that such objects can be told from
// others: an object whose code lies in a script engine's library and that takes new members
// (IDispatchEx) is one; an object of that library with a fixed set of members (a RegExp,
// however it was made) lives on without the engine and is not.
void NoteScriptEngine(IUnknown* engine);
bool IsScriptEngineObject(IUnknown* object);

}  // namespace engine
