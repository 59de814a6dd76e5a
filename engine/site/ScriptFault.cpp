#include "ScriptFault.h"

namespace engine {

namespace {

bool IsHardwareFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            return true;
        default:
            return false;
    }
}

#if defined(__i386__)

// The frame on the guarded call's stack. The registration comes first: the system hands the
// handler the registration's address as the establisher frame.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    void* resume[5];  // for __builtin_setjmp / __builtin_longjmp
    DWORD code;
};

const DWORD kUnwindFlags = 0x2 | 0x4;  // unwinding, exit unwind

NT_TIB* ThreadInformation() {
    NT_TIB* tib;
    __asm__ __volatile__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
    if ((record->ExceptionFlags & kUnwindFlags) || !IsHardwareFault(record->ExceptionCode))
        return ExceptionContinueSearch;
    GuardFrame* frame = static_cast<GuardFrame*>(establisher);
    frame->code = record->ExceptionCode;
    // Straight back into RunGuardedAgainstFaults: the frames in between (the faulting code,
    // the system's dispatch) are dropped as they are.
    __builtin_longjmp(frame->resume, 1);
}

}  // namespace

bool RunGuardedAgainstFaults(void (*fn)(void*), void* arg, DWORD* faultCode) {
    GuardFrame frame;
    frame.code = 0;
    NT_TIB* tib = ThreadInformation();
    frame.registration.Next = tib->ExceptionList;
    frame.registration.Handler = &GuardHandler;
    if (__builtin_setjmp(frame.resume) == 0) {
        *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&tib->ExceptionList) = &frame.registration;
        __asm__ __volatile__("" ::: "memory");
        fn(arg);
        __asm__ __volatile__("" ::: "memory");
        *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&tib->ExceptionList) = frame.registration.Next;
        return true;
    }
    // Resumed by the handler: the frames the faulting code had registered lie on the dropped
    // part of the stack.
    tib = ThreadInformation();
    *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&tib->ExceptionList) = frame.registration.Next;
    if (faultCode) *faultCode = frame.code;
    return false;
}

void LeaveGuardedRun(DWORD code) {
    // The guard's frame is the innermost registration with the guard's handler.
    for (EXCEPTION_REGISTRATION_RECORD* r = ThreadInformation()->ExceptionList;
         r && r != reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(-1); r = r->Next) {
        if (r->Handler != &GuardHandler) continue;
        GuardFrame* frame = reinterpret_cast<GuardFrame*>(r);
        frame->code = code;
        __builtin_longjmp(frame->resume, 1);
    }
}

#else

}  // namespace

bool RunGuardedAgainstFaults(void (*fn)(void*), void* arg, DWORD*) {
    fn(arg);
    return true;
}

void LeaveGuardedRun(DWORD) {}

#endif

}  // namespace engine
