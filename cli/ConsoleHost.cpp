/*
 * Shows a run's messages, status texts and a text progress bar on an error stream. Status texts
 * and the bar appear only when interactive. The bar is redrawn in place with a carriage return, so
 * every other line first ends it with a newline through EndProgressLine.
 */
#include "cli/ConsoleHost.h"

#include "engine/Messages.h"
#include "text/ShownText.h"

#include <algorithm>
#include <ostream>

namespace kestrin {

ConsoleHost::ConsoleHost(std::string folder, std::ostream& errors, bool interactive)
    : folder_(std::move(folder)), errors_(errors), interactive_(interactive) {}

void ConsoleHost::SetStatusText(const std::string& text) {
    // The idle text asks the window's user to pick a folder; here the folder was given.
    if (interactive_ && text != messages::kStatusIdle) {
        EndProgressLine();
        errors_ << ShownMessage(text) << "\n" << std::flush;
    }
}

void ConsoleHost::SetProgressPosition(int position) {
    // Stops division by a zero maximum, and draws no bar at all for position 0 until one has been
    // shown.
    if (!interactive_ || maximum_ <= 0 || (position == 0 && !progressShown_)) {
        return;
    }
    constexpr int kWidth = 40;
    constexpr std::size_t kPhaseWidth = 16;
    // The long long keeps position times 40 from overflowing int. For example, position 50 of 200
    // gives 10 marks and 25%.
    const int filled = static_cast<int>(static_cast<long long>(position) * kWidth / maximum_);
    errors_ << "\r[" << std::string(static_cast<std::size_t>(std::min(filled, kWidth)), '#')
            << std::string(static_cast<std::size_t>(kWidth - std::min(filled, kWidth)), ' ') << "] "
            << position * 100 / maximum_ << "% "
            << phase_
            // Blanks over a longer name before it: the line holds no control sequence.
            << std::string(kPhaseWidth - std::min(phase_.size(), kPhaseWidth), ' ') << std::flush;
    progressShown_ = true;
}

void ConsoleHost::ShowMessage(MessageKind kind, const std::string& text) {
    EndProgressLine();
    errors_ << (kind == MessageKind::Error     ? "error: "
                : kind == MessageKind::Warning ? "warning: "
                                               : "")
            << ShownMessage(text) << "\n"
            << std::flush;
    // Once an error has been shown, the flag stays set.
    errorShown_ = errorShown_ || kind == MessageKind::Error;
}

void ConsoleHost::EndProgressLine() {
    if (progressShown_) {
        errors_ << "\n";
        progressShown_ = false;
    }
}

} // namespace kestrin
