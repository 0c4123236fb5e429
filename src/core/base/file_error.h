#pragma once

// The one exception of every file reader and writer (the file and what went wrong with it), and
// reading a whole file.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace mobrik {

/// A file that could not be read or written. what() is "<path>: <reason>", the form every
/// command prints; `code()` holds the system's error where there was one (else it is empty).
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, std::string reason, std::error_code code = {})
      : std::runtime_error(path + ": " + reason), _path(std::move(path)),
        _reason(std::move(reason)), _code(code) {}
  FileError(const char* path, std::string reason, std::error_code code = {})
      : FileError(std::string(path), std::move(reason), code) {}
  /// The reason is the system's text for `code`.
  FileError(std::string path, std::error_code code) : FileError(path, code.message(), code) {}
  FileError(const std::filesystem::path& path, std::string reason, std::error_code code = {})
      : FileError(path_text(path), std::move(reason), code) {}
  FileError(const std::filesystem::path& path, std::error_code code)
      : FileError(path_text(path), code.message(), code) {}

  const std::string& path() const { return _path; }
  const std::string& reason() const { return _reason; }
  std::error_code code() const { return _code; }

  /// A path as UTF-8 text, the form messages show it in.
  static std::string path_text(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }

 private:
  std::string _path;
  std::string _reason;
  std::error_code _code;
};

/// A path from UTF-8 text (the form names have in files and on the command line).
inline std::filesystem::path u8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// How reading a whole file went.
enum class ReadResult { ok, missing, failed };

/// Files larger than this are refused by `read_file`: nothing the program reads is that big, and
/// reading a device such as /dev/zero must end.
inline constexpr std::uintmax_t MAX_READ_BYTES = std::uintmax_t{256} << 20;

/// The whole file `p` as bytes; `reason` says why it could not be read (a folder, a FIFO or a
/// device, no access, more than `max_bytes`…). Only regular files (or links to them) are read,
/// and opening one never waits for a writer.
ReadResult read_file(const std::filesystem::path& p, std::string& bytes, std::string& reason,
                     std::uintmax_t max_bytes = MAX_READ_BYTES);

/// True when `p` is a regular file (or a link to one) holding exactly `bytes`; false when it is
/// anything else or cannot be read. Reads in blocks, never the whole file at once.
bool file_holds(const std::filesystem::path& p, std::string_view bytes);

}  // namespace mobrik
