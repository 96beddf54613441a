// Kernel objects for threads to meet on: events, waits, critical sections, Sleep.
//
// Offers:
//  - CreateEventA / SetEvent / ResetEvent: manual-reset and auto-reset events
//    (unnamed; a name is refused). An event is a handle like every kernel object.
//  - WaitForSingleObject / WaitForMultipleObjects on events.
//  - CloseHandle for every kernel handle of this layer: events and serial ports.
//  - CRITICAL_SECTION: a recursive lock, as on the original platform.
//  - Sleep.
//
// Promises (kept from the original platform):
//  - A wait with several handles returns WAIT_OBJECT_0 + the LOWEST index of a
//    signalled handle; with waitAll it returns when all are signalled at once.
//  - An auto-reset event is consumed by the one wait that returns it; a
//    manual-reset event stays signalled until ResetEvent.
//  - A null, INVALID_HANDLE_VALUE, closed or unknown handle is refused without
//    effect: FALSE and ERROR_INVALID_HANDLE (waits: WAIT_FAILED).
//  - Any thread may set an event; a port's I/O completion sets the event of its
//    OVERLAPPED record from the port's own thread.
//  - Waits are built on std::mutex and std::condition_variable, so that
//    ThreadSanitizer sees every hand-over.
// Not kept: named events, mutexes, semaphores, alertable waits, WAIT_ABANDONED.
// A handle closed while another thread waits on it ends nothing: the wait goes
// on with the object until it is signalled or times out.
#pragma once

#include <mutex>

#include "platform/core/win_types.h"

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

BOOL CloseHandle(HANDLE handle);

// A lock that the thread holding it may take again (each Enter needs its Leave).
// InitializeCriticalSection makes it ready (again, when no thread holds it);
// DeleteCriticalSection is required by nothing here and frees nothing: the lock
// lives inside the structure. Not copyable, like the original.
struct CRITICAL_SECTION {
    std::recursive_mutex lock;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// Suspends the calling thread for at least `milliseconds`; 0 gives up the
// rest of its time slice.
void Sleep(DWORD milliseconds);
