#pragma once

#include <stdexcept>
#include <string>

namespace kestrin {

// A stop signal ended the run at a safe point; the program ends with 128 + Signal.
class RunStopped : public std::runtime_error {
public:
    RunStopped(const std::string& text, int signal) : std::runtime_error(text), Signal(signal) {}
    int Signal;
};

} // namespace kestrin
