/*
 * Records each call a run makes as a tagged line in Log. It also keeps the latest status, every
 * progress position, the enabled state and each message in separate fields for direct checks.
 */
#include "tests/common/RecordingHost.h"

namespace kestrin::testing {

void RecordingHost::SetStatusText(const std::string& text) {
    Status = text;
    Log.push_back("status:" + text);
}

void RecordingHost::SetProgressMaximum(int maximum) {
    Log.push_back("max:" + std::to_string(maximum));
}

void RecordingHost::SetProgressPosition(int position) {
    Positions.push_back(position);
    Log.push_back("pos:" + std::to_string(position));
    // Called only after the position is recorded, so a test's hook already finds it in Positions
    // and Log.
    if (OnProgress) {
        OnProgress();
    }
}

void RecordingHost::SetControlsEnabled(bool enabled) {
    ControlsEnabled = enabled;
    Log.push_back(std::string("enabled:") + (enabled ? "1" : "0"));
}

void RecordingHost::SetProgressPhase(const std::string& name) {
    Log.push_back("phase:" + name);
}

void RecordingHost::ShowMessage(MessageKind kind, const std::string& text) {
    Messages.push_back({kind, text});
    Log.push_back(std::string(kind == MessageKind::Error ? "error:" : "info:") + text);
}

} // namespace kestrin::testing
