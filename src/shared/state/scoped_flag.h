#pragma once
// Sets a flag for the length of a scope. The flag is cleared however the scope is left, so an
// exception thrown while it is set can never leave the pipeline or a view "busy" for good.
//
//   { ScopedFlag busy(busy_);  work(); }   // busy_ is false again here, also after a throw
namespace vellumar {

class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace vellumar
