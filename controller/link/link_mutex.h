#pragma once
// The process-wide lock that serialises the 8-byte status reads of every link object on every
// thread. It is held only for the single read of the status pipe.

#include <mutex>

std::mutex& LinkMutex();
