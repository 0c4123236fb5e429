#pragma once

// Runs the mobrik-cli binary as a child process (through QProcess, so on every platform),
// feeding it standard input and collecting its output, so command-line behaviour is tested end
// to end.

#include <string>
#include <utility>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mobrik::test {

struct CliResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

/// How to start the child beyond its arguments and input.
struct CliSetup {
  std::vector<std::pair<std::string, std::string>> env;  ///< variables set for the child
  std::string stdout_file;  ///< standard output goes to this file instead of `out`
  bool merge_err = false;   ///< standard error goes into `out` too, in the order written
};

/// Runs MOBRIK_CLI with `args`, writing `input` to its standard input.
inline CliResult run_cli(const std::vector<std::string>& args, const std::string& input = "",
                         const CliSetup& setup = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : setup.env)
    env.insert(QString::fromStdString(k), QString::fromStdString(v));
  p.setProcessEnvironment(env);
  if (setup.merge_err) p.setProcessChannelMode(QProcess::MergedChannels);
  if (!setup.stdout_file.empty())
    p.setStandardOutputFile(QString::fromStdString(setup.stdout_file), QIODevice::Append);
  QStringList argv;
  for (const auto& a : args) argv << QString::fromStdString(a);
  p.start(QString::fromUtf8(MOBRIK_CLI), argv);
  if (!p.waitForStarted()) return {};
  p.write(input.data(), static_cast<qint64>(input.size()));
  p.closeWriteChannel();
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  CliResult r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  if (!setup.merge_err) r.err = p.readAllStandardError().toStdString();
  return r;
}

}  // namespace mobrik::test
