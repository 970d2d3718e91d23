// What a guest program did, on the console for the boot's verdict
// (vm/image/verdict.sh): a program that ends without its count line, or
// with a count below its floor (vm/guest/floors.txt), fails the boot
// whatever its exit code, so that one cut short or made to return at once
// does not pass as one that did its work.
#pragma once

namespace vorlanguest {

class WorkCount {
 public:
  // Prints "vorlan-guest: counted <count> <what>", <what> one word, the
  // floor table's name for it.
  static void report(unsigned long long count, const char* what);
};

}  // namespace vorlanguest
