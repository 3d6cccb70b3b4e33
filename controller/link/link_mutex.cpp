#include "link_mutex.h"

// Guards the status pipe reads of all CUsbTransport objects (one read of pipe 0 at a time in the
// whole process). Constructed on first use, destroyed at exit.
std::mutex& LinkMutex() {
  static std::mutex mutex;
  return mutex;
}
