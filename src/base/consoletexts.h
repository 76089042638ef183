// Console messages about the run's own standard output (base/consoleout.h),
// in one place: users and scripts read them byte for byte.
#pragma once

namespace consoletext {

// Standard error, once at the end of a run some of whose output was lost.
inline constexpr const char* outputNotWritten = "ERROR: the run's output could not be written: ";  // then why

}  // namespace consoletext
