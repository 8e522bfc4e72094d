// Where a test makes the files and folders that another user (a child that changed its identity,
// or the process acting as one) must reach, whatever the temporary directory is.
//
// Header only, no engine includes: the tests that see the engine only through the C header use it
// too.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace q7test {

// Whether every user may pass through each folder of path (search permission for others).
inline bool OthersMayPass(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  for (std::filesystem::path at = real;; at = at.parent_path()) {
    struct stat st {};
    if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) return true;
  }
}

// Where a test makes what another user must reach: the temporary directory (TMPDIR) when every
// user may pass through it, else the system's own /tmp. A private TMPDIR (0700) keeps every
// other user out of whatever lies under it.
inline std::string TempRootOthersReach() {
  const std::string tmp = std::filesystem::temp_directory_path().string();
  return OthersMayPass(tmp) ? tmp : std::string("/tmp");
}

// Selects the TempDir constructor that makes the folder where other users reach it.
struct ForOtherUsers {};

}  // namespace q7test
