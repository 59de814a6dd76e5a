// One way to pass an HRESULT up through the engine: return it when it failed, and say in the
// debug log which expression failed.
#pragma once

#include <windows.h>

#include <new>

namespace engine {
void LogFailedHResult(HRESULT hr, const char* expr, const char* file, int line);
}

#define QM_RETURN_IF_FAILED(expr)                                                  \
    do {                                                                           \
        const HRESULT qm_hr_ = (expr);                                             \
        if (FAILED(qm_hr_)) {                                                      \
            ::engine::LogFailedHResult(qm_hr_, #expr, __FILE__, __LINE__);         \
            return qm_hr_;                                                         \
        }                                                                          \
    } while (0)

#define QM_RETURN_HR_IF(hr, cond)                                                  \
    do {                                                                           \
        if (cond) {                                                                \
            ::engine::LogFailedHResult((hr), #cond, __FILE__, __LINE__);           \
            return (hr);                                                           \
        }                                                                          \
    } while (0)

// No C++ exception may cross a COM boundary. A COM method that allocates is written as a
// function-try-block:
//     STDMETHODIMP CThing::Method(...) QM_COM_TRY { ... } QM_COM_CATCH
// A failed allocation ends the call with E_OUTOFMEMORY, any other C++ exception with E_FAIL.
// QM_COM_CATCH_AS names other results (for a method that reports its failures through its
// error info).
#define QM_COM_TRY try
#define QM_COM_CATCH_AS(outOfMemory, other)  \
    catch (const std::bad_alloc&) {          \
        return (outOfMemory);                \
    } catch (...) {                          \
        return (other);                      \
    }
#define QM_COM_CATCH QM_COM_CATCH_AS(E_OUTOFMEMORY, E_FAIL)
