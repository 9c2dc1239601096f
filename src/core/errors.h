#pragma once
// Failures that carry the Chinese text shown to the user. The UI boundary (runWithToast) turns
// either into a toast; the MCP tool wrapper turns them into error results.
#include <stdexcept>
#include <string>

namespace vellumar {

// A refused operation, e.g. "至少保留一个账本".
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& message) : std::runtime_error(message) {}
};

// Invalid input, e.g. "金额超出范围".
class ArgumentError : public std::runtime_error {
 public:
  explicit ArgumentError(const std::string& message) : std::runtime_error(message) {}
};

// Text that is not in the expected format, e.g. a client's configuration file that is no JSON object.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vellumar
