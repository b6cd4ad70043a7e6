"""A preload that makes a child count only the cores it may run on.

The helper sizes its decoder's thread pool from std::thread::hardware_concurrency(), which
counts every online core of the machine, not the ones `taskset` or a container allows.
With more threads than allowed cores, ggml's spinning barriers make a decode tens of times
slower. With this preload the child sees what a two-core machine would report, so both the
helper as it is and the helper as a real two-core machine runs it can be measured.
"""
import os
import subprocess

SOURCE = r"""
#define _GNU_SOURCE
#include <sched.h>
#include <unistd.h>
#include <dlfcn.h>
static int allowed(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}
int get_nprocs(void) { return allowed(); }
int get_nprocs_conf(void) { return allowed(); }
long sysconf(int name) {
  static long (*real)(int);
  if (name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF) return allowed();
  if (!real) real = (long (*)(int))dlsym(RTLD_NEXT, "sysconf");
  return real(name);
}
"""

LIBRARY = "/tmp/whisper-bench-allowed-cores.so"


def preload():
    """Builds the preload once; returns its path."""
    if not os.path.exists(LIBRARY):
        source = LIBRARY + ".c"
        with open(source, "w") as f:
            f.write(SOURCE)
        subprocess.run(["gcc", "-shared", "-fPIC", "-O2", "-o", LIBRARY, source, "-ldl"],
                       check=True)
    return LIBRARY


def allowed_cores_env(env):
    """`env` with the preload, for a child that should count only its allowed cores."""
    return dict(env, LD_PRELOAD=preload())
