// The built program run without a terminal: standard input from /dev/null, standard output
// and standard error caught, the exit status returned.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Finished {
  int status = -1;  // the exit status; -1 when the program did not end by itself
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Runs `program` with `args` in directory `cwd` (empty: this one).
inline Finished run_without_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                                     const std::filesystem::path& program = KOV_EXE) {
  char out_name[] = "/tmp/kov-out-XXXXXX", err_name[] = "/tmp/kov-err-XXXXXX";
  int out = ::mkstemp(out_name), err = ::mkstemp(err_name);
  Finished f;
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  int st = 0;
  if (pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) f.status = WEXITSTATUS(st);
  ::close(out);
  ::close(err);
  f.out = slurp(out_name);
  f.err = slurp(err_name);
  ::unlink(out_name);
  ::unlink(err_name);
  return f;
}

}  // namespace e2e
