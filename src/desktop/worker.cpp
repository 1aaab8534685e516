#include "desktop/worker.h"

#include <boost/asio/executor_work_guard.hpp>
#include <thread>

namespace vesk::desktop {

namespace {

struct Worker {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
};

}  // namespace

boost::asio::io_context& context() {
  // Never destroyed: the process ends with its thread still waiting for work.
  static Worker* worker = new Worker;
  return worker->io;
}

}  // namespace vesk::desktop
