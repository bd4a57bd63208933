/*
 * Parses command-line flags in two phases, so that a refused flag leaves every caller's variable
 * as it was. Each value flag stores two closures sharing one heap-held pending value: the first
 * parses and range-checks text into it, the second copies it to the caller's variable. Take runs
 * the first kind while walking argv and the second only after the whole line is accepted. The
 * variables are captured by reference, so they must still exist when Take runs.
 */
#include "Flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

namespace vlx::bench {
namespace {

// The whole text as one number from min to max.
template <class T>
bool ReadNumber(std::string_view text, T min, T max, T& value) {
  T read{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  // from_chars stops at the first character it cannot use, so the comparison with the text's end
  // is what refuses "12x".
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || read < min || read > max)
    return false;
  value = read;
  return true;
}

}  // namespace

bool ReadNumbers(std::string_view list, long min, long max, std::vector<long>& numbers) {
  std::vector<long> read;
  // The bound includes list.size() so that a trailing comma is refused: for "1,2," the last pass
  // starts at 4 and reads an empty item.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    long number = 0;
    if (!ReadNumber(list.substr(at, comma - at), min, max, number)) return false;
    read.push_back(number);
    at = comma + 1;
  }
  numbers = std::move(read);
  return true;
}

void Flags::Number(std::string name, long min, long max, long& value) {
  auto pending = std::make_shared<long>(value);
  flags_.push_back({std::move(name), fmt::format("from {} to {}", min, max),
                    [=](std::string_view text) { return ReadNumber(text, min, max, *pending); },
                    [pending, &value] { value = *pending; }});
}

void Flags::Number(std::string name, unsigned long min, unsigned long max, unsigned long& value) {
  auto pending = std::make_shared<unsigned long>(value);
  flags_.push_back({std::move(name), fmt::format("from {} to {}", min, max),
                    [=](std::string_view text) { return ReadNumber(text, min, max, *pending); },
                    [pending, &value] { value = *pending; }});
}

void Flags::Numbers(std::string name, long min, long max, std::vector<long>& values, std::string what,
                    bool increasing) {
  auto pending = std::make_shared<std::vector<long>>(values);
  flags_.push_back({std::move(name),
                    fmt::format("a list of numbers of {} from {} to {}{}", what, min, max,
                                increasing ? ", in increasing order" : ""),
                    [=](std::string_view text) {
                      std::vector<long> read;
                      if (!ReadNumbers(text, min, max, read)) return false;
                      // Equal neighbours are refused too, as in "3,3".
                      for (std::size_t i = 1; increasing && i < read.size(); ++i)
                        if (read[i] <= read[i - 1]) return false;
                      *pending = std::move(read);
                      return true;
                    },
                    [pending, &values] { values = *pending; }});
}

void Flags::Switch(std::string name, bool& on) {
  flags_.push_back({std::move(name), "", [](std::string_view) { return true; }, [&on] { on = true; }});
}

bool Flags::Take(int& argc, char** argv) const {
  std::vector<const Flag*> given;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const Flag* found = nullptr;
    for (const Flag& flag : flags_) {
      if (argument.substr(0, 2) != "--" || argument.substr(2, flag.name.size()) != flag.name) continue;
      const std::string_view rest = argument.substr(2 + flag.name.size());
      // The name matched only as a prefix: for a flag "members", "--members2=5" leaves "2=5",
      // which has no leading '=' and is passed over.
      if (flag.takes.empty() ? rest.empty() : rest.substr(0, 1) == "=") found = &flag;
    }
    if (!found) {
      argv[kept++] = argv[i];
      continue;
    }
    // The 3 counts the two dashes and '='. A switch has no '=', so the minimum keeps substr from
    // throwing past the end.
    if (!found->read(argument.substr(std::min(argument.size(), found->name.size() + 3)))) {
      std::fprintf(stderr, "--%s: %s\n", found->name.c_str(), found->takes.c_str());
      return false;
    }
    given.push_back(found);
  }
  // A flag given twice has one pending value, so its last text wins.
  for (const Flag* flag : given) flag->set();
  argc = kept;
  argv[kept] = nullptr;
  return true;
}

}  // namespace vlx::bench
