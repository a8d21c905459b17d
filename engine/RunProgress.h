#pragma once

#include <array>

namespace kestrin {

class RunHost;

enum class RunPhase { Copy, Scan, Rebuild, Check, Sync };

// The bar over a whole run: each phase has a share in proportion to its usual cost, and the bar
// never goes back within a run.
class RunProgress {
public:
    static constexpr int kScale = 1000;

    explicit RunProgress(RunHost& host) : host_(host) {}

    void Start();               // an empty bar of the whole scale
    void Enter(RunPhase phase); // the phase's name, and the bar at its start
    // fraction of the phase done, 0 to 1
    void Advance(RunPhase phase, double fraction);

private:
    void MoveTo(int position);

    RunHost& host_;
    int position_ = 0;
};

} // namespace kestrin
