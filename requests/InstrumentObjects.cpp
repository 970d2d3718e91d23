/*
 * Collects pointers to what the hardware owner has built into one plain struct that the instrument
 * requests work from. Nothing is owned or built here: the pointers refer to objects of the device
 * and its owner, so the struct must not outlive them.
 */
#include "requests/InstrumentObjects.h"

#include "device/IsolatedRegMaps.h"
#include "device/NonIsolatedControllers.h"
#include "device/QuillDevice.h"
#include "device/QuillHelper.h"

namespace vorlan_driver {
namespace requests {

InstrumentObjects instrumentObjectsOf(QuillDevice& device) {
  // Zeroing the struct first is what makes each early exit and skipped block below leave null
  // pointers behind.
  InstrumentObjects objects = {};
  // Comes from the device itself, so it is filled in even when there is no owner.
  objects.pciSubsystemId = device.getDescription().subsystemID;
  QuillHelper* owner = device.getHardwareOwner();
  if (owner == nullptr) return objects;
  objects.wisp = owner->getWispController();
  objects.registrar = &owner->getSubroutineRegistrar();
  objects.requestWaits = &owner->getRequestWaitRelease();
  objects.unmovedRegistersLine = &device.getUnmovedRegistersLine();
  objects.keptRegistersLine = &device.getKeptRegistersLine();
  objects.board = owner->getBoardText();
  objects.isolated = owner->getIsolatedControllers();
  IsolatedRegMaps* isolatedMaps = owner->getIsolatedRegMaps();
  if (isolatedMaps != nullptr) {
    objects.isoFpga = &isolatedMaps->getIsoFpgaMap();
    objects.channelMaps = isolatedMaps->getChannelMaps();
  }
  NonIsolatedControllers* nonIsolated = owner->getNonIsolatedControllers();
  if (nonIsolated != nullptr) {
    objects.nisoErrors = &nonIsolated->errors;
    objects.fifoOverflow = &nonIsolated->fifoOverflow;
    objects.coolingMode = &nonIsolated->coolingMode;
  }
  return objects;
}

}  // namespace requests
}  // namespace vorlan_driver
