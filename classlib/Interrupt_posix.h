// A program that ends its jobs on a signal must also end a file call that
// waits: the open of a FIFO that has no reader yet, a write that a full pipe
// or a hung network mount holds. Its handler (installed without SA_RESTART,
// so that such a call returns EINTR, or the bytes it got through) calls
// StopInterruptedCalls; from then on the file layer begins no call that may
// wait and does not make again one that a signal interrupted, and the job
// fails and ends as aborted.
#pragma once

// Safe to call from a signal handler.
void StopInterruptedCalls();

// True, with errno EINTR, once a stop was asked for: the call is not begun.
// (The rest of a write that a signal cut short would wait again.)
bool StoppedBeforeCall();

// True when the call that just failed with errno should be made again: it
// was interrupted by a signal and no stop was asked for. Leaves errno as it
// is.
bool RetryInterrupted();

// Makes a file call (aCall returns below 0 on failure, with errno set) and
// makes it again while a signal interrupts it; not begun, or not begun
// again, once a stop was asked for (-1, errno EINTR).
template <class TCall>
auto RetryUnlessStopped(TCall aCall) -> decltype(aCall()) {
  if (StoppedBeforeCall()) return -1;
  decltype(aCall()) r;
  do {
    r = aCall();
  } while (r < 0 && RetryInterrupted());
  return r;
}
