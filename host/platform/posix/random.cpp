// platform::fillRandom for Linux: the kernel's cryptographic source through getrandom(2).
// Without GRND_NONBLOCK the call waits until the pool is initialised, so the bytes are never
// weaker than the system's best.

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform.h"

namespace korvinel::platform {

Result<void> fillRandom(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // A large request may be cut short by a signal; the call is repeated for the rest.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("getrandom failed: ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace korvinel::platform
