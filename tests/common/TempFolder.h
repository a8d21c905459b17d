#pragma once

#include <string>

namespace kestrin::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    explicit TempFolder(const std::string& base); // under base rather than the temporary folder
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; } // ends in '/'
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Puts a socket in the file's place: something no one can open for writing, not even root.
void ReplaceWithSocket(const std::string& path);

} // namespace kestrin::testing
