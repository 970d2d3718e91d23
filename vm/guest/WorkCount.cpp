#include "vm/guest/WorkCount.h"

#include <cstdio>

namespace vorlanguest {

void WorkCount::report(unsigned long long count, const char* what) {
  std::printf("vorlan-guest: counted %llu %s\n", count, what);
  std::fflush(stdout);
}

}  // namespace vorlanguest
