// The memory the system can give this process now, and whether a block's
// large buffers fit in it. A block asks before it takes them: memory granted
// on paper (overcommitted) is only found missing when its pages are written,
// and then the system kills the process instead of letting the block fail.
#pragma once
#include <limits>
#include <string>

namespace sysmem {

// Bytes the system can give now; infinity where nothing bounds them.
struct StRoom {
  double available = 0;     // memory the system can hand out without swapping
  double addressSpace = 0;  // address space left under the process's limit
  // Memory left under the limits of the process's control group (a container,
  // a batch job): the system kills a group that passes its limit, whatever
  // MemAvailable says about the machine.
  double group = std::numeric_limits<double>::infinity();
};

// MemAvailable of a /proc/meminfo text in bytes. Kernels before 3.14 do not
// estimate it: then MemFree + Buffers + Cached. Negative when the text has neither.
double availableFromMeminfo(const std::string& meminfo);

// Address space left under a soft limit of `limit` bytes with `mapped` bytes
// mapped already; infinity for no limit.
double addressSpaceLeft(double limit, double mapped);

// The folder of a process's memory control group and the mount point of its
// hierarchy, the highest folder whose limits can bind it.
struct StMemoryGroup {
  int version = 0;  // 1 or 2; 0 when the process has no memory group
  std::string dir;
  std::string top;
};

// The memory group of a process from its /proc/<pid>/cgroup text and its
// /proc/<pid>/mountinfo text: the hierarchy with the memory controller of
// version 1 where there is one, else the unified hierarchy of version 2.
StMemoryGroup memoryGroup(const std::string& procCgroup, const std::string& mountinfo);

// Bytes left under one group's limit from the texts of its files: `limit`
// less `usage` (memory.max and memory.current; version 1: memory.limit_in_bytes
// and memory.usage_in_bytes), with the inactive page cache of `stat`
// (memory.stat), which the kernel drops before it fails the group, as room.
// "max", a version 1 "unlimited" (a value near 2^63) and a limit that cannot
// be read mean no bound: infinity.
double groupRoom(const std::string& limit, const std::string& usage, const std::string& stat, int version);

// The tightest room of the group's folder and every folder above it up to
// the mount point: a parent's limit binds its children too.
double groupRoomIn(const StMemoryGroup& group);

// The room of this process now. Without /proc/meminfo the machine's whole
// memory stands for the available memory, as no better estimate exists.
StRoom roomNow();

// Whether `needed` bytes fit in `room`. A sixteenth of the smallest bound is
// kept for the rest of the run (thread stacks, file buffers, the pattern of a
// later block) and for other programs; a need that is no number never fits.
bool fits(double needed, const StRoom& room);

// fits(needed, roomNow()).
bool fitsNow(double needed);

// Under an address-space limit (ulimit -v), keeps the C library's allocator
// to one arena. Every further arena, which a thread opens when it allocates
// while another holds the first, reserves 64 MB of address space, and how
// many open depends on the threads' timing: a run that fits would fail by
// chance. Call it at the program's start, before any thread.
void oneArenaUnderAddressLimit();

}  // namespace sysmem
