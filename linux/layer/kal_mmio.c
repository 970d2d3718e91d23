// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * BAR mappings and register accesses. A function on the bus is mapped with
 * ioremap in the cache mode asked and accessed with readl/writel. A carried
 * board's BAR is a kernel area no access dereferences (one scratch page
 * mapped over its whole length, so a stray plain access harms nothing): the
 * accesses that fall inside one go to the carrier's ops. That check sits
 * behind a static key that is off unless a carried board exists, so the real
 * path is a plain MMIO access.
 *
 * The driver declares the access functions over `const volatile void *`;
 * the qualifier changes nothing of the call, so they are plain pointers here.
 *
 * Cache modes, as the driver asks for them: 0 uncached (ioremap), 1 cached
 * (ioremap_cache), 2 write-combining (ioremap_wc); any other is refused.
 */
#include <linux/io.h>
#include <linux/slab.h>
#include <linux/vmalloc.h>

#include "kal_internal.h"

#define KAL_CACHE_UNCACHED	0
#define KAL_CACHE_CACHED	1
#define KAL_CACHE_WC		2

DEFINE_STATIC_KEY_FALSE(kal_vboard_key);

/* A carried board's BAR area; live while start is nonzero. */
struct kal_area_slot {
	unsigned long start;
	unsigned long size;
	struct kal_board *board;
	unsigned int bar;
};

#define KAL_MAX_AREAS	32
static struct kal_area_slot kal_areas[KAL_MAX_AREAS];
static DEFINE_MUTEX(kal_areas_lock);

/* What the driver mapped, so that unmapping knows how and counts hold. */
struct kal_mapping {
	struct list_head node;
	void __iomem *address;
	bool fake;
};

static LIST_HEAD(kal_mappings);
static DEFINE_SPINLOCK(kal_map_lock);

int kal_mmio_vboard_areas(struct kal_board *board)
{
	unsigned int bar, slot = 0;

	/* Taken first: the board's release drops it, whatever came of this. */
	static_branch_inc(&kal_vboard_key);
	board->keyed = true;
	mutex_lock(&kal_areas_lock);
	for (bar = 0; bar < PCI_STD_NUM_BARS; bar++) {
		u64 length = board->vb->bar_length[bar];
		unsigned long i, count = PAGE_ALIGN(length) >> PAGE_SHIFT;
		struct page **pages;
		void *area;

		if (!length)
			continue;
		if (length > SZ_1G)
			goto fail;
		while (slot < KAL_MAX_AREAS && kal_areas[slot].start)
			slot++;
		if (slot == KAL_MAX_AREAS)
			goto fail;
		if (!board->scratch)
			board->scratch = alloc_page(GFP_KERNEL | __GFP_ZERO);
		pages = kvmalloc_array(count, sizeof(*pages), GFP_KERNEL);
		if (!board->scratch || !pages) {
			kvfree(pages);
			goto fail;
		}
		for (i = 0; i < count; i++)
			pages[i] = board->scratch;
		area = vmap(pages, count, VM_MAP, PAGE_KERNEL);
		kvfree(pages);
		if (!area)
			goto fail;
		board->area[bar] = area;
		kal_areas[slot].size = length;
		kal_areas[slot].board = board;
		kal_areas[slot].bar = bar;
		/* Published last: a reader that sees it sees the rest. */
		smp_store_release(&kal_areas[slot].start,
				  (unsigned long)area);
	}
	mutex_unlock(&kal_areas_lock);
	return 0;

fail:
	mutex_unlock(&kal_areas_lock);
	return -ENOMEM;
}

/* At the board's end: its areas go, once no access is inside one. */
void kal_mmio_vboard_release(struct kal_board *board)
{
	unsigned int bar, slot;
	bool any = false;

	if (!board->keyed)
		return;
	mutex_lock(&kal_areas_lock);
	for (slot = 0; slot < KAL_MAX_AREAS; slot++) {
		if (kal_areas[slot].start && kal_areas[slot].board == board) {
			WRITE_ONCE(kal_areas[slot].start, 0);
			any = true;
		}
	}
	mutex_unlock(&kal_areas_lock);
	if (any)
		synchronize_srcu(&kal_vboard_srcu);
	for (bar = 0; bar < PCI_STD_NUM_BARS; bar++) {
		if (board->area[bar])
			vunmap(board->area[bar]);
		board->area[bar] = NULL;
	}
	if (board->scratch)
		__free_page(board->scratch);
	board->scratch = NULL;
	board->keyed = false;
	static_branch_dec(&kal_vboard_key);
}

/*
 * Inside an SRCU read side: the slot holding the address, or NULL. The board
 * of a live slot outlives the read side (its release waits for it).
 */
static struct kal_area_slot *kal_area_of(const void *address)
{
	unsigned long at = (unsigned long)address;
	unsigned int slot;

	for (slot = 0; slot < KAL_MAX_AREAS; slot++) {
		/* Pairs with the publication in kal_mmio_vboard_areas. */
		unsigned long start = smp_load_acquire(&kal_areas[slot].start);

		if (start && at - start < kal_areas[slot].size)
			return &kal_areas[slot];
	}
	return NULL;
}

/* True when the address is a carried board's: *value is its answer. */
static noinline bool kal_vboard_read(const void *address,
				     unsigned int width, u64 *value)
{
	struct vorlan_kal_vboard *vb;
	struct kal_area_slot *slot;
	int idx = srcu_read_lock(&kal_vboard_srcu);

	slot = kal_area_of(address);
	if (slot) {
		vb = srcu_dereference(slot->board->live_vb, &kal_vboard_srcu);
		/* A removed board reads as a function gone from the bus. */
		*value = vb ? vb->ops->read(vb, slot->bar,
					    (unsigned long)address -
					    READ_ONCE(slot->start), width) :
			      ~0ULL;
	}
	srcu_read_unlock(&kal_vboard_srcu, idx);
	return slot;
}

static noinline bool kal_vboard_write(void *address,
				      unsigned int width, u64 value)
{
	struct vorlan_kal_vboard *vb;
	struct kal_area_slot *slot;
	int idx = srcu_read_lock(&kal_vboard_srcu);

	slot = kal_area_of(address);
	if (slot) {
		vb = srcu_dereference(slot->board->live_vb, &kal_vboard_srcu);
		if (vb)
			vb->ops->write(vb, slot->bar, (unsigned long)address -
				       READ_ONCE(slot->start), width, value);
	}
	srcu_read_unlock(&kal_vboard_srcu, idx);
	return slot;
}

#define KAL_IO(address) ((const void __iomem __force *)(address))
#define KAL_IO_W(address) ((void __iomem __force *)(address))

/*
 * Every register access of every width: a carried board's is the carrier's,
 * anything else a plain MMIO access. Inlined with a constant width, so the
 * real path stays one static branch and one load or store.
 */
static __always_inline u64 kal_read(const void *address, unsigned int width)
{
	u64 value;

	if (static_branch_unlikely(&kal_vboard_key) &&
	    kal_vboard_read(address, width, &value))
		return value;
	switch (width) {
	case 8:
		return readb(KAL_IO(address));
	case 16:
		return readw(KAL_IO(address));
	case 32:
		return readl(KAL_IO(address));
	default:
		return readq(KAL_IO(address));
	}
}

static __always_inline void kal_write(void *address, unsigned int width,
				      u64 value)
{
	if (static_branch_unlikely(&kal_vboard_key) &&
	    kal_vboard_write(address, width, value))
		return;
	switch (width) {
	case 8:
		writeb(value, KAL_IO_W(address));
		break;
	case 16:
		writew(value, KAL_IO_W(address));
		break;
	case 32:
		writel(value, KAL_IO_W(address));
		break;
	default:
		writeq(value, KAL_IO_W(address));
		break;
	}
}

u8 nKIVKAL100_memoryRead8(const void *address)
{
	return kal_read(address, 8);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryRead8);

u16 nKIVKAL100_memoryRead16(const void *address)
{
	return kal_read(address, 16);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryRead16);

u32 nKIVKAL100_memoryRead32(const void *address)
{
	return kal_read(address, 32);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryRead32);

void nKIVKAL100_memoryWrite8(void *address, u8 value)
{
	kal_write(address, 8, value);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryWrite8);

void nKIVKAL100_memoryWrite16(void *address, u16 value)
{
	kal_write(address, 16, value);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryWrite16);

void nKIVKAL100_memoryWrite32(void *address, u32 value)
{
	kal_write(address, 32, value);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_memoryWrite32);

/* The driver's plain BAR loads and stores: the same accesses. */
u64 kalHook_memoryRead64(const void *address)
{
	return kal_read(address, 64);
}
EXPORT_SYMBOL_GPL(kalHook_memoryRead64);

void kalHook_memoryWrite64(void *address, u64 value)
{
	kal_write(address, 64, value);
}
EXPORT_SYMBOL_GPL(kalHook_memoryWrite64);

u32 kalHook_memoryRead32(const void *address)
{
	return nKIVKAL100_memoryRead32(address);
}
EXPORT_SYMBOL_GPL(kalHook_memoryRead32);

void kalHook_memoryWrite32(void *address, u32 value)
{
	nKIVKAL100_memoryWrite32(address, value);
}
EXPORT_SYMBOL_GPL(kalHook_memoryWrite32);

/*
 * Only a memory BAR of a present board is mapped: a physical range of RAM
 * or of another device's is refused (NULL). A carried board's answer is its
 * unbacked area (*fake), a real function's only a mark that it is one.
 */
void __iomem *kal_board_bar(u64 physical, u64 length, bool *fake)
{
	struct kal_board *board;
	void __iomem *found = NULL;
	int bar;

	*fake = false;
	spin_lock(&kal_boards_list_lock);
	list_for_each_entry(board, &kal_boards, node) {
		for (bar = 0; bar < KAL_RESOURCES && !found; bar++) {
			struct kal_pci_resource *res = &board->record.resources[bar];

			if (!(res->flags & KAL_RESOURCE_MEMORY) ||
			    physical < res->start ||
			    physical - res->start >= res->length ||
			    length > res->length - (physical - res->start))
				continue;
			if (board->vb) {
				if (bar >= PCI_STD_NUM_BARS || !board->area[bar])
					continue;
				*fake = true;
				found = (void __iomem __force *)
					((u8 *)board->area[bar] +
					 (physical - res->start));
			} else {
				/* A mark: the caller maps it itself. */
				found = (void __iomem __force *)1;
			}
		}
		if (found)
			break;
	}
	spin_unlock(&kal_boards_list_lock);
	return found;
}

/* Process context. NULL when refused. */
void *nKIVKAL230_mapPhysicalToKernel(u64 physical, u64 length, u32 cacheMode)
{
	struct kal_mapping *mapping;
	void __iomem *address;
	bool fake;

	if (!length || cacheMode > KAL_CACHE_WC)
		return NULL;
	address = kal_board_bar(physical, length, &fake);
	if (!address)
		return NULL;
	mapping = kzalloc(sizeof(*mapping), GFP_KERNEL);
	if (!mapping)
		return NULL;
	if (!fake) {
		if (cacheMode == KAL_CACHE_CACHED)
			address = ioremap_cache(physical, length);
		else if (cacheMode == KAL_CACHE_WC)
			address = ioremap_wc(physical, length);
		else
			address = ioremap(physical, length);
		if (!address) {
			kfree(mapping);
			return NULL;
		}
	}
	mapping->address = address;
	mapping->fake = fake;
	spin_lock(&kal_map_lock);
	list_add(&mapping->node, &kal_mappings);
	spin_unlock(&kal_map_lock);
	kal_held_add(KAL_HELD_MAPPINGS, 1);
	return (void __force *)address;
}
EXPORT_SYMBOL_GPL(nKIVKAL230_mapPhysicalToKernel);

/* Process context. An address never mapped is ignored with a warning. */
void nKIVKAL230_unmapPhysicalFromKernel(void *address, u32 flag)
{
	struct kal_mapping *mapping, *found = NULL;

	if (!address)
		return;
	spin_lock(&kal_map_lock);
	list_for_each_entry(mapping, &kal_mappings, node) {
		if ((void __force *)mapping->address == address) {
			found = mapping;
			list_del(&mapping->node);
			break;
		}
	}
	spin_unlock(&kal_map_lock);
	if (WARN_ON_ONCE(!found))
		return;
	if (!found->fake)
		iounmap(found->address);
	kfree(found);
	kal_held_add(KAL_HELD_MAPPINGS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL230_unmapPhysicalFromKernel);
