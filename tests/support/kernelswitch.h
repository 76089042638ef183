// A kernel switch under /proc/sys/fs (protected_symlinks, protected_regular)
// set for one test.
#pragma once
#include <string>

namespace gstest {

// Sets /proc/sys/fs/NAME to `value` and puts the old value back when the
// object goes (also when the test fails). The switch holds for the whole
// machine: a test that sets one runs alone (its suite's name ends in Alone,
// see tests/CMakeLists.txt). A switch already at the value is not written;
// writing one needs root and a writable /proc/sys: test set() and skip with
// whyNot() where it is false.
class KernelSwitch {
 public:
  KernelSwitch(const std::string& name, int value);
  ~KernelSwitch() { restore(); }
  KernelSwitch(const KernelSwitch&) = delete;
  KernelSwitch& operator=(const KernelSwitch&) = delete;

  bool set() const { return set_; }
  const std::string& whyNot() const { return whyNot_; }
  // Whether the switch still reads the value: another test program on the
  // machine (one that ctest does not run) may have changed it meanwhile.
  bool holds() const;
  // Gives the switch back the value it had, where this object changed it.
  void restore();

 private:
  std::string path_;
  std::string wanted_;
  std::string old_;  // the value it had, as read; empty when nothing was written
  bool set_ = false;
  std::string whyNot_;
};

}  // namespace gstest
