/*
 * Holds start-up steps in a function-local static, built on first use so static initialisers
 * elsewhere can append; RunBeforeApplication calls them in order.
 */
#include "TestStart.h"

#include <utility>
#include <vector>

namespace {
std::vector<std::function<void(int, char**)>>& Steps()
{
    static std::vector<std::function<void(int, char**)>> s_steps;
    return s_steps;
}
}  // namespace

void AddBeforeApplication(std::function<void(int argc, char** argv)> step)
{
    Steps().push_back(std::move(step));
}

void RunBeforeApplication(int argc, char** argv)
{
    for (const auto& step : Steps()) {
        step(argc, argv);
    }
}
