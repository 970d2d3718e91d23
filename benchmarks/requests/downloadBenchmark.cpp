// One subroutine download alone, through the driver record's ioctl callback
// on a started driver over the simulated board: the built-in package's
// table and an image of its length (2,703 words), copied in, written word
// by word into the local RAM, registered, and followed by the error
// responses and the alarm macro. A download that no other crosses should
// cost what it did before downloads were made one at a time. Run by hand:
//   ./build/vorlan_benchmarks --benchmark_filter=Download
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "kal/host/tHostHarness.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/tIOControlEnvelope.h"
#include "requests/RequestRecords.h"
#include "simboard/QuillBoard.h"

namespace {

namespace records = vorlan_driver::requests;
namespace package = vorlan_driver::builtInSubroutinePackage;
using vorlan_driver::nKIVAPAL000::tIOControlEnvelope;

uint64_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

void BM_DownloadSubroutinesAlone(benchmark::State& state) {
  kalsim::reset();
  simboard::QuillBoard board;
  kalsim::tHostHarness host;
  void* session = nullptr;
  host.load();
  host.addSimulatedBoard(board.bar0(), simboard::SimBoard::kBar0Size);
  host.open("smu_vorlan", &session);
  // The built-in table over words of the built-in image's length: the
  // board's own subroutines keep their ids, so nothing is parked.
  std::vector<uint64_t> image(package::kImageWords);
  for (uint64_t w = 0; w < image.size(); ++w) image[w] = 0x0400000000000000ull | w;
  const std::vector<uint32_t> ids(package::kIds, package::kIds + package::kEntryCount);
  const std::vector<uint32_t> addresses(package::kAddresses, package::kAddresses + package::kEntryCount);
  records::harrow_downloadSubroutines::In in{};
  in.imagePointer = address(image.data());
  in.imageWordCount = static_cast<uint32_t>(image.size());
  in.idsPointer = address(ids.data());
  in.addressesPointer = address(addresses.data());
  in.idCount = package::kEntryCount;
  records::harrow_downloadSubroutines::Out out{};
  tIOControlEnvelope envelope{address(&in), address(&out), sizeof in, sizeof out, 0, 0};
  for (auto _ : state) {
    int32_t result = host.ioctl(session, records::harrow_downloadSubroutines::kCode, address(&envelope));
    benchmark::DoNotOptimize(result);
    if (out.status != 0) break;
  }
  state.counters["words"] = static_cast<double>(image.size());
  if (out.status != 0) state.SkipWithError("the download failed");
  host.close(session);
}
BENCHMARK(BM_DownloadSubroutinesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
