#pragma once
#include <chrono>

namespace vesk::app {

class App;

struct IdleRule {
  std::chrono::milliseconds every{5000};
  std::chrono::milliseconds limit{40000};
};

// Shuts the application down once no page has been connected for longer than the limit
// (after one was). A timer on the network thread that looks every `rule.every`; returns at once.
void watchIdle(App& app, IdleRule rule = {});

}  // namespace vesk::app
