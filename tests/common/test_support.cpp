/*
 * Implements the shared helpers with POSIX calls: mkdtemp makes the per-test folders and popen
 * runs shell commands. RunCli fixes standard input and the locale before it runs the built binary.
 */
#include "common/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trovium::test {

std::string TestDataPath(const std::string& relative) { return std::string(TROVIUM_TESTDATA_DIR) + "/" + relative; }

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "trovium-test-XXXXXX").string();
  char* made = ::mkdtemp(templ.data());
  path_ = made ? made : templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing inside a destructor.
  std::filesystem::remove_all(path_, ec);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing file gives an empty vector, the same result as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

CommandResult RunCommand(const std::string& shell_command) {
  CommandResult r;
  FILE* p = ::popen(shell_command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  // A command ended by a signal reports -1, just like one that never ran.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

CommandResult RunCli(const std::string& args, const std::string& env) {
  // Standard input is /dev/null unless args pipe into it: a question never waits on the tester's terminal.
  // The program speaks English unless `env` asks for another language, whatever the tester's locale.
  return RunCommand("exec </dev/null; export LC_ALL= LC_MESSAGES= LANG=C.UTF-8; " + (env.empty() ? "" : env + " ") +
                    TROVIUM_BIN_DIR + "/trovium-cli " + args);
}

::testing::AssertionResult RequireTool(const std::string& program) {
  // command -v exits 0 only when the name resolves; single quotes keep the shell from expanding
  // it.
  if (RunCommand("command -v '" + program + "' 2>/dev/null").exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << program << " is not installed (scripts/install-deps.sh installs it)";
}

}  // namespace trovium::test
