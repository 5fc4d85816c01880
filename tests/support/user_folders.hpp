// Points the user's folders (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, and
// LOCALAPPDATA unset) at a fresh temporary folder for the object's life, so
// tests never touch the real user's key or certificate.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vh::test {

class UserFolders {
 public:
  UserFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnholt-user-XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? pattern : "";
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    unsetenv("LOCALAPPDATA");
  }
  ~UserFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  const std::string& root() const { return root_; }
  std::string config() const { return root_ + "/config"; }
  std::string data() const { return root_ + "/data"; }
  std::string key_file(const std::string& base) const { return config() + "/" + base + "/App-" + base; }
  std::string certificate_file(const std::string& base) const {
    return data() + "/" + base + "/tls/cert.cer";
  }

 private:
  std::string root_;
};

}  // namespace vh::test
