/*
 * Serves reads and writes from a byte array unless the offset has a handler. A bitmap says whether
 * one exists, and running counts of the marks turn an offset into an index in the sorted handler
 * list. add() must keep marks, counts and list in step, since at() indexes the list without
 * checking. Handlers that touch their own register use peek and poke, which go straight to
 * storage.
 */
#include "simboard/RegisterBlock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simboard {

RegisterBlock::RegisterBlock(uint64_t size, uint32_t offsetShift)
    : storage_(size << offsetShift, 0), offsetShift_(offsetShift) {}

template <class Handler>
Handler* RegisterBlock::find(std::vector<std::pair<uint64_t, Handler>>& handlers, uint64_t offset) {
  auto it = std::lower_bound(handlers.begin(), handlers.end(), offset,
                             [](const std::pair<uint64_t, Handler>& h, uint64_t at) { return h.first < at; });
  return it != handlers.end() && it->first == offset ? &it->second : nullptr;
}

template <class Handler>
void RegisterBlock::add(std::vector<uint64_t>& marks, std::vector<uint32_t>& marksBefore,
                        std::vector<std::pair<uint64_t, Handler>>& handlers, uint64_t offset, Handler handler) {
  // The bitmap is allocated with the first handler; an empty one means the block has none.
  if (marks.empty()) {
    marks.assign((size() + 63) / 64, 0);
    marksBefore.assign(marks.size(), 0);
  }
  // Replacing a handler leaves marks and counts alone, because a second count would shift the
  // index of later offsets.
  if (Handler* existing = find(handlers, offset)) {
    *existing = std::move(handler);
    return;
  }
  marks[offset >> 6] |= 1ull << (offset & 63);
  // With handlers at 3 and 70, offset 3 raises the count of word 1 to 1, so offset 70 finds its
  // handler at index 1.
  for (size_t word = (offset >> 6) + 1; word < marksBefore.size(); ++word) ++marksBefore[word];
  auto it = std::lower_bound(handlers.begin(), handlers.end(), offset,
                             [](const std::pair<uint64_t, Handler>& h, uint64_t at) { return h.first < at; });
  handlers.insert(it, {offset, std::move(handler)});
}

void RegisterBlock::onRead(uint64_t offset, ReadHandler handler) {
  add(readMarks_, readMarksBefore_, readHandlers_, offset, std::move(handler));
}

void RegisterBlock::onWrite(uint64_t offset, WriteHandler handler) {
  add(writeMarks_, writeMarksBefore_, writeHandlers_, offset, std::move(handler));
}

uint64_t RegisterBlock::read(uint64_t offset, uint32_t width) {
  // The size check keeps the bitmap lookup in range; an offset past the end falls through to peek,
  // which aborts.
  if (offset < size() && hasHandler(readMarks_, offset)) {
    return at(readMarks_, readMarksBefore_, readHandlers_, offset)(width);
  }
  return peek(offset, width);
}

void RegisterBlock::write(uint64_t offset, uint32_t width, uint64_t value) {
  if (offset < size() && hasHandler(writeMarks_, offset)) {
    at(writeMarks_, writeMarksBefore_, writeHandlers_, offset)(width, value);
    return;
  }
  poke(offset, width, value);
}

// A block never grows: an access past its end is a fault of the test or of
// the board's layout, so it stops the run.
uint32_t RegisterBlock::bytesAt(uint64_t offset, uint32_t width) const {
  const uint32_t bytes = width / 8;
  // Testing the offset first keeps the shift from overflowing. In a block of 8 two-byte offsets,
  // 16 bits at offset 7 end at byte 16 and pass, while 32 bits would end at 18 and abort.
  if (offset >= size() || (offset << offsetShift_) + bytes > storage_.size()) {
    std::fprintf(stderr, "simboard: %u-bit access at block offset %#llx beyond the block\n", width,
                 static_cast<unsigned long long>(offset));
    std::abort();
  }
  return bytes;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the storage is the bus's little-endian bytes");

uint64_t RegisterBlock::peek(uint64_t offset, uint32_t width) const {
  const uint32_t bytes = bytesAt(offset, width);
  // Starting from zero leaves the bytes above a narrow access clear.
  uint64_t value = 0;
  std::memcpy(&value, storage_.data() + (offset << offsetShift_), bytes);
  return value;
}

void RegisterBlock::poke(uint64_t offset, uint32_t width, uint64_t value) {
  const uint32_t bytes = bytesAt(offset, width);
  std::memcpy(storage_.data() + (offset << offsetShift_), &value, bytes);
}

}  // namespace simboard
