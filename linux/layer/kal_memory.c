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
#include <linux/atomic.h>
#include <linux/build_bug.h>
#include <linux/bug.h>
#include <linux/debugfs.h>
#include <linux/export.h>
#include <linux/llist.h>
#include <linux/memcontrol.h>
#include <linux/mm.h>
#include <linux/sched.h>
#include <linux/sched/mm.h>
#include <linux/sched/signal.h>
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

/*
 * A block of more than a page may be refused to a task with a fatal signal
 * pending: kvmalloc's kmalloc gives up at once where memory is fragmented,
 * and its vmalloc then gives up for the signal whenever its bulk page
 * allocation falls short, both as the state of memory decides. A reset
 * a user asked for climbs in that user's task, and its firmware images
 * unpack into blocks of megabytes: a user killed during it would leave the
 * device, which every user shares, stopped half-way. Such a block is made
 * again by a worker, whose kernel thread takes no signals, charged to the
 * task's memory cgroup as the task's own attempt would have been.
 *
 * debugfs dying_block_refusals: n > 0 takes the kernel's refusal for the
 * next n blocks of more than a page a dying task makes, on any kernel, so
 * that the worker's path runs where memory is plentiful; read back, what
 * is left.
 */
static atomic_t kal_dying_block_refusals = ATOMIC_INIT(0);

struct kal_dying_block {
	struct work_struct work;
	size_t size;
	gfp_t gfp;
	struct mem_cgroup *memcg;	/* NULL: charged to no one */
	void *block;
};

static void kal_make_dying_block(struct work_struct *work)
{
	struct kal_dying_block *made =
		container_of(work, struct kal_dying_block, work);
	struct mem_cgroup *was = set_active_memcg(made->memcg);

	made->block = kvmalloc(made->size, made->gfp);
	set_active_memcg(was);
}

/* Process context. */
static void *kal_kvmalloc(size_t size, gfp_t gfp)
{
	struct kal_dying_block made = { .size = size, .gfp = gfp };
	void *block = kvmalloc(size, gfp);

	if ((current->flags & PF_KTHREAD) || !fatal_signal_pending(current))
		return block;
	if (block && size > PAGE_SIZE &&
	    atomic_dec_if_positive(&kal_dying_block_refusals) >= 0) {
		kvfree(block);
		block = NULL;
	}
	if (block)
		return block;
	if (gfp & __GFP_ACCOUNT)
		made.memcg = get_mem_cgroup_from_mm(current->mm);
	INIT_WORK_ONSTACK(&made.work, kal_make_dying_block);
	queue_work(system_unbound_wq, &made.work);
	flush_work(&made.work);
	destroy_work_on_stack(&made.work);
	mem_cgroup_put(made.memcg);
	return made.block;
}

/* Any context but NMI; a block from atomic context is at most what kmalloc gives. */
void *nKIVKAL100_malloc(u64 size)
{
	const gfp_t quiet = __GFP_NOWARN;
	struct kal_block *block;

	BUILD_BUG_ON(sizeof(struct kal_block) != 16);
	if (size > KAL_BLOCK_LIMIT)
		return NULL;
	if (kal_may_sleep())
		block = kal_kvmalloc(sizeof(*block) + size, kal_gfp() | quiet);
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

/* Module load, after kal_held_init made the debugfs folder. */
void kal_memory_init(void)
{
	debugfs_create_atomic_t("dying_block_refusals", 0600, kal_debugfs,
				&kal_dying_block_refusals);
}

/* Module exit: every deferred free has run. */
void kal_memory_exit(void)
{
	flush_work(&kal_free_work);
}
