// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The driver's heap. The driver allocates from process context (firmware
 * images unpack into blocks of several megabytes) and from atomic context
 * (under its spinlocks, in deferred calls): a caller that may sleep gets
 * kvmalloc, one that may not gets kmalloc(GFP_ATOMIC); a block made in a
 * user's task is charged to it (kal_gfp). Each block carries a
 * small header with its size, so a free knows what to give back and the
 * held counts stay exact.
 */
#include <linux/build_bug.h>
#include <linux/bug.h>
#include <linux/export.h>
#include <linux/llist.h>
#include <linux/mm.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/vmalloc.h>
#include <linux/workqueue.h>

#include "kal_internal.h"

/*
 * Past this a request is a fault of the caller's numbers, not a block the
 * driver needs (its largest is a firmware image of under 7 MB): refused
 * here, before the kernel's allocator warns about it.
 */
#define KAL_BLOCK_LIMIT		(64ULL << 20)
#define KAL_BLOCK_MAGIC		0x6b616c626c6f636bULL
#define KAL_BLOCK_FREED		0x6b616c6672656564ULL

/*
 * Sixteen bytes keep the driver's block at the 16-byte alignment its C++
 * objects assume. Once freed, the header holds the deferred-free link.
 */
struct kal_block {
	union {
		struct {
			u64 size;
			u64 magic;
		};
		struct llist_node deferred;
	};
};

/*
 * vfree sleeps outside interrupt context and vfree_atomic is not exported:
 * a large block freed from atomic context is freed from a work item.
 */
static LLIST_HEAD(kal_deferred_blocks);

static void kal_free_deferred(struct work_struct *work)
{
	struct llist_node *node = llist_del_all(&kal_deferred_blocks);
	struct kal_block *block, *next;

	llist_for_each_entry_safe(block, next, node, deferred)
		kvfree(block);
}

static DECLARE_WORK(kal_free_work, kal_free_deferred);

/* Any context but NMI; a block from atomic context is at most what kmalloc gives. */
void *nKIVKAL100_malloc(u64 size)
{
	const gfp_t quiet = __GFP_NOWARN;
	struct kal_block *block;

	BUILD_BUG_ON(sizeof(struct kal_block) != 16);
	if (size > KAL_BLOCK_LIMIT)
		return NULL;
	if (kal_may_sleep())
		block = kvmalloc(sizeof(*block) + size, kal_gfp() | quiet);
	else
		block = kmalloc(sizeof(*block) + size, kal_gfp() | quiet);
	if (!block)
		return NULL;
	block->size = size;
	block->magic = KAL_BLOCK_MAGIC;
	kal_core_held_add(KAL_HELD_BLOCKS, 1);
	kal_core_held_add(KAL_HELD_BYTES, size);
	return block + 1;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_malloc);

/* Any context but NMI. */
void nKIVKAL100_free(void *address)
{
	struct kal_block *block;

	if (!address)
		return;
	block = (struct kal_block *)address - 1;
	/* A block freed twice or never ours: leaked, never handed back twice. */
	if (WARN_ONCE(block->magic != KAL_BLOCK_MAGIC,
		      "vorlan_kal: free of a block that is not live\n"))
		return;
	block->magic = KAL_BLOCK_FREED;
	kal_core_held_add(KAL_HELD_BLOCKS, -1);
	kal_core_held_add(KAL_HELD_BYTES, -(long)block->size);
	if (is_vmalloc_addr(block) && !kal_may_sleep()) {
		llist_add(&block->deferred, &kal_deferred_blocks);
		schedule_work(&kal_free_work);
		return;
	}
	kvfree(block);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_free);

void *nKIVKAL180_memCpy(void *destination, const void *source, u64 size)
{
	return memcpy(destination, source, size);
}
EXPORT_SYMBOL_GPL(nKIVKAL180_memCpy);

void *nKIVKAL180_memMove(void *destination, const void *source, u64 size)
{
	return memmove(destination, source, size);
}
EXPORT_SYMBOL_GPL(nKIVKAL180_memMove);

void *nKIVKAL240_memSet(void *destination, int value, u64 size)
{
	return memset(destination, value, size);
}
EXPORT_SYMBOL_GPL(nKIVKAL240_memSet);

u64 nKIVKAL100_getPageSize(void)
{
	return PAGE_SIZE;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_getPageSize);

/* Module exit: every deferred free has run. */
void kal_memory_exit(void)
{
	flush_work(&kal_free_work);
}
