/*
 * Builds the re-entrant lock on a Windows critical section constructed in the object's own
 * storage; the owning thread must call Leave as often as it entered before another thread gets in.
 */
#include <windows.h>

#include <new>

#include "classlib/SyncObjs.h"

static_assert(sizeof(CRITICAL_SECTION) <= 48 && alignof(CRITICAL_SECTION) <= 8, "critical section storage");

namespace {
CRITICAL_SECTION* CS(unsigned char* p) { return reinterpret_cast<CRITICAL_SECTION*>(p); }
}  // namespace

TCriticalSection::TCriticalSection() { ::InitializeCriticalSection(new (FStorage) CRITICAL_SECTION); }
TCriticalSection::~TCriticalSection() { ::DeleteCriticalSection(CS(FStorage)); }
void TCriticalSection::Enter() { ::EnterCriticalSection(CS(FStorage)); }
void TCriticalSection::Leave() { ::LeaveCriticalSection(CS(FStorage)); }
bool TCriticalSection::TryEnter() { return ::TryEnterCriticalSection(CS(FStorage)) != FALSE; }
