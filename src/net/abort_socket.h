#pragma once
// Ends a socket's pending reads and writes, then closes it. On Windows (and under Wine) closing
// alone can leave an overlapped operation pending for good, so a coroutine waiting on it never
// resumes; cancelling first makes every pending operation complete with operation_aborted.
#include <boost/system/error_code.hpp>

namespace vesk::net {

template <class Socket>
void abortSocket(Socket& s) {
  boost::system::error_code ignored;
  s.cancel(ignored);
  s.close(ignored);
}

}  // namespace vesk::net
