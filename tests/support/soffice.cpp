/*
 * Finds LibreOffice and runs its conversions as a child process, with soffice_convert taking a
 * SofficeLock around the run so that test programs sharing the build folder take turns.
 */
#include "support/soffice.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::testing {

namespace fs = std::filesystem;

std::optional<fs::path> soffice_program() {
  if (auto p = process::find_program("soffice")) return p;
  if (fs::exists("/usr/bin/soffice")) return fs::path("/usr/bin/soffice");
  return std::nullopt;
}

SofficeLock::SofficeLock() {
  const fs::path lock = binary_dir() / "soffice.lock";
  // A flock stays held while any copy of the descriptor is open; O_CLOEXEC keeps a started soffice
  // from inheriting one.
  fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;  // no lock file: run unserialised rather than not at all
  // A signal may interrupt the wait, so it is retried; on any other error the loop ends and the
  // run goes on without the lock.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

SofficeLock::~SofficeLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<process::Result> soffice_convert(const std::vector<fs::path>& inputs, const std::string& format,
                                               const fs::path& outdir, std::chrono::milliseconds timeout) {
  const auto soffice = soffice_program();
  if (!soffice) return std::nullopt;
  const fs::path profile = scratch_dir("soffice-profile");
  std::vector<std::string> argv = {files::to_utf8(*soffice), "-env:UserInstallation=file://" + files::to_utf8(profile),
                                   "--headless", "--norestore", "--convert-to", format, "--outdir",
                                   files::to_utf8(outdir)};
  for (const fs::path& p : inputs) argv.push_back(files::to_utf8(p));
  process::Options opts;
  opts.timeout = timeout;
  SofficeLock lock;
  return process::run(argv, opts);
}

}  // namespace dorvane::testing
