#pragma once
#include <cstdint>
#include <string>

// Files behind the exchange segments, in the per-user rendezvous directory
//   <base>/boost_interprocess_<user>/Velmor_IPC/<segment name>
// base is "/tmp", or $ORVELLA_IPC_BASE when set (tests keep their own).
// The user name comes from the password database: $USER may be unset.
namespace ipcfiles {

std::string baseDir();
std::string userDir();
std::string segmentDir();
std::string segmentPath(const char* name);

// Creates both directories 0700, or accepts existing ones only when they are
// real directories owned by us (their mode tightened to 0700). Then removes
// our own stale segment names from the per-user directory: plain files only,
// nothing of anyone else, no recursion. False with a reason when unusable.
bool prepareDirs(std::string* why);

// Removes a segment file; a missing file is fine. Creates no directory.
void removeName(const char* name);

// Fresh file (exclusive, no links followed, 0600) sized to `size` bytes,
// zero-filled. 0, or -1006 when it cannot be created, -1000 when it cannot
// be sized (the file is removed again).
int createFile(const char* name, uint64_t size, std::string* why);

// Backs the pages of a mapped segment for writing in one call, instead of one
// fault per page as the first pass over them writes: the file's pages cost
// far more to fault in one by one. Quietly nothing where the system cannot.
void prefaultForWrite(void* data, uint64_t bytes);

// True when the name is a regular file of ours that we can open read-write.
bool checkFile(const char* name, std::string* why);

} // namespace ipcfiles
