#pragma once
// Checks on the files a run reads and replaces, shared by both roads. Each
// answers null when the file may be used, else a short static reason that
// callers put after the file's name.

namespace fileguard {

// The reasons, comparable by address.
extern const char kNoName[];
extern const char kMissing[];
extern const char kUnreadable[];
extern const char kFolder[];
extern const char kNotRegular[];
extern const char kReadOnly[];
extern const char kFolderReadOnly[];

// An input (photo, preset, parameter file) must be a regular file once links
// are followed: opening a FIFO or a device would block or read endlessly.
const char* inputProblem(const char* path);

// A save may create a missing file or replace a regular one the user may
// write; a folder, device, FIFO or socket (links followed) and a read-only
// file are refused before anything is written.
const char* targetProblem(const char* path);

// The same, and the folder must take the temporary file a save writes first.
const char* saveProblem(const char* path);

} // namespace fileguard
