// A POSIX access ACL as the kernel stores it in system.posix_acl_access, for
// tests that give a file one without the acl tools.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace gstest {

struct AclEntry {
  std::uint32_t tag;       // 0x01 owner, 0x02 a named user, 0x04 group, 0x08 a named group, 0x10 mask, 0x20 others
  std::uint32_t perm;      // rwx as 4, 2, 1
  std::uint32_t id = ~0u;  // the named user's or group's id; none for the other tags
};

// Version 2, then for every entry its tag and permissions (2 bytes each) and
// its id (4 bytes), little-endian.
inline std::string accessAcl(std::initializer_list<AclEntry> entries) {
  std::string acl;
  const auto put = [&acl](std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) acl += static_cast<char>(v >> (8 * k));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return acl;
}

}  // namespace gstest
