// Times the start of two programs in pairs: each round runs one and then the
// other (alternating which goes first), so that both see the same machine
// state; prints the median wall time of each and their ratio.
//   startup_bench <runs> <program A> <program B> [arguments for both ...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One run with standard output and error sent to /dev/null; microseconds.
double runOnce(const char* program, const std::vector<char*>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(program);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <runs> <program A> <program B> [arguments ...]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::vector<char*> args(argv + 4, argv + argc);
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      a.push_back(runOnce(argv[2], args));
      b.push_back(runOnce(argv[3], args));
    } else {
      b.push_back(runOnce(argv[3], args));
      a.push_back(runOnce(argv[2], args));
    }
  }
  const double ma = median(a), mb = median(b);
  std::printf("%-40s median %7.2f ms\n%-40s median %7.2f ms\nratio %.3f (%d paired runs)\n",
              argv[2], ma / 1000, argv[3], mb / 1000, ma / mb, runs);
  return 0;
}
