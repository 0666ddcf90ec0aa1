/*
 * Serialises test processes through a named Windows mutex: the constructor waits up to 120 s for
 * it and the destructor gives it back.
 */
#ifdef _WIN32
#include "support/machine_lock.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace morvex::testing_support {

MachineLock::MachineLock(const std::string& name) {
  const std::string full = "Local\\morvex-test-" + name;
  // Created unowned, so creator and later openers alike gain ownership through the wait below.
  handle_ = CreateMutexA(nullptr, FALSE, full.c_str());
  if (handle_ == nullptr) {
    ADD_FAILURE() << "CreateMutex " << full << " failed: " << GetLastError();
    return;
  }
  // An abandoned mutex (its holder crashed) is ours as well.
  const DWORD waited = WaitForSingleObject(handle_, 120'000);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ADD_FAILURE() << "Waited 120 s for " << full;
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

MachineLock::~MachineLock() {
  // Null unless the wait succeeded, so only an owned mutex is released; that must happen on the
  // thread that acquired it.
  if (handle_ != nullptr) {
    ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
}

}  // namespace morvex::testing_support
#endif
