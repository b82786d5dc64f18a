// Named byte sections: the form in which persistent state (pickles) leaves
// and re-enters the native code. A writer appends typed arrays under names; a
// reader hands them back after checking that their lengths hold whole items,
// and remembers what was read so that a state carrying anything else can be
// refused. Arrays are little-endian items without padding.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace routelace {

static_assert(std::endian::native == std::endian::little,
              "state sections are written in the host's byte order, which must be little-endian");

// Any state that cannot be loaded: unknown version, a missing or unexpected
// section, sizes that disagree, values out of range.
class StateError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct StateSection {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

class StateWriter {
 public:
  template <class T>
  void put(std::string name, const std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    StateSection& section = sections_.emplace_back();
    section.name = std::move(name);
    section.bytes.resize(items.size() * sizeof(T));
    if (!items.empty()) std::memcpy(section.bytes.data(), items.data(), section.bytes.size());
  }

  std::vector<StateSection>& sections() { return sections_; }

 private:
  std::vector<StateSection> sections_;
};

class StateReader {
 public:
  // The bytes must stay valid and unchanged while the reader is used.
  void add(const std::string& name, std::span<const std::uint8_t> bytes) {
    if (!sections_.emplace(name, Entry{bytes, false}).second) throw StateError("state names '" + name + "' twice");
  }

  template <class T>
  std::vector<T> take(const std::string& name) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::span<const std::uint8_t> bytes = take_bytes(name);
    if (bytes.size() % sizeof(T) != 0)
      throw StateError("state entry '" + name + "' holds " + std::to_string(bytes.size()) +
                       " bytes, not a whole number of " + std::to_string(sizeof(T)) + "-byte items");
    std::vector<T> items(bytes.size() / sizeof(T));
    if (!items.empty()) std::memcpy(items.data(), bytes.data(), bytes.size());
    return items;
  }

  bool has(const std::string& name) const { return sections_.count(name) != 0; }

  std::span<const std::uint8_t> take_bytes(const std::string& name) {
    auto found = sections_.find(name);
    if (found == sections_.end()) throw StateError("state is missing the entry '" + name + "'");
    found->second.taken = true;
    return found->second.bytes;
  }

  // Refuses a state with entries that nothing read.
  void expect_all_taken() const {
    for (const auto& [name, entry] : sections_)
      if (!entry.taken) throw StateError("state has an unexpected entry '" + name + "'");
  }

 private:
  struct Entry {
    std::span<const std::uint8_t> bytes;
    bool taken;
  };
  std::map<std::string, Entry> sections_;
};

// Refuses arrays whose lengths disagree.
inline void expect_length(const char* name, std::size_t actual, std::size_t expected) {
  if (actual != expected)
    throw StateError("state entry '" + std::string(name) + "' has " + std::to_string(actual) + " items where " +
                     std::to_string(expected) + " are expected");
}

}  // namespace routelace
