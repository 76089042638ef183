// The save of a result file: written as a plain write would write it, put in
// the target's place only when complete, and removed when the run ends by a
// signal before then.
#pragma once
#include <functional>
#include <ios>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct rlimit;
struct stat;

namespace filetext {

// A file saved the way a plain write (`echo x > FILE`) of the same user
// would save it, without a half-written file or a file of another's making
// in the target's place:
//
// - the target's folder is opened once, and every later step is taken in
//   that folder (relative to its descriptor), so that a folder renamed or
//   swapped for another meanwhile changes nothing: the save stays in the
//   folder that holds the file it opened;
// - the target is judged as a plain write is judged, by the kernel, without
//   making or truncating anything: opened for writing through its name, links
//   followed (a link the kernel refuses to follow gives "Permission
//   denied"), and a file that is there opened again with O_CREAT, so that in
//   a sticky world-writable folder such as /tmp the rules for other users'
//   links, files and pipes (fs.protected_symlinks, fs.protected_regular,
//   fs.protected_fifos, as the system has them set) refuse what they refuse
//   a plain write, the file and what a link points to unchanged; a folder is
//   refused; an open that would wait (a pipe with no reader, a file under
//   another process's lease) waits as a plain write waits;
// - a symbolic link that it may follow is followed and stays: its links are
//   read (no /proc needed) to the folder and the name of the file the kernel
//   opened, checked to be that file; for a dangling one, the file it points
//   to is made; a link that lies on /proc (another process's descriptor,
//   /proc/PID/fd/N) names no path and is not read: the file is the one the
//   kernel's open reached through it, written as a plain write writes it (a
//   pipe, a socket or a device directly, a regular file in place, as it may
//   have no name left);
// - a target that names one of the run's own descriptors (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N) by its own text, or that leads
//   to one through links and folders (/proc/PID/task/TID/fd/N of any of the
//   run's threads too) that the kernel lets a plain write follow to the
//   descriptor's own file, is written into that descriptor where it stands,
//   after what the run printed before is flushed, on a line of its own where
//   it is the run's output, and never replaced; a regular file that the
//   descriptor writes where it stands (not opened to append) ends where the
//   saved data ends, as nothing older is left after it by a plain write;
// - a regular file with one link, in a folder the program may write, is
//   written under a short temporary name beside it (made new with O_EXCL, so
//   no file or link already there is used), synced to the disk (fsync) and
//   put in the target's place only when every write, the sync and the close
//   succeeded: exchanged with what the name holds (renameat2 with
//   RENAME_EXCHANGE), which is then removed only where it is the file that
//   was opened (a file moved onto the name meanwhile goes back under it,
//   untouched, and the save fails; so does the old file where it cannot be
//   removed, a failing device's error; where the file system has no
//   exchange, the name is looked at just before a plain rename, and a file
//   moved onto it in that instant is replaced), so that a failed overwrite
//   (full disk, lost device, an error halfway or one the device reports only
//   at the sync) leaves the previous file as it was,
//   and a crash after the save finds the new file whole; the folder is then
//   synced as far as it can be; the new file keeps the target's mode, owner
//   and group, its extended attributes (user.* notes, ACLs, SELinux labels)
//   and its inode flags (chattr's d, A, s, u, S and the like), and no access
//   of its own: an access ACL it took from its folder's default ACL is
//   removed, so that the file has the old one's ACL, or none where it had
//   none, as a plain write leaves it; where the owner, the group, an
//   attribute or a flag may not be read or cannot be given, the file is
//   written in place (below), and any other failure to read them (a failing
//   device) fails the save with the old file kept;
// - a target that cannot be exchanged or renamed over (a file bind-mounted
//   on its name, EBUSY or EXDEV) gets the complete temporary file written
//   into it in place (truncated, written, synced; each step checked), and
//   the temporary file is removed;
// - a new file is made the same way, with the mode a plain write gives (0666
//   less the umask, or the folder's default ACL); nothing is under its name
//   before it is whole: it takes the name at the commit (renameat2 with
//   RENAME_NOREPLACE, or where that is refused a hard link of the complete
//   file), and only where the name is still free (a file another process
//   put there meanwhile is left alone, and the save fails with "File
//   exists");
// - where the temporary file cannot be made for another reason than a folder
//   that refuses new files (no space or no inode left, a quota used up, a
//   device that fails, too many open files, no memory) the open fails with
//   that reason and the old file stays as it was;
// - a file with several hard links, a file in a folder that refuses a new
//   file (EACCES or EPERM: a folder the program may not write; EROFS: a
//   read-only file system, the file mounted writable from elsewhere), a file
//   in an append-only folder (chattr +a, where files can be made but not
//   renamed or removed; its flags are read before a temporary file is made),
//   a file whose owner or group the program could not give a new file
//   (fchown refuses with EPERM: another user's file it may write, an
//   ordinary user's own file of a group the user is not in; or with EINVAL:
//   an owner or group not mapped into the user namespace the program runs
//   in, as in a rootless container), in a user namespace other than the
//   first a file whose owner or group shows as the overflow id (an id not
//   mapped there shows so, and where the namespace maps the overflow id
//   itself, fchown to it would give the file to that id's user outside: the
//   two cannot be told apart from inside), a file with an extended attribute
//   the program cannot read (a user.* one of a file it may write but not
//   read) or give a new file (a security.* one for an ordinary user, an ACL
//   that names a user or group not mapped into the namespace), and one with
//   an inode flag it cannot give, are written in place (truncated, written,
//   synced, closed; each step checked): the file keeps its inode, its owner
//   and group, its attributes and flags, its access, and every name sees the
//   new content; a new file in an append-only folder is made under its own
//   name, as a plain write makes it, and its folder is synced after it;
// - a target that exists and is no regular file (a device such as /dev/null,
//   a named pipe) is written directly.
//
// Use it as an output stream; closeChecked (or commit) ends it:
//   filetext::AtomicFile out(name, std::ios::out | std::ios::binary);
//   if (!out) { ...cannot open: out.reason()... }
//   out << ...;
//   if (!filetext::closeChecked(out)) { ...not written, out.reason()... }
// Dropped without a commit (an exception, an early return), it removes its
// temporary file and leaves the target alone. A run ended by a signal whose
// default action ends it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
// SIGXCPU, SIGUSR1 and the like; the fault signals SEGV, BUS, ILL and FPE
// aside) removes the temporary files of its saves in progress and then ends
// as the signal ends it (installSaveSignals, called at the run's start or
// else by the first save, installs the handler, for the signals whose
// disposition is still the default); SIGKILL cannot be caught and leaves such
// a file behind. installSaveSignals also makes the run ignore SIGXFSZ (where
// its disposition is the default), so that a write beyond the file-size
// limit fails with "File too large" instead of killing the run; the commands
// the run starts get it back at its default (base/shellcommand.h). A
// temporary file that cannot be removed after a failure (a folder made
// append-only, or no longer writable, while the save was in progress) is
// named in reason(). The file is always written from its start (the open
// mode is accepted for the callers' sake; binary and text are the same
// here). seekp and tellp work, counted from the file's start (from where a
// descriptor of the run's stood; none where it appends).
class AtomicFile : public std::ostream {
 public:
  AtomicFile();
  explicit AtomicFile(const std::string& target, std::ios::openmode mode = std::ios::out);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile() override;
  // Opens the file for `target`; test the stream for success.
  void open(const std::string& target, std::ios::openmode mode = std::ios::out);
  // True from a successful open until commit.
  bool is_open() const;
  // Closes the file and, when it and every write succeeded, puts it in the
  // target's place; false otherwise, with the temporary file removed and the
  // stream failed.
  bool commit();
  // Why the last open or commit failed, as the system words the failing call
  // ("Permission denied", "No space left on device"), followed by "; the
  // temporary file NAME could not be removed: WHY" when it stays; "" when
  // nothing failed or the stream was failed by its user.
  const std::string& reason() const { return reason_; }

  // How a save writes the file it reached (chosen at the open, see the .cpp).
  enum class Way {
    direct,      // a descriptor of the run's own, a device, a pipe: written where it stands, nothing replaced
                 // or synced (every other way is synced to the disk at the commit)
    inPlace,     // the file itself, truncated, written and synced: its inode, owner, links and access stay
    replace,     // a temporary file beside it, synced and renamed over it at the commit
    create,      // a new file: a temporary file, synced and given the free name at the commit
    createHere,  // a new file in an append-only folder, made under its own name as a plain write makes it
  };

 private:
  class Buffer;
  // Ends the save as failed, with `reason` (and, when its temporary file
  // cannot be removed, that file's name).
  void giveUp(std::string reason);
  void refuse(int err);
  // Writes into the run's own descriptor `descriptor` where it stands.
  void startOnDescriptor(int descriptor);
  // Begins a new file under a temporary name: 0, or the errno of a failure.
  int startNewFile();
  // Begins the replacement of the regular file open on `fd` (its status
  // `old`) by a temporary file beside it: 0 with the temporary file attached;
  // kWriteInPlace (in the .cpp) where the file is to be written in place
  // instead; or the errno of a failure.
  int startReplacement(int fd, const struct stat& old);
  // Puts the complete temporary file in the place of the file opened, old_,
  // and removes that file, never another: true, or false with the save given
  // up.
  bool replaceOld();
  // Removes the temporary file and gives its slot back: 0, or the errno of a
  // failed removal (the name then stays in temp_).
  int removeTemporary() noexcept;
  // Closes the files and removes the temporary one, as far as it can.
  void discard() noexcept;
  std::unique_ptr<Buffer> buffer_;
  Way way_ = Way::direct;
  int folder_ = -1;    // the folder that holds the file (O_PATH), from the open to the end
  std::string name_;   // the file's name in folder_
  std::string shown_;  // folder_ as the target or its last link named it, for messages ("" or "a/b/")
  int old_ = -1;       // the file replaced, open for writing: the name must still hold it at the commit, and it is
                       // written through where it cannot be renamed over
  std::string temp_;   // the temporary file's name in folder_; empty when there is none
  int slot_ = -1;      // where temp_ is registered for removal when a signal ends the run; -1 for nowhere
  std::string reason_;
};

// The file's name for a message, with the reason the save failed when one is
// known: "g.xyz (Permission denied)" or "g.xyz".
std::string nameWithReason(const std::string& name, const AtomicFile& file);

// Commits the file (see AtomicFile::commit).
bool closeChecked(AtomicFile& out);

// Sets the signal dispositions the saves rely on (see AtomicFile): SIGXFSZ
// ignored where it is at its default, and the handler that removes the
// temporary files of the saves in progress; and, where the CPU-time limit's
// soft and hard values are the same (as `ulimit -t` sets them, so that the
// limit would end the run by SIGKILL), the soft one a second lower, so that
// the handled SIGXCPU comes first. The first save calls it; a run calls it at
// its start, before any thread and any write, so that every write beyond the
// file-size limit fails with "File too large" instead of killing the run.
void installSaveSignals();

// Whether the saves made SIGXFSZ ignored (its disposition was the default
// when installSaveSignals ran).
bool savesIgnoreFileSizeSignal();

// The CPU-time limit the run was started with, where installSaveSignals
// lowered its soft value: true, with `started` set to it; false where the
// limit is the one the run was started with. The commands the run starts get
// it back (base/shellcommand.h).
bool cpuLimitLowered(struct rlimit& started);

// Whether the folder that holds `path` ("pdhfiles.tmp", "run/g.xyz") lets
// files be made in it but neither renamed nor removed (chattr +a); false
// where its flags cannot be read.
bool appendOnlyFolderOf(const std::string& path);

namespace detail {
// For tests: the next temporary file names (without a folder) are taken from
// `names` before random ones, so that a test can put a file in their way.
void nextTemporaryNames(std::vector<std::string> names);
// For tests: the next sync of a saved file to the disk fails with `err` (an
// errno value, as a device that reports a write-back error gives it).
void nextSyncFails(int err);
// For tests: how many folders the saves have synced so far (a new name made
// to reach the disk).
unsigned folderSyncs();
// For tests: `step` runs once, in the next commit of a file that replaces
// another, just before the new file takes the name (the moment at which
// another process could still move a file onto it), so that a test can put
// one there without depending on timing.
void atNextCommit(std::function<void()> step);
}  // namespace detail

}  // namespace filetext
