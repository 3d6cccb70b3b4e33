#pragma once
// Where a tavi-media command writes its outputs, so that it can never destroy a file it reads
// and never leaves a half-written file under an output's name:
// - A regular file (existing or not) is written into a hidden staging folder that the command
//   creates beside it, and renamed to its name only once it is complete (Commit). A name that
//   is a symbolic link to a regular file is written through the link.
// - An existing device or pipe (/dev/null, a FIFO) is written directly; it is never removed.
// - An output that is the input (the same file by device and inode: by path, symbolic link,
//   hard link or another spelling of the path) or an existing folder is refused.
// On every way out without a successful Commit, everything in the staging folder and the folder
// itself are removed; a failed Commit also removes the outputs it had already renamed into place.
// Nothing else is ever removed.

#include <sys/stat.h>

#include <string>
#include <vector>

class CStagedOutput final {
 public:
  // `input_path` is the file the command reads (already known to be a regular file).
  explicit CStagedOutput(const std::string& input_path);
  ~CStagedOutput();
  CStagedOutput(const CStagedOutput&) = delete;
  CStagedOutput& operator=(const CStagedOutput&) = delete;

  // For a command with one output: checks `final_path` and chooses where to write it
  // (WritePath). False with a one-line `error` when the output cannot be written there.
  bool PrepareSingle(const std::string& final_path, std::string& error);
  // The path the converter writes to.
  const std::string& WritePath() const { return m_writePath; }

  // For a command whose outputs are named only while it runs: creates the staging folder beside
  // `sample_final_path` (one of the outputs' names). False with `error` when it cannot.
  bool BeginFolder(const std::string& sample_final_path, std::string& error);
  const std::string& StagingFolder() const { return m_folder; }
  // Records that the staged file `staged_path` becomes `final_path` at Commit.
  void Add(const std::string& staged_path, const std::string& final_path);

  // Checks every final name (not the input, not a folder, not a device) and then renames every
  // staged file into place. False with `error` when anything fails; nothing created stays.
  bool Commit(std::string& error);

 private:
  // Removes what is in the staging folder and the folder.
  void RemoveStaging();
  // The final name to write: a symbolic link to a regular file is followed.
  static std::string Resolve(const std::string& path);
  // Empty when `path` may take an output; else why not, naming the output `shown` (the name the
  // user gave).
  std::string RefusalFor(const std::string& path, const std::string& shown) const;

  struct stat m_input {};
  bool m_inputKnown = false;
  std::string m_inputPath;
  std::string m_folder;  // the staging folder; empty when there is none
  std::string m_writePath;
  struct Move {
    std::string m_staged;
    std::string m_final;  // a symbolic link followed
    std::string m_shown;  // as the user named it
  };
  std::vector<Move> m_moves;
  bool m_committed = false;
};
