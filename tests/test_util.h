#pragma once

// Helpers shared by the test suites.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <string_view>
#include <vector>

namespace mobrik::test {

/// A fresh folder under the system's temporary folder, removed with its contents at the end.
struct TempDir {
  std::filesystem::path path;

  TempDir() {
    static std::atomic<int> serial{0};
    // 64 random bits keep folders of parallel test processes apart; the serial those of one.
    std::random_device rd;
    const unsigned long long token = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    path = std::filesystem::temp_directory_path() /
           ("mobrik-test-" + std::to_string(token) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return (path / name).string(); }

  /// The names in the folder (or its sub-folder `sub`), sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path / sub))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Sets (or with nullopt unsets) an environment variable to UTF-8 text for the test's length.
class Env {
 public:
  Env(std::string name, std::optional<std::string> value) : _name(std::move(name)) {
    _old = _get(_name);
    _set(_name, value);
  }
  ~Env() { _set(_name, _old); }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  static std::optional<std::string> _get(const std::string& name) {
#ifdef _WIN32
    const wchar_t* v = _wgetenv(_path(name).c_str());
    if (!v) return std::nullopt;
    return _utf8(std::filesystem::path(v));
#else
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
#endif
  }
  static void _set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable there.
    _wputenv_s(_path(name).c_str(), value ? _path(*value).c_str() : L"");
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
  }
  static std::filesystem::path _path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  [[maybe_unused]] static std::string _utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }
  std::string _name;
  std::optional<std::string> _old;
};

/// `text` with the line ends this platform's files are written with: CR LF on Windows.
inline std::string native_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
#ifdef _WIN32
    if (c == '\n') out += '\r';
#endif
    out += c;
  }
  return out;
}

/// The whole file as bytes ("" when it cannot be read).
inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Replaces the file's content with `bytes`.
inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The names in `dir` that start with `prefix`, in the folder's order.
inline std::vector<std::string> names_starting(const std::filesystem::path& dir,
                                               std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

/// The cells of each line of a tab-separated file after its header line (none for a missing
/// file).
inline std::vector<std::vector<std::string>> tsv_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::string cell;
    for (char c : line) {
      if (c != '\t') {
        cell += c;
        continue;
      }
      f.push_back(std::move(cell));
      cell.clear();
    }
    if (!cell.empty()) f.push_back(std::move(cell));
    rows.push_back(std::move(f));
  }
  return rows;
}

}  // namespace mobrik::test
