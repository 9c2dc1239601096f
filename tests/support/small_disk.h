#pragma once
// A real full disk for tests: a small tmpfs mounted in a private mount namespace of a child
// process, so nothing outside that process sees it. Needs the right to mount (root, or user
// namespaces); tests skip with a message where neither is given.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellumar::testing {

// For a freshly forked child (one thread): a mount namespace of its own with a tmpfs of `bytes` at
// folder (which must exist). False when this system does not allow it.
bool mountSmallDisk(const std::filesystem::path& folder, std::size_t bytes);

// Runs body in a forked child on such a disk at folder and gives what it returns (by convention
// the list of what went wrong: empty when all went as expected). Nothing when no small disk can be
// mounted here; "child died" text when the child ended without answering.
std::optional<std::string> onSmallDisk(const std::filesystem::path& folder, std::size_t bytes,
                                       const std::function<std::string()>& body);

// Fills the file system that holds folder with a file of zeros until no byte more fits; gives it.
std::filesystem::path fillDisk(const std::filesystem::path& folder);

// The folder as another process sees it from here: through /proc/<pid>/root, which crosses into
// that process's mount namespace.
std::filesystem::path seenBy(pid_t pid, const std::filesystem::path& folder);

}  // namespace vellumar::testing
