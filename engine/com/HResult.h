// One way to pass an HRESULT up through the engine: return it when it failed, and say in the
// debug log which expression failed.
#pragma once

#include <windows.h>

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
