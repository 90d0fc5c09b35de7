// A scratch directory for one test.
//
// Made fresh under /tmp with mkdtemp, so that two runs of the suite side by side
// never share one and a directory left by a crashed run is never reused; removed
// with everything in it (by std::filesystem, never through a shell) when the object
// goes. A test that runs the program in-process enters it (the default): the
// program's files are then plain names in the current directory, and the old
// current directory comes back at the end. A test that starts the built programs in
// it stays outside and names the files by path (`dir / "VORN.DAT"`).
//
// A directory that cannot be made or entered is a test failure (ADD_FAILURE); the
// object then holds an empty path.
#pragma once

#include <string>
#include <string_view>


namespace support {

class ScratchDir {
 public:
  enum class Enter { kYes, kNo };

  explicit ScratchDir(Enter enter = Enter::kYes);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a file in the directory.
  std::string operator/(std::string_view name) const;
  // Removes everything in the directory, which stays (the next case of a table).
  void Clear();

 private:
  std::string path_;
  std::string previous_;  // the current directory before, when entered
};

}  // namespace support
