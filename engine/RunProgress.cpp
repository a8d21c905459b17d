#include "engine/RunProgress.h"

#include "engine/RunHost.h"

#include <algorithm>
#include <cmath>

namespace kestrin {
namespace {

struct PhaseShare {
    const char* Name;
    int From; // on the bar's scale
    int Size;
};

// From the benchmark's figures: the copy and the scan take most of a run; the scan's rewrites
// wait for the rest of the copy.
constexpr std::array<PhaseShare, 5> kShares = {{
    {"Copying", 0, 250},
    {"Anonymising", 250, 500},
    {"Rebuilding", 750, 150},
    {"Checking", 900, 75},
    {"Putting on disk", 975, 25},
}};

const PhaseShare& ShareOf(RunPhase phase) {
    return kShares.at(static_cast<std::size_t>(phase));
}

} // namespace

void RunProgress::Start() {
    position_ = 0;
    host_.SetProgressMaximum(kScale);
    host_.SetProgressPosition(0);
}

void RunProgress::Enter(RunPhase phase) {
    host_.SetProgressPhase(ShareOf(phase).Name);
    MoveTo(ShareOf(phase).From);
}

void RunProgress::Advance(RunPhase phase, double fraction) {
    const PhaseShare& share = ShareOf(phase);
    MoveTo(share.From + static_cast<int>(std::lround(share.Size * std::clamp(fraction, 0.0, 1.0))));
}

void RunProgress::MoveTo(int position) {
    if (position > position_) {
        position_ = position;
        host_.SetProgressPosition(position);
    }
}

} // namespace kestrin
