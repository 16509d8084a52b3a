// A signal that ends a job must reach the thread that waits in the job's
// calls, never a worker, which would leave the wait as it is.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "engine/delta/BackgroundJob.h"

TEST(WorkerThreads, TakeNoneOfTheSignalsThatEndAJob) {
  sigset_t inWorker;
  sigemptyset(&inWorker);
  std::thread t;
  ASSERT_TRUE(TryStartThread(t, [&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &inWorker); }));
  t.join();
  sigset_t here;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &here);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&inWorker, sig), 1) << sig;
    EXPECT_EQ(sigismember(&here, sig), 0) << "the caller's own mask is given back: " << sig;
  }
}
