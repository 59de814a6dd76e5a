// Scoped owners of Win32 and COM resources, so that logic code never calls CloseHandle,
// Release or DeleteObject by hand and an early return cannot leak.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <stdio.h>
#include <utility>

// A kernel handle that closes itself; INVALID_HANDLE_VALUE and null both mean "none".
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE h) : h_(h) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(ScopedHandle&& o) noexcept : h_(o.release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept { if (this != &o) reset(o.release()); return *this; }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE release() { HANDLE h = h_; h_ = nullptr; return h; }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }
    HANDLE* put() { reset(); return &h_; }

private:
    HANDLE h_ = nullptr;
};

// A COM interface pointer that releases itself.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }  // NOLINT: implicit like a raw pointer
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o) { ComPtr(o).swap(*this); return *this; }
    ComPtr& operator=(ComPtr&& o) noexcept { ComPtr(std::move(o)).swap(*this); return *this; }
    ComPtr& operator=(T* p) { ComPtr(p).swap(*this); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* p) { ComPtr c; c.p_ = p; return c; }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put() { reset(); return &p_; }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* detach() { T* p = p_; p_ = nullptr; return p; }
    void reset() { if (p_) { T* p = p_; p_ = nullptr; p->Release(); } }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    template <class U>
    HRESULT query(U** out) const { return p_ ? p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out)) : E_POINTER; }

private:
    T* p_ = nullptr;
};

// COM initialised for the scope of one thread.
class ScopedCoInit {
public:
    explicit ScopedCoInit(DWORD model = COINIT_APARTMENTTHREADED) : hr_(::CoInitializeEx(nullptr, model)) {}
    ~ScopedCoInit() { if (SUCCEEDED(hr_)) ::CoUninitialize(); }
    ScopedCoInit(const ScopedCoInit&) = delete;
    ScopedCoInit& operator=(const ScopedCoInit&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// A critical section, and a holder of it for one scope.
class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() { ::EnterCriticalSection(&cs_); }
    bool try_lock() { return ::TryEnterCriticalSection(&cs_) != FALSE; }
    void unlock() { ::LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.lock(); }
    ~ScopedLock() { cs_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& cs_;
};

// A BSTR that frees itself.
class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(const wchar_t* s) : s_(s ? ::SysAllocString(s) : nullptr) {}
    ~ScopedBstr() { ::SysFreeString(s_); }
    ScopedBstr(ScopedBstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    ScopedBstr& operator=(ScopedBstr&& o) noexcept { if (this != &o) { ::SysFreeString(s_); s_ = o.s_; o.s_ = nullptr; } return *this; }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    BSTR get() const { return s_; }
    BSTR* put() { ::SysFreeString(s_); s_ = nullptr; return &s_; }
    BSTR detach() { BSTR s = s_; s_ = nullptr; return s; }
    UINT length() const { return ::SysStringLen(s_); }

private:
    BSTR s_ = nullptr;
};

// A VARIANT cleared at the end of its scope.
class ScopedVariant : public VARIANT {
public:
    ScopedVariant() { ::VariantInit(this); }
    ~ScopedVariant() { ::VariantClear(this); }
    // A move hands the value over whole (a VARIANT owns what it points to) and leaves VT_EMPTY.
    ScopedVariant(ScopedVariant&& o) noexcept : VARIANT(o) { ::VariantInit(&o); }
    ScopedVariant& operator=(ScopedVariant&& o) noexcept {
        if (this != &o) {
            ::VariantClear(this);
            static_cast<VARIANT&>(*this) = o;
            ::VariantInit(&o);
        }
        return *this;
    }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* put() { ::VariantClear(this); return this; }
};

// A string from the COM task allocator (a binding string, a ProgID), freed at the end of its
// scope.
class ScopedTaskMemString {
public:
    ScopedTaskMemString() = default;
    ~ScopedTaskMemString() { ::CoTaskMemFree(s_); }
    ScopedTaskMemString(const ScopedTaskMemString&) = delete;
    ScopedTaskMemString& operator=(const ScopedTaskMemString&) = delete;
    LPOLESTR get() const { return s_; }
    LPOLESTR* put() { ::CoTaskMemFree(s_); s_ = nullptr; return &s_; }

private:
    LPOLESTR s_ = nullptr;
};

// One count of a semaphore, waited for at most `waitMs` and given back at the end of the
// scope when the wait got it; a null semaphore is never held.
class ScopedSemaphoreHold {
public:
    ScopedSemaphoreHold(HANDLE semaphore, DWORD waitMs)
        : semaphore_(semaphore), held_(semaphore && ::WaitForSingleObject(semaphore, waitMs) == WAIT_OBJECT_0) {}
    ~ScopedSemaphoreHold() { if (held_) ::ReleaseSemaphore(semaphore_, 1, nullptr); }
    ScopedSemaphoreHold(const ScopedSemaphoreHold&) = delete;
    ScopedSemaphoreHold& operator=(const ScopedSemaphoreHold&) = delete;
    bool held() const { return held_; }
    // Gives the count back now, for a caller that checks the release: ReleaseSemaphore's
    // result, with the count before the release in `*previous`. False when it was not held.
    bool releaseNow(LONG* previous) {
        if (!held_) return false;
        held_ = false;
        return ::ReleaseSemaphore(semaphore_, 1, previous) != FALSE;
    }

private:
    HANDLE semaphore_;
    bool held_;
};

// A registry key that closes itself: one the code opened or created, never a predefined root.
class ScopedRegKey {
public:
    ScopedRegKey() = default;
    explicit ScopedRegKey(HKEY k) : k_(k) {}
    ~ScopedRegKey() { reset(); }
    ScopedRegKey(ScopedRegKey&& o) noexcept : k_(o.release()) {}
    ScopedRegKey& operator=(ScopedRegKey&& o) noexcept { if (this != &o) reset(o.release()); return *this; }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;

    HKEY get() const { return k_; }
    explicit operator bool() const { return k_ != nullptr; }
    HKEY release() { HKEY k = k_; k_ = nullptr; return k; }
    void reset(HKEY k = nullptr) {
        if (k_) ::RegCloseKey(k_);
        k_ = k;
    }
    // For RegOpenKeyEx and RegCreateKeyEx: the key held before is closed first.
    HKEY* put() { reset(); return &k_; }

private:
    HKEY k_ = nullptr;
};

// A stdio file closed at the end of its scope.
class ScopedFile {
public:
    ScopedFile() = default;
    explicit ScopedFile(FILE* f) : f_(f) {}
    ~ScopedFile() { close(); }
    ScopedFile(ScopedFile&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    ScopedFile& operator=(ScopedFile&& o) noexcept {
        if (this != &o) {
            close();
            f_ = o.f_;
            o.f_ = nullptr;
        }
        return *this;
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    void reset(FILE* f = nullptr) {
        close();
        f_ = f;
    }
    // Closes the file now: fclose's result, 0 when none was open.
    int close() {
        const int result = f_ ? fclose(f_) : 0;
        f_ = nullptr;
        return result;
    }

private:
    FILE* f_ = nullptr;
};

// A GDI object deleted at the end of its scope.
template <class T>
class ScopedGdiObject {
public:
    explicit ScopedGdiObject(T h = nullptr) : h_(h) {}
    ~ScopedGdiObject() { if (h_) ::DeleteObject(h_); }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
    T get() const { return h_; }
    void reset(T h = nullptr) { if (h_) ::DeleteObject(h_); h_ = h; }
    T release() { T h = h_; h_ = nullptr; return h; }

private:
    T h_;
};

// An object selected into a device context and put back at the end of the scope.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC dc, HGDIOBJ obj) : dc_(dc), old_(::SelectObject(dc, obj)) {}
    ~ScopedSelectObject() { ::SelectObject(dc_, old_); }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A window's device context obtained with GetDC and released with ReleaseDC.
class ScopedGetDC {
public:
    explicit ScopedGetDC(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    ~ScopedGetDC() { if (dc_) ::ReleaseDC(hwnd_, dc_); }
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;
    HDC get() const { return dc_; }
    operator HDC() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// A memory device context compatible with another one, deleted at the end of the scope.
class ScopedCompatibleDC {
public:
    explicit ScopedCompatibleDC(HDC dc) : dc_(::CreateCompatibleDC(dc)) {}
    ~ScopedCompatibleDC() { if (dc_) ::DeleteDC(dc_); }
    ScopedCompatibleDC(const ScopedCompatibleDC&) = delete;
    ScopedCompatibleDC& operator=(const ScopedCompatibleDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// BeginPaint and EndPaint of one WM_PAINT.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND hwnd) : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
    ~ScopedPaint() { ::EndPaint(hwnd_, &ps_); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    HDC get() const { return dc_; }
    const PAINTSTRUCT& info() const { return ps_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};
