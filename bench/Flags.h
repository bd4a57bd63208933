// The benchmark programs' own flags, each --name=value, taken out of the command line
// before the benchmark library reads the rest.
//
//     long products = 1000;
//     vlx::bench::Flags flags;
//     flags.Number("products", 1, 1000000, products);
//     if (!flags.Take(argc, argv)) return 1;   // argv now holds only the other arguments
//
// A value that is no number, or one outside its range, is refused: Take prints the flag
// with what it takes and leaves every value as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlx::bench {

class Flags {
 public:
  // --name=N, a whole number from min to max.
  void Number(std::string name, long min, long max, long& value);
  void Number(std::string name, unsigned long min, unsigned long max, unsigned long& value);
  // --name alone: on.
  void Switch(std::string name, bool& on);
  // --name=A,B,C: whole numbers from min to max, at least one, each larger than the one
  // before when increasing; what names what they count in the refusal ("files").
  void Numbers(std::string name, long min, long max, std::vector<long>& values, std::string what,
               bool increasing = false);

  // Reads the flags given and takes them out of argv, keeping the others in their order
  // (argc becomes their count, argv[0] kept). False when one is refused, with its reason
  // on stderr; no value is then set.
  bool Take(int& argc, char** argv) const;

 private:
  struct Flag {
    std::string name;
    std::string takes;  // what the refusal says the flag takes; empty for a switch
    // Reads the text after '=' into a pending value; false when it is refused.
    std::function<bool(std::string_view)> read;
    std::function<void()> set;  // sets the pending value
  };
  std::vector<Flag> flags_;
};

// The numbers of a list "A,B,C", each from min to max, in numbers; false when the text is
// no such list (nothing is then kept).
bool ReadNumbers(std::string_view list, long min, long max, std::vector<long>& numbers);

}  // namespace vlx::bench
