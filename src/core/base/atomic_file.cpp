#include "core/base/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mobrik {
namespace fs = std::filesystem;

namespace {

std::error_code _errno_code(int err) {
  return {err != 0 ? err : EIO, std::generic_category()};
}

[[noreturn]] void _fail(const fs::path& target, int err) {
  throw FileError(target, _errno_code(err));
}

bool _exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A file-size limit must give the writer an error to report (EFBIG), not end the program. A
// handler some other part of the program installed is left alone.
void _ignore_file_size_signal() {
#if defined(SIGXFSZ) && !defined(_WIN32)
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      ::signal(SIGXFSZ, SIG_IGN);
  });
#endif
}

// The random middle of a temporary file's name: fixed length, so the name is short and never
// longer than its prefix allows, whatever the target is called.
std::string _random_part() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (auto& c : s) c = ALPHABET[rng() % (sizeof ALPHABET - 1)];
  return s;
}

fs::path _temp_name(const fs::path& dir, std::string_view prefix) {
  std::string name(prefix);
  name += _random_part();
  name += ".tmp";
  return dir / fs::path(std::u8string(name.begin(), name.end()));
}

void _close_quietly(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
}

// An exclusive new file; -1 with errno set when it cannot be made.
int _open_exclusive(const fs::path& p, bool owner_only) {
#ifdef _WIN32
  (void)owner_only;  // Windows files have no permission bits to narrow
  int fd = -1;
  const errno_t err =
      _wsopen_s(&fd, p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (err != 0) errno = err;
  return err == 0 ? fd : -1;
#else
  const mode_t mode = owner_only ? S_IRUSR | S_IWUSR : 0666;
  int fd;
  do fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
#endif
}

// 0 or the errno of the failed write.
int _write_all(int fd, std::string_view bytes) {
  constexpr std::size_t CHUNK = 1 << 20;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), CHUNK);
#ifdef _WIN32
    const int done = _write(fd, bytes.data(), static_cast<unsigned>(n));
#else
    const ssize_t done = ::write(fd, bytes.data(), n);
#endif
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

int _sync_fd(int fd) {
#ifdef _WIN32
  return _commit(fd) == 0 ? 0 : errno;
#else
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;  // plain fsync stops at the drive's cache there
#endif
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

int _close_fd(int fd) {
#ifdef _WIN32
  return _close(fd) == 0 ? 0 : errno;
#else
  // After a failed close the descriptor is gone anyway, so it is never retried.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
#endif
}

// Gives the finished temporary file the target's name only if nothing has it yet: a hard link
// fails when the target exists, where a rename would silently replace it. 0 or an errno.
int _place_new(const fs::path& tmp, const fs::path& target) {
#ifdef _WIN32
  // The C runtime's rename refuses an existing target.
  if (::_wrename(tmp.c_str(), target.c_str()) == 0) return 0;
  return _exists(target) ? EEXIST : errno;
#else
  if (::link(tmp.c_str(), target.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  const int err = errno;
  if (err == EEXIST) return EEXIST;
#ifdef RENAME_NOREPLACE
  // File systems without hard links.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
#endif
  if (_exists(target)) return EEXIST;
  std::error_code ec;
  fs::rename(tmp, target, ec);
  return ec ? ec.value() : 0;
#endif
}

// Syncs a file, or a folder to make a rename in it durable; where that cannot be done it is
// left alone.
void _sync_path(const fs::path& p, bool folder) {
#ifndef _WIN32
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)p;
  (void)folder;
#endif
}

struct Steps {
  const SaveHook& hook;
  void operator()(SaveStep s, const fs::path& temp) const {
    if (hook) hook(s, temp);
  }
};

// Writes the bytes into the open temporary file and syncs them.
void _fill(int fd, std::string_view bytes, const fs::path& target, const fs::path& temp,
           const Steps& step) {
  step(SaveStep::write, temp);
  if (const int err = _write_all(fd, bytes)) _fail(target, err);
  step(SaveStep::sync, temp);
  if (const int err = _sync_fd(fd)) _fail(target, err);
}

// Calls `make(name)` (0 or an errno) with fresh temporary names in `dir` while the name is
// taken; the name that worked is left in `name`. 0 or the last errno.
template <typename Make>
int _under_free_name(const fs::path& dir, std::string_view prefix, fs::path& name,
                     const Make& make) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    name = _temp_name(dir, prefix);
    err = make(name);
  }
  return err;
}

void _rename_over(const fs::path& temp, const fs::path& target) {
#ifdef _WIN32
  // Replacing needs the target opened for deletion, which a program reading it (an indexer, a
  // virus scanner, a sync client) may refuse for a moment: a few tries, then a clear error.
  constexpr int TRIES = 10;
  constexpr DWORD PAUSE_MS = 50;
  DWORD err = 0;
  for (int i = 0; i < TRIES; ++i) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    err = GetLastError();
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION && err != ERROR_ACCESS_DENIED)
      break;
    Sleep(PAUSE_MS);
  }
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
    throw FileError(target, "the file is in use by another program",
                    std::make_error_code(std::errc::device_or_resource_busy));
  if (err == ERROR_ACCESS_DENIED)
    throw FileError(target, "access denied (the file is read-only or in use)",
                    std::make_error_code(std::errc::permission_denied));
  throw FileError(target, "could not replace the file (Windows error " + std::to_string(err) + ")",
                  std::make_error_code(std::errc::io_error));
#else
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) _fail(target, ec.value());
#endif
}

// The folder is synced last; the new content is in place, so a folder that cannot be synced
// (or a hook that fails there) does not undo it.
void _finish(const Steps& step, const fs::path& dir, const fs::path& temp) {
  try {
    step(SaveStep::sync_dir, temp);
    sync_folder(dir);
  } catch (...) {}
}

// The portable way: a named exclusive temporary file beside the target.
void _write_named(const fs::path& target, const fs::path& dir, std::string_view bytes,
                  const WriteOptions& o) {
  const Steps step{o.hook};
  fs::path temp;
  int fd = -1;
  const int opened = _under_free_name(dir, o.temp_prefix, temp, [&](const fs::path& name) {
    fd = _open_exclusive(name, o.owner_only);
    return fd < 0 ? errno : 0;
  });
  if (opened != 0) _fail(target, opened);
  try {
    _fill(fd, bytes, target, temp, step);
    step(SaveStep::close, temp);
    const int open_fd = fd;
    fd = -1;
    if (const int err = _close_fd(open_fd)) _fail(target, err);
    step(SaveStep::replace, temp);
    if (o.mode == WriteMode::replace) _rename_over(temp, target);
    else if (const int err = _place_new(temp, target)) _fail(target, err);
  } catch (...) {
    if (fd >= 0) _close_quietly(fd);
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  _finish(step, dir, temp);
}

#if defined(__linux__) && defined(O_TMPFILE)
// Gives an unnamed file a name; 0 or an errno. Through /proc first, since linking a descriptor
// directly needs a privilege.
int _link_unnamed(int fd, const fs::path& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// The Linux way: the bytes go into an unnamed file that the system removes by itself if the
// program dies, so nothing is left behind and the temporary name cannot be too long. False
// when the file system cannot do it and nothing was done; the caller then writes a named
// temporary file.
bool _write_unnamed(const fs::path& target, const fs::path& dir, std::string_view bytes,
                    const WriteOptions& o) {
  const Steps step{o.hook};
  const mode_t mode = o.owner_only ? S_IRUSR | S_IWUSR : 0666;
  int fd;
  do fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fs::path temp = "/proc/self/fd/" + std::to_string(fd);  // what the hook is shown
  bool named = false;
  try {
    int err = 0;
    _fill(fd, bytes, target, temp, step);
    step(SaveStep::close, temp);
    if (o.mode == WriteMode::replace) {
      // rename is the only way to replace a file in one step, and it needs a name: a short
      // one, for the moment between the link and the rename.
      fs::path name;
      err = _under_free_name(dir, o.temp_prefix, name, [&](const fs::path& candidate) {
        return _link_unnamed(fd, candidate);
      });
      named = err == 0;
      if (named) temp = name;
      if (!named) {
        if (err == EEXIST || err == ENOSPC || err == EDQUOT || err == EROFS || err == EACCES)
          _fail(target, err);
        _close_quietly(fd);
        return false;  // no way to name it here
      }
      const int open_fd = fd;
      fd = -1;
      if ((err = _close_fd(open_fd))) _fail(target, err);
      step(SaveStep::replace, temp);
      _rename_over(temp, target);
    } else {
      step(SaveStep::replace, temp);
      err = _link_unnamed(fd, target);
      if (err == ENOENT || err == EPERM || err == EOPNOTSUPP || err == EXDEV) {
        _close_quietly(fd);
        return false;
      }
      if (err) _fail(target, err);
      const int open_fd = fd;
      fd = -1;
      // The file is in place; a failed close of a synced file changes nothing on the disk.
      (void)_close_fd(open_fd);
    }
  } catch (...) {
    if (fd >= 0) _close_quietly(fd);
    if (named) {
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
    throw;
  }
  _finish(step, dir, temp);
  return true;
}
#endif

}  // namespace

namespace {
// What a replacing write really replaces: the file a chain of symbolic links ends at, so the link
// (to a synced folder, say) stays and its target is updated in its own folder. A chain that
// loops fails as the system would fail to open it.
fs::path _link_target(const fs::path& target) {
  fs::path at = target;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) _fail(target, ec.value());
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  _fail(target, ELOOP);
}
}  // namespace

void write_file_atomic(const fs::path& link, std::string_view bytes, const WriteOptions& o) {
  _ignore_file_size_signal();
  if (link.filename().empty()) _fail(link, EISDIR);
  const fs::path target = o.mode == WriteMode::replace ? _link_target(link) : link;
  if (target.filename().empty()) _fail(link, EISDIR);
  std::error_code ec;
  if (o.mode == WriteMode::replace ? fs::is_directory(target, ec) : _exists(target))
    _fail(target, o.mode == WriteMode::replace ? EISDIR : EEXIST);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (o.hook) o.hook(SaveStep::create_temp, {});
#if defined(__linux__) && defined(O_TMPFILE)
  if (_write_unnamed(target, dir, bytes, o)) return;
#endif
  _write_named(target, dir, bytes, o);
}

void write_file_replacing(const fs::path& path, std::string_view bytes) {
  write_file_atomic(path, bytes, {});
}

void write_new_file(const fs::path& path, std::string_view bytes) {
  WriteOptions o;
  o.mode = WriteMode::create_new;
  write_file_atomic(path, bytes, o);
}

namespace {
std::string _size_text(std::uintmax_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                : std::to_string(bytes) + " bytes";
}
}  // namespace

ReadResult read_file(const fs::path& p, std::string& bytes, std::string& reason,
                     std::uintmax_t max_bytes) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return ReadResult::missing;
  if (ec) {
    reason = ec.message();
    return ReadResult::failed;
  }
  if (fs::is_directory(st)) {
    reason = "is a directory";
    return ReadResult::failed;
  }
  // A FIFO would block the reader until something writes to it, a device may never end.
  if (!fs::is_regular_file(st)) {
    reason = "is not a regular file";
    return ReadResult::failed;
  }
  const std::string too_big = "is larger than " + _size_text(max_bytes);
  bytes.clear();
#ifdef _WIN32
  const auto size = fs::file_size(p, ec);
  if (!ec && size > max_bytes) {
    reason = too_big;
    return ReadResult::failed;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return ReadResult::failed;
  }
  // In blocks: a byte-wise stream iterator costs more than parsing.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_bytes) {
      reason = too_big;
      bytes.clear();
      return ReadResult::failed;
    }
  }
  if (in.bad()) {
    reason = "read error";
    return ReadResult::failed;
  }
#else
  // Not blocking, so a file swapped for a FIFO after the check above cannot hang the open.
  int fd;
  do fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return ReadResult::failed;
  }
  struct stat fst {};
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    ::close(fd);
    reason = "is not a regular file";
    return ReadResult::failed;
  }
  if (static_cast<std::uintmax_t>(fst.st_size) > max_bytes) {
    ::close(fd);
    reason = too_big;
    return ReadResult::failed;
  }
  // The size fstat gives, read straight into the string; then on in blocks, in case the file
  // grew meanwhile (or its size was not known), up to the limit.
  // With room after the end for a reader that looks past it (the JSON reader's padding).
  bytes.reserve(static_cast<std::size_t>(fst.st_size) + 64);
  bytes.resize(static_cast<std::size_t>(fst.st_size));
  std::size_t have = 0;
  char block[1 << 16];
  for (;;) {
    const bool direct = have < bytes.size();
    const ssize_t n = direct ? ::read(fd, bytes.data() + have, bytes.size() - have)
                             : ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      bytes.clear();
      reason = std::strerror(err);
      return ReadResult::failed;
    }
    if (n == 0) break;
    if (!direct) bytes.append(block, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    if (have > max_bytes) {
      ::close(fd);
      bytes.clear();
      reason = too_big;
      return ReadResult::failed;
    }
  }
  ::close(fd);
  bytes.resize(have);
  if (bytes.size() > max_bytes) {
    bytes.clear();
    reason = too_big;
    return ReadResult::failed;
  }
#endif
  return ReadResult::ok;
}

bool file_holds(const fs::path& p, std::string_view bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  // A block that stays in the cache while it is compared; not cleared, since it is read into.
  const std::size_t block_size = std::min<std::size_t>(bytes.size() + 1, std::size_t{1} << 18);
  const std::unique_ptr<char[]> block(new char[block_size]);
  std::size_t have = 0;
#ifdef _WIN32
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  while (in.read(block.get(), static_cast<std::streamsize>(block_size)) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > bytes.size() - have || std::memcmp(block.get(), bytes.data() + have, n) != 0)
      return false;
    have += n;
  }
  return !in.bad() && have == bytes.size();
#else
  int fd;
  do fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uintmax_t>(st.st_size) == bytes.size();
  // On to the end even so: a file still growing must not pass for the bytes it began with.
  while (same) {
    const ssize_t n = ::read(fd, block.get(), block_size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && have == bytes.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = got <= bytes.size() - have && std::memcmp(block.get(), bytes.data() + have, got) == 0;
    have += got;
  }
  ::close(fd);
  return same;
#endif
}

void sync_folder(const fs::path& folder) {
  _sync_path(folder.empty() ? fs::path(".") : folder, true);
}

void sync_file(const fs::path& file) {
  _sync_path(file, false);
}

}  // namespace mobrik
