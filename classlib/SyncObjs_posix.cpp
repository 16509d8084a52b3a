/*
 * Builds the re-entrant lock on a recursive POSIX mutex that is constructed inside the object's
 * own storage, so a lock needs no heap block.
 */
#include <pthread.h>

#include <new>

#include "classlib/SyncObjs.h"
#include "classlib/SysUtils.h"

static_assert(sizeof(pthread_mutex_t) <= 48 && alignof(pthread_mutex_t) <= 8, "mutex storage");

namespace {
pthread_mutex_t* M(unsigned char* p) { return reinterpret_cast<pthread_mutex_t*>(p); }
}  // namespace

TCriticalSection::TCriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(new (FStorage) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
  // pthread calls return their error code instead of setting errno, so rc is passed on explicitly,
  // after the attribute object has been released.
  if (rc != 0) RaiseLastOSError(static_cast<uint32_t>(rc));
}
TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(M(FStorage)); }
void TCriticalSection::Enter() { pthread_mutex_lock(M(FStorage)); }
void TCriticalSection::Leave() { pthread_mutex_unlock(M(FStorage)); }
bool TCriticalSection::TryEnter() { return pthread_mutex_trylock(M(FStorage)) == 0; }
