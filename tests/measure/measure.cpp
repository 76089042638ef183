// Runs one program and records the most memory it held, for the tests. A child
// forked from a large process starts with the parent's resident size as its
// peak (vfork and posix_spawn too: the kernel takes the peak of the memory the
// child had before exec), so the test program starts this small launcher, and
// the launcher forks the measured program from its own few pages.
//
// measure <folder> <resource> <limit> <cgroup.procs or -> <program> [arguments]
// The program runs in <folder> with standard input from /dev/null and its
// output in .stdout and .stderr there. A <resource> of 0 or more has its soft
// limit set to <limit> in the program alone; a cgroup.procs file moves the
// program into that control group before it starts. The launcher writes the
// wait status and the peak (KiB) to .measure in the folder and exits 0; 1 when
// it could not start the program at all.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 6) return 1;
  const char* folder = argv[1];
  const int resource = std::atoi(argv[2]);
  const unsigned long long limit = std::strtoull(argv[3], nullptr, 10);
  const char* procs = argv[4];
  if (chdir(folder) != 0) return 1;
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (std::strcmp(procs, "-") != 0) {
      // "0" names the process that writes it.
      const int group = open(procs, O_WRONLY);
      if (group < 0 || write(group, "0", 1) != 1 || close(group) != 0) _exit(123);
    }
    if (resource >= 0) {
      rlimit tight{};
      getrlimit(resource, &tight);
      tight.rlim_cur = static_cast<rlim_t>(limit);
      if (setrlimit(resource, &tight) != 0) _exit(120);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    execv(argv[5], argv + 5);
    _exit(122);
  }
  int raw = 0;
  rusage usage{};
  if (wait4(pid, &raw, 0, &usage) != pid) return 1;
  FILE* record = std::fopen(".measure", "w");
  if (record == nullptr) return 1;
  std::fprintf(record, "%d %ld\n", raw, usage.ru_maxrss);
  return std::fclose(record) == 0 ? 0 : 1;
}
