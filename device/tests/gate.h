// A call held until the test lets it go, for tests of work handed to
// another thread.
#pragma once

#include <chrono>
#include <future>

namespace vz::testing {

struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  void Wait() const { opened.wait_for(std::chrono::seconds(5)); }
};

}  // namespace vz::testing
