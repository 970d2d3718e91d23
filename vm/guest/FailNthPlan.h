// Which walks the fail-nth program takes and which n each fails for an
// operation of a given number of allocations. Each n costs a start-up, so an
// operation of thousands (the add device) is sampled unless told otherwise,
// and one walk can be shared among machines side by side, each taking every
// m-th n from its own first. A walk at every n of the add device is a day
// of machines: it can be taken alone, so that none of them repeats the
// other walks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlanguest {

struct FailNthPlan {
  // An operation with this many allocations or fewer (a request, a close,
  // the bind: the probe's 104 in the debug kernel, most of its rounds
  // refused before a start-up) is walked at every n whatever the sample.
  static constexpr uint32_t kEveryUpTo = 128;

  bool every = false;
  // A round costs a start-up (about a minute in the debug kernel): the
  // default keeps the add device's walk near 20 minutes.
  uint32_t dense = 5;
  uint32_t samples = 5;
  // This machine's share of the walk: part from 0 to parts - 1.
  uint32_t part = 0;
  uint32_t parts = 1;

  // The walks, as the kernel command line names them
  // (vorlan.failnth.walk=add,close).
  enum Walk : uint32_t { kBind = 1, kAddDevice = 2, kRequests = 4, kClose = 8, kWorker = 16, kLoad = 32 };
  static constexpr uint32_t kEveryWalk = kLoad | kBind | kAddDevice | kRequests | kClose | kWorker;
  uint32_t walks = kEveryWalk;

  bool takes(uint32_t walk) const { return (walks & walk) != 0; }

  // The walks a comma-separated list names: 0 when it names none, or a
  // name that is not a walk's (a typing error must not walk nothing and
  // pass).
  static constexpr std::pair<const char*, uint32_t> kNames[] = {
      {"load", kLoad}, {"bind", kBind}, {"add", kAddDevice}, {"requests", kRequests}, {"close", kClose}, {"worker", kWorker}};

  // The names, for a message: "bind, add, ...".
  static std::string walkNames() {
    std::string names;
    for (const auto& [name, walk] : kNames) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
  }

  static uint32_t walksNamed(const std::string& list) {
    uint32_t named = 0;
    for (size_t from = 0; from <= list.size();) {
      const size_t comma = std::min(list.find(',', from), list.size());
      const std::string word = list.substr(from, comma - from);
      const auto* found = std::find_if(std::begin(kNames), std::end(kNames),
                                       [&](const std::pair<const char*, uint32_t>& n) { return word == n.first; });
      if (found == std::end(kNames)) return 0;
      named |= found->second;
      from = comma + 1;
    }
    return named;
  }

  // The n walked for an operation that made `count` allocations: every one
  // up to the dense bound, then about `samples` more spread up to the last;
  // of those, this machine's share.
  std::vector<uint32_t> walk(uint32_t count) const {
    std::vector<uint32_t> ns;
    const uint32_t denseEnd = every || count <= kEveryUpTo ? count : std::min(count, dense);
    for (uint32_t n = 1; n <= denseEnd; ++n) ns.push_back(n);
    if (denseEnd < count) {
      const uint32_t spread = std::max<uint32_t>(1, samples);
      const uint32_t stride = std::max<uint32_t>(1, (count - denseEnd + spread - 1) / spread);
      for (uint32_t n = denseEnd + stride; n < count; n += stride) ns.push_back(n);
      ns.push_back(count);
    }
    std::vector<uint32_t> share;
    for (size_t i = part; i < ns.size(); i += std::max<uint32_t>(1, parts)) share.push_back(ns[i]);
    return share;
  }
};

}  // namespace vorlanguest
