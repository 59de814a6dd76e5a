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
#include <oaidl.h>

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
class PageMembers final : public IDispatch {
public:
    static PageMembers* Create();  // with one reference

    // Object `index` of kPageObjectNames (null: absent).
    void Set(int index, IUnknown* object);
    void Clear();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;

private:
    PageMembers() = default;
    ~PageMembers();
    ComPtr<IDispatch> Object(DISPID id);

    volatile LONG refs_ = 1;
    CriticalSection lock_;
    ComPtr<IDispatch> objects_[6];
};

// Objects that a page's script makes (class instances, functions) live in its script engine
// and die with it, while the engine of every page is closed at the page's end. The engines'
// modules are noted as engines are made, so that such objects can be told from others.
void NoteScriptEngine(IUnknown* engine);
bool IsScriptEngineObject(IUnknown* object);

}  // namespace engine
