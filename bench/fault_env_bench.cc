// What the fault seam costs while no fault is armed: one-byte writes to
// /dev/null through plat::env::Write against the bare write(2), in blocks of
// the same size, round by round (fault_env_write: seam time over bare time;
// 1.0 is free). Every write must succeed.
#include <fcntl.h>
#include <unistd.h>

#include "bench/harness.h"
#include "platform/base/fault_env.h"

namespace {

constexpr int kBlock = 200000;  // calls per side and round

}  // namespace

int main() {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  zavbench::Check(fd >= 0, "/dev/null cannot be opened");
  auto block = [fd](auto write) {
    long written = 0;
    for (int i = 0; i < kBlock; ++i) written += write(fd, "x", 1);
    zavbench::Check(written == kBlock, "a write failed");
  };
  zavbench::Compare(
      "fault_env_write", "-",
      [&] { block([](int f, const char* p, int n) { return ::write(f, p, n); }); },
      [&] { block([](int f, const char* p, int n) { return plat::env::Write(f, p, n); }); });
  ::close(fd);
  return 0;
}
