#pragma once
#include <functional>

// Steps a test program takes once the test main has prepared the environment and before the
// application object exists (browser tests choose the browser's switches there, as the client
// does). Registered from static initialisers; run in registration order.
void AddBeforeApplication(std::function<void(int argc, char** argv)> step);
void RunBeforeApplication(int argc, char** argv);
