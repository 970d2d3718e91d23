/*
 * Builds each DMA channel's objects as a chain and tears them down again. The constructor reads
 * the link size once, then buildChannel makes the circuit, the stream controller over that circuit
 * and the buffer owner over that stream controller, followed by the FIFO and sequencer objects.
 * Failures travel in the status, and slots not reached stay null.
 */
#include "device/TarnDMAControllers.h"

#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/status/statusCodes.h"

namespace vorlan_driver {

TarnDMAControllers::TarnDMAControllers(const nKIVAPAL000::tDeviceCore& device, NonIsolatedRegMaps& niso,
                                       tChannelMap* const* isoChannels, nKIVAPALS100::tStatus& status,
                                       const kdut::RequestWaitRelease* requestWaits)
    : requestWaits_(requestWaits), linkSize_(0) {
  // Every slot is nulled before the first early return, because the destructor and the getters
  // read them even after a failed build.
  for (uint32_t c = 0; c < kChannels; ++c) {
    circuits_[c] = nullptr;
    streams_[c] = nullptr;
    buffers_[c] = nullptr;
    fifos_[c] = nullptr;
    sequencers_[c] = nullptr;
  }
  if (status.isFatal()) return;
  // The companion's build register gives the link size the engine walks.
  const uint32_t coredr = niso.getFpgaMap().getDMACompanion().COREDR.readRegister(status);
  if (status.isFatal()) return;
  // Bits 12 to 15 hold the size as a power of two: a field of 12 gives 4096.
  linkSize_ = 1u << ((coredr >> 12) & 0xFu);
  for (uint32_t c = 0; c < kChannels && status.isNotFatal(); ++c) {
    buildChannel(c, device.getDMAConfiguration(), niso, isoChannels, status);
  }
}

void TarnDMAControllers::buildChannel(uint32_t channel, const nKIVAPAL000::tDMAConfiguration& configuration,
                                      NonIsolatedRegMaps& niso, tChannelMap* const* isoChannels,
                                      nKIVAPALS100::tStatus& status) {
  NonIsolatedRegMaps::tBridgeStreamMap* circuitMap = niso.getBridgeStreamMap(channel);
  NonIsolatedRegMaps::tBridgeDmaMap* dmaMap = niso.getBridgeDmaMap(channel);
  // The circuit's steps hold the lock of the map its registers are published
  // under, the FPGA's child, not that of the bridge's own map of them.
  vorlan_regmaps::tStreamCircuitRegMap* published = niso.getFpgaMap().getStreamCircuit(channel);
  if (circuitMap == nullptr || dmaMap == nullptr || published == nullptr) {
    vorlanSetCode(status, statusCodes::kOutOfMemory);
    return;
  }
  circuits_[channel] = kivNew(status) tStreamCircuit(*circuitMap, *published->getLock());
  if (circuits_[channel] == nullptr) return;
  streams_[channel] = kivNew(status)
      tarntools::TarnDMAStreamController(niso.getCompanionSpace(), *dmaMap, *circuits_[channel], channel, status);
  // A constructor can fail through the status and still leave a non-null pointer, so both are
  // tested; the failed object stays in its slot for the destructor.
  if (streams_[channel] == nullptr || status.isFatal()) return;
  buffers_[channel] = kivNew(status)
      tarntools::SGLController(configuration, linkSize_, direction(channel), true, *streams_[channel], status,
                               requestWaits_);
  if (buffers_[channel] == nullptr || status.isFatal()) return;
  fifos_[channel] = kivNew(status) StreamCircuitFifoController(niso.getFpgaMap(), channel, status);
  // Even channels end here, since direction gives them 1; their sequencer slot stays null.
  if (fifos_[channel] == nullptr || status.isFatal() || direction(channel) != 0) return;
  // Channel 5 maps to instrument channel 2, and channel 47 to 23.
  tChannelMap* isoChannel = isoChannels != nullptr ? isoChannels[(channel >> 1) & 0x7Fu] : nullptr;
  if (isoChannel == nullptr) {
    vorlanSetCode(status, statusCodes::kNotFound);
    return;
  }
  sequencers_[channel] = kivNew(status) SequencerStreamController(*isoChannel, status);
}

TarnDMAControllers::~TarnDMAControllers() {
  // Deletion runs against the build order, as a buffer owner refers to its stream controller and
  // that to its circuit. Deleting a null slot does nothing.
  for (uint32_t c = 0; c < kChannels; ++c) {
    delete sequencers_[c];
    delete fifos_[c];
    delete buffers_[c];
    delete streams_[c];
    delete circuits_[c];
  }
}

}  // namespace vorlan_driver
