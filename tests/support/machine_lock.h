#pragma once
// Windows only: a lock shared by every process of the machine, for tests that must use a
// place that the system gives once per user (the pictures known folder). ctest runs test
// programs side by side, and one test's new file must not show up in another's listing.

#ifdef _WIN32
#include <string>

namespace morvex::testing_support {

class MachineLock {
 public:
  // Waits until no other process holds the lock of this name.
  explicit MachineLock(const std::string& name);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  void* handle_ = nullptr;
};

}  // namespace morvex::testing_support
#endif
