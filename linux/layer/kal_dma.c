// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * DMA memory: page lists (allocated, or a user buffer pinned for long-term
 * DMA), kernel views of them, and scatter-gather lists mapped for a board's
 * function with the DMA API.
 *
 * Allocated lists are zeroed and physically contiguous where the allocator
 * can give that (up to its largest order), so that they map as one segment;
 * larger ones fall back to single pages. Flag 2 asks for memory below 4 GiB.
 * No segment grows past 0xFFFFF000 bytes. A scatter-gather list's walk is its
 * owner's: the walk takes no lock.
 *
 * A user buffer's list is pinned by its first mapping, which says which way
 * the data goes: writable only when the device writes the pages. Its pages
 * are charged before they are pinned to the user who pins them (the user's
 * locked_vm, as io_uring's registered buffers and the network's zero-copy
 * pins are), against the pinning task's RLIMIT_MEMLOCK unless it has
 * CAP_IPC_LOCK, and uncharged when the list goes, whatever task ends it, to
 * the user that paid (kept by get_uid): so a buffer the process unmaps stays
 * charged while the device may reach it, and a child that a fork makes or an
 * image that an exec loads, on the same file, shares its user's allowance
 * instead of starting one of its own. The pinning mm's pinned_vm (kept by
 * mmgrab) shows the pages as VmPin; it is never checked against a limit.
 */
#include <linux/capability.h>
#include <linux/cred.h>
#include <linux/dma-mapping.h>
#include <linux/highmem.h>
#include <linux/mm.h>
#include <linux/scatterlist.h>
#include <linux/sched/mm.h>
#include <linux/sched/signal.h>
#include <linux/sched/user.h>
#include <linux/slab.h>
#include <linux/user_namespace.h>
#include <linux/vmalloc.h>

#include "kal_internal.h"

#define KAL_FLAG_BELOW_4G	2u
#define KAL_MAX_SEGMENT		0xFFFFF000u
/* No list describes more than this, whoever asks (4 GiB of pages). */
#define KAL_MAX_PAGES		(1UL << (32 - PAGE_SHIFT))

struct kal_page_list {
	struct page **pages;
	unsigned long count;
	bool contiguous;		/* one physical run */
	bool user;			/* a user buffer's pages */
	bool writable;			/* the device may write the pages */
	void *view;			/* vmap, or NULL */
	atomic_t mapped;		/* SGLs mapping it now */
	/*
	 * A user buffer: where it starts, the mm its pages show in (grabbed),
	 * the user they are charged to (a reference; NULL while nothing is
	 * charged) and, under pin_lock, whether the first mapping pinned them.
	 */
	unsigned long start;
	struct mm_struct *mm;
	struct user_struct *payer;
	struct mutex pin_lock;	/* makes the first mapping's pin one step */
	bool pinned;
};

struct kal_sgl {
	struct kal_board *board;	/* NULL: a list for no function */
	struct sg_table table;		/* capacity entries */
	unsigned long capacity;
	struct kal_page_list *list;	/* mapped now, or NULL */
	enum dma_data_direction dir;
	int nents;			/* entries handed to dma_map_sg */
	int mapped;			/* segments dma_map_sg made */
	struct scatterlist *last;	/* the entry marked as the end */
	struct scatterlist *walk;
	int position;
	/*
	 * On board->sgls while mapped for the device, under board->sgl_lock:
	 * a mapping the board's removal unmapped is off it.
	 */
	struct list_head node;
};

static void *kal_page_array(unsigned long count)
{
	return kvcalloc(count, sizeof(struct page *), kal_gfp());
}

void *nKIVKAL1_tPageList_createFromAllocationNUMA(u64 pages, u32 flags,
						  int node)
{
	gfp_t gfp = kal_gfp() | __GFP_ZERO | __GFP_NOWARN;
	struct kal_page_list *list;
	unsigned long i;

	if (!pages || pages > KAL_MAX_PAGES)
		return NULL;
	if (flags & KAL_FLAG_BELOW_4G)
		gfp |= GFP_DMA32;
	if (node != NUMA_NO_NODE && (node < 0 || !node_online(node)))
		node = NUMA_NO_NODE;
	list = kzalloc(sizeof(*list), kal_gfp());
	if (!list)
		return NULL;
	list->pages = kal_page_array(pages);
	if (!list->pages)
		goto fail;
	list->count = pages;
	list->writable = true;

	if (get_order(pages << PAGE_SHIFT) <= KAL_MAX_PAGE_ORDER) {
		unsigned int order = get_order(pages << PAGE_SHIFT);
		struct page *block = alloc_pages_node(node, gfp, order);

		if (block) {
			/* Single pages, each counted, the tail given back. */
			split_page(block, order);
			for (i = 0; i < (1UL << order); i++) {
				if (i < pages)
					list->pages[i] = block + i;
				else
					__free_page(block + i);
			}
			list->contiguous = true;
			goto made;
		}
	}
	for (i = 0; i < pages; i++) {
		list->pages[i] = alloc_pages_node(node, gfp, 0);
		if (!list->pages[i])
			goto fail_pages;
	}
made:
	atomic_set(&list->mapped, 0);
	kal_held_add(KAL_HELD_PAGE_LISTS, 1);
	return list;

fail_pages:
	while (i--)
		__free_page(list->pages[i]);
fail:
	kvfree(list->pages);
	kfree(list);
	return NULL;
}
EXPORT_SYMBOL_GPL(nKIVKAL1_tPageList_createFromAllocationNUMA);

void *nKIVKAL220_tPageList_createFromAllocation(u64 pages, u32 flags)
{
	return nKIVKAL1_tPageList_createFromAllocationNUMA(pages, flags,
							  NUMA_NO_NODE);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tPageList_createFromAllocation);

/*
 * Charges a user list's pages to the user who pins them, before the pin.
 * The charge is the user's, not the mm's: the list lives with the file, and
 * a file outlives the mm that pinned through it (a forked child, an exec'd
 * image, a process the descriptor was passed to), each of whose mm would
 * start at 0 under the same limit. The count only grows through the
 * compare-and-exchange below, so it never passes the limit, not even for a
 * moment another pinner could see. A task with CAP_IPC_LOCK is exempt and
 * charges nothing, as io_uring does: its pins are not held to a limit, and
 * counting them would only take the room the user's unprivileged tasks
 * have. The list keeps the user it charged (NULL when none), so that the
 * uncharge gives back exactly that, to that user, from whichever task ends
 * the list. The mm's pinned_vm follows the pins for VmPin, unchecked.
 */
static int kal_charge_pinned(struct kal_page_list *list)
{
	struct user_struct *user = current_user();
	unsigned long limit;
	long now, next;

	/*
	 * Asked of every pin, before the count says whether it matters: an
	 * unprivileged pinner's "no" is no denial, so it is not audited.
	 */
	if (!ns_capable_noaudit(&init_user_ns, CAP_IPC_LOCK)) {
		limit = rlimit(RLIMIT_MEMLOCK) >> PAGE_SHIFT;
		now = atomic_long_read(&user->locked_vm);
		do {
			next = now + list->count;
			if (now < 0 || (unsigned long)next > limit)
				return KAL_ERR_NO_MEMORY;
		} while (!atomic_long_try_cmpxchg(&user->locked_vm, &now, next));
		list->payer = get_uid(user);
	}
	atomic64_add(list->count, &list->mm->pinned_vm);
	return 0;
}

/* Gives back what kal_charge_pinned took, to whom it took it from. */
static void kal_uncharge_pinned(struct kal_page_list *list)
{
	atomic64_sub(list->count, &list->mm->pinned_vm);
	if (list->payer) {
		atomic_long_sub(list->count, &list->payer->locked_vm);
		free_uid(list->payer);
		list->payer = NULL;
	}
}

/*
 * Process context, in the task whose buffer it is. Nothing is pinned yet:
 * the list's first mapping pins it (kal_user_pin), once the direction is
 * known. Flag 16, the only one the driver gives, asks for nothing more.
 */
void *nKIVKAL220_tPageList_createFromUser(void *pageAlignedAddress, u64 pages,
					  u32 flags, u64 byteCount, u64 offset)
{
	unsigned long start = (unsigned long)pageAlignedAddress;
	struct kal_page_list *list;

	if (!start || offset_in_page(start) || !pages || !byteCount ||
	    pages > KAL_MAX_PAGES || offset >= PAGE_SIZE ||
	    DIV_ROUND_UP(offset + byteCount, PAGE_SIZE) > pages)
		return NULL;
	if (!current->mm || !kal_may_sleep() ||
	    !access_ok((void __user *)start, pages << PAGE_SHIFT))
		return NULL;
	list = kzalloc(sizeof(*list), kal_gfp());
	if (!list)
		return NULL;
	list->pages = kal_page_array(pages);
	if (!list->pages) {
		kfree(list);
		return NULL;
	}
	list->count = pages;
	list->user = true;
	list->start = start;
	list->mm = current->mm;
	mmgrab(list->mm);
	mutex_init(&list->pin_lock);
	atomic_set(&list->mapped, 0);
	kal_held_add(KAL_HELD_PAGE_LISTS, 1);
	return list;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tPageList_createFromUser);

void nKIVKAL220_tPageList_destroy(void *pageList)
{
	struct kal_page_list *list = pageList;
	unsigned long i;

	if (!list)
		return;
	/* The device must be done with the pages first. */
	WARN_ON_ONCE(atomic_read(&list->mapped));
	nKIVKAL220_tPageList_unmapFromKernel(list);
	if (list->user) {
		if (list->pinned) {
			unpin_user_pages_dirty_lock(list->pages, list->count,
						    list->writable);
			kal_uncharge_pinned(list);
			kal_held_add(KAL_HELD_PINNED_PAGES,
				     -(long)list->count);
		}
		mmdrop(list->mm);
		mutex_destroy(&list->pin_lock);
	} else {
		for (i = 0; i < list->count; i++)
			__free_page(list->pages[i]);
	}
	kvfree(list->pages);
	kfree(list);
	kal_held_add(KAL_HELD_PAGE_LISTS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tPageList_destroy);

/* Process context. One view per list; asking again gives the same one. */
void *nKIVKAL220_tPageList_mapToKernel(void *pageList)
{
	struct kal_page_list *list = pageList;

	if (!list)
		return NULL;
	if (list->view)
		return list->view;
	/* A user list has pages once its first mapping pinned them. */
	if (list->user && !smp_load_acquire(&list->pinned))
		return NULL;
	if (list->contiguous) {
		list->view = page_address(list->pages[0]);
	} else {
		list->view = vmap(list->pages, list->count, VM_MAP,
				  PAGE_KERNEL);
		if (!list->view)
			return NULL;
	}
	kal_held_add(KAL_HELD_KERNEL_VIEWS, 1);
	return list->view;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tPageList_mapToKernel);

void nKIVKAL220_tPageList_unmapFromKernel(void *pageList)
{
	struct kal_page_list *list = pageList;

	if (!list || !list->view)
		return;
	if (!list->contiguous)
		vunmap(list->view);
	list->view = NULL;
	kal_held_add(KAL_HELD_KERNEL_VIEWS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tPageList_unmapFromKernel);

/* The page list's pages, for the user maps. */
struct page *kal_page_list_page(void *pageList, u64 index)
{
	struct kal_page_list *list = pageList;

	if (!list || index >= list->count)
		return NULL;
	/* Pairs with the release in the pin: pages seen pinned are filled. */
	if (list->user && !smp_load_acquire(&list->pinned))
		return NULL;
	return list->pages[index];
}

void *nKIVKAL220_tSGL_createForPCI(void *pciFunction, u64 capacityPages)
{
	struct kal_sgl *sgl;

	if (!capacityPages || capacityPages > KAL_MAX_PAGES)
		return NULL;
	sgl = kzalloc(sizeof(*sgl), kal_gfp());
	if (!sgl)
		return NULL;
	if (sg_alloc_table(&sgl->table, capacityPages, kal_gfp())) {
		kfree(sgl);
		return NULL;
	}
	sgl->board = kal_board_of_function(pciFunction);
	sgl->capacity = capacityPages;
	INIT_LIST_HEAD(&sgl->node);
	kal_held_add(KAL_HELD_SGLS, 1);
	return sgl;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_createForPCI);

void nKIVKAL220_tSGL_destroy(void *sgl)
{
	struct kal_sgl *s = sgl;

	if (!s)
		return;
	nKIVKAL220_tSGL_unmap(s);
	sg_free_table(&s->table);
	kfree(s);
	kal_held_add(KAL_HELD_SGLS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_destroy);

static struct device *kal_sgl_dev(struct kal_sgl *s)
{
	return s->board ? kal_board_dma_dev(s->board) : NULL;
}

/* Tells a carried board what its DMA may reach from now on, or no longer. */
static void kal_sgl_announce(struct kal_sgl *s, bool mapped)
{
	struct vorlan_kal_vboard *vb;
	struct scatterlist *sg;
	int i, idx;

	if (!s->board || !s->board->vb)
		return;
	idx = srcu_read_lock(&kal_vboard_srcu);
	vb = srcu_dereference(s->board->live_vb, &kal_vboard_srcu);
	if (vb) {
		for_each_sg(s->table.sgl, sg, s->mapped, i)
			vb->ops->dma_window(vb, sg_dma_address(sg),
					    sg_dma_len(sg), mapped);
	}
	srcu_read_unlock(&kal_vboard_srcu, idx);
}

/* A mapping made but not kept: the table is whole again. */
static int kal_sgl_map_undo(struct kal_sgl *s, struct device *dev)
{
	dma_unmap_sg(dev, s->table.sgl, s->nents, s->dir);
	sg_unmark_end(s->last);
	s->nents = 0;
	s->mapped = 0;
	return KAL_ERR_FAILURE;
}

/* The mapping goes; board->sgl_lock held, s on the board's list. */
static void kal_sgl_unmap_locked(struct kal_sgl *s)
{
	list_del_init(&s->node);
	kal_sgl_announce(s, false);
	dma_unmap_sg(kal_sgl_dev(s), s->table.sgl, s->nents, s->dir);
}

/*
 * At removal, once the board reaches no memory: what is still mapped for it
 * is unmapped now, while the device it is mapped for is there. The driver
 * keeps what an engine that never stopped may reach until its delete, which
 * runs when the board's last file closes; its unmap then finds nothing to
 * do. Process context.
 */
void kal_dma_revoke_board(struct kal_board *board)
{
	struct kal_sgl *s, *next;
	unsigned long flags;

	spin_lock_irqsave(&board->sgl_lock, flags);
	board->dma_revoked = true;
	list_for_each_entry_safe(s, next, &board->sgls, node)
		kal_sgl_unmap_locked(s);
	spin_unlock_irqrestore(&board->sgl_lock, flags);
}

/*
 * A read-only long-term pin of a page the process never wrote holds the
 * shared zero page on kernels that do not unshare it for such a pin: the
 * process's later write would land in a page of its own that the device
 * never reads. Such a page is pinned through a write fault instead, which
 * gives the process its own zeroed page; a mapping that cannot be written
 * keeps the zero page, since its process cannot write it either.
 */
static void kal_user_unshare_zero_pages(struct kal_page_list *list)
{
	unsigned long i;
	struct page *own;

	for (i = 0; i < list->count; i++) {
		if (!is_zero_pfn(page_to_pfn(list->pages[i])))
			continue;
		if (pin_user_pages_fast(list->start + (i << PAGE_SHIFT), 1,
					FOLL_WRITE | FOLL_LONGTERM, &own) != 1)
			continue;
		unpin_user_page(list->pages[i]);
		list->pages[i] = own;
	}
}

/*
 * Pins a user list for its first mapping, writable when the device writes
 * it; a list pinned read-only is not mapped for the device to write.
 * Process context, in the task whose buffer it is.
 */
static int kal_user_pin(struct kal_page_list *list, bool writable)
{
	unsigned int gup = FOLL_LONGTERM | (writable ? FOLL_WRITE : 0);
	long pinned;
	int ret = 0;

	/* Pinned once; its direction is read after the flag that says so. */
	if (smp_load_acquire(&list->pinned))
		return writable && !list->writable ? KAL_ERR_INVALID : 0;
	if (!kal_may_sleep() || current->mm != list->mm)
		return KAL_ERR_FAILURE;
	mutex_lock(&list->pin_lock);
	if (list->pinned) {
		ret = writable && !list->writable ? KAL_ERR_INVALID : 0;
		goto out;
	}
	ret = kal_charge_pinned(list);
	if (ret)
		goto out;
	pinned = pin_user_pages_fast(list->start, list->count, gup,
				     list->pages);
	if (pinned != list->count) {
		if (pinned > 0)
			unpin_user_pages(list->pages, pinned);
		kal_uncharge_pinned(list);
		ret = pinned == -ENOMEM ? KAL_ERR_NO_MEMORY :
		      KAL_ERR_USER_MEMORY;
		goto out;
	}
	if (!writable)
		kal_user_unshare_zero_pages(list);
	list->writable = writable;
	kal_held_add(KAL_HELD_PINNED_PAGES, list->count);
	/* The pages are filled before a lock-free reader sees them pinned. */
	smp_store_release(&list->pinned, true);
out:
	mutex_unlock(&list->pin_lock);
	return ret;
}

/*
 * Any context the driver maps in: nothing here allocates or sleeps, but for
 * a user list's first mapping, which pins it (process context, the buffer's
 * own task). Pages that follow each other in memory share an entry, so an
 * allocation maps as one segment.
 */
int nKIVKAL220_tSGL_map(void *sgl, void *pageList, u64 offset, u64 size,
			u32 fromDevice)
{
	struct kal_sgl *s = sgl;
	struct kal_page_list *list = pageList;
	struct scatterlist *sg = NULL;
	struct device *dev;
	unsigned long flags;
	u64 first, count, i, left;
	unsigned int in_page;
	int n = 0;

	if (!s || !list || !size || fromDevice > 1)
		return KAL_ERR_INVALID;
	if (offset >= (u64)list->count << PAGE_SHIFT ||
	    size > ((u64)list->count << PAGE_SHIFT) - offset)
		return KAL_ERR_INVALID;
	first = offset >> PAGE_SHIFT;
	in_page = offset_in_page(offset);
	count = DIV_ROUND_UP(in_page + size, PAGE_SIZE);
	if (count > s->capacity)
		return KAL_ERR_INVALID;
	dev = kal_sgl_dev(s);
	if (!dev || (s->board && s->board->removed))
		return KAL_ERR_FAILURE;
	if (list->user) {
		int ret = kal_user_pin(list, fromDevice);

		if (ret)
			return ret;
	} else if (fromDevice && !list->writable) {
		return KAL_ERR_INVALID;
	}
	nKIVKAL220_tSGL_unmap(s);

	left = size;
	for (i = 0; i < count; i++) {
		struct page *page = list->pages[first + i];
		unsigned int from = i ? 0 : in_page;
		unsigned int len = min_t(u64, PAGE_SIZE - from, left);

		if (sg && sg->length + len <= KAL_MAX_SEGMENT &&
		    page_to_phys(sg_page(sg)) + sg->offset + sg->length ==
		    page_to_phys(page) + from) {
			sg->length += len;
		} else {
			/* At most count <= capacity entries: one is there. */
			sg = sg ? sg_next(sg) : s->table.sgl;
			sg_set_page(sg, page, len, from);
			n++;
		}
		left -= len;
	}
	sg_mark_end(sg);
	s->last = sg;
	s->dir = fromDevice ? DMA_FROM_DEVICE : DMA_TO_DEVICE;
	s->nents = n;
	s->mapped = dma_map_sg(dev, s->table.sgl, n, s->dir);
	if (!s->mapped) {
		sg_unmark_end(s->last);
		s->nents = 0;
		return KAL_ERR_FAILURE;
	}
	/* A carried board's mask is the layer's to keep. */
	for_each_sg(s->table.sgl, sg, s->mapped, n) {
		if (sg_dma_address(sg) + sg_dma_len(sg) - 1 >
		    READ_ONCE(s->board->dma_mask))
			return kal_sgl_map_undo(s, dev);
	}
	/* A removal that unmapped the board's SGLs is not missed. */
	spin_lock_irqsave(&s->board->sgl_lock, flags);
	if (s->board->dma_revoked) {
		spin_unlock_irqrestore(&s->board->sgl_lock, flags);
		return kal_sgl_map_undo(s, dev);
	}
	list_add_tail(&s->node, &s->board->sgls);
	s->list = list;
	atomic_inc(&list->mapped);
	kal_sgl_announce(s, true);
	spin_unlock_irqrestore(&s->board->sgl_lock, flags);
	nKIVKAL220_tSGL_iterate(s);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_map);

void nKIVKAL220_tSGL_unmap(void *sgl)
{
	struct kal_sgl *s = sgl;
	unsigned long flags;

	if (!s || !s->list)
		return;
	spin_lock_irqsave(&s->board->sgl_lock, flags);
	if (!list_empty(&s->node))
		kal_sgl_unmap_locked(s);
	spin_unlock_irqrestore(&s->board->sgl_lock, flags);
	/* The table's capacity is whole again for the next mapping. */
	sg_unmark_end(s->last);
	atomic_dec(&s->list->mapped);
	s->list = NULL;
	s->nents = 0;
	s->mapped = 0;
	s->walk = NULL;
	s->position = 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_unmap);

/*
 * Any context: the CPU's writes reach the device. Under the board's lock,
 * so that a removal's unmap cannot come between the look and the sync.
 */
void nKIVKAL220_tSGL_prepareForDMA(void *sgl)
{
	struct kal_sgl *s = sgl;
	unsigned long flags;

	if (!s || !s->list)
		return;
	spin_lock_irqsave(&s->board->sgl_lock, flags);
	if (!list_empty(&s->node))
		dma_sync_sg_for_device(kal_sgl_dev(s), s->table.sgl, s->nents,
				       s->dir);
	spin_unlock_irqrestore(&s->board->sgl_lock, flags);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_prepareForDMA);

/* Any context: the device's writes reach the CPU. */
void nKIVKAL220_tSGL_completeDMA(void *sgl, u64 byteCount)
{
	struct kal_sgl *s = sgl;
	unsigned long flags;

	if (!s || !s->list)
		return;
	spin_lock_irqsave(&s->board->sgl_lock, flags);
	if (!list_empty(&s->node))
		dma_sync_sg_for_cpu(kal_sgl_dev(s), s->table.sgl, s->nents,
				    s->dir);
	spin_unlock_irqrestore(&s->board->sgl_lock, flags);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_completeDMA);

void nKIVKAL220_tSGL_iterate(void *sgl)
{
	struct kal_sgl *s = sgl;

	s->walk = s->mapped ? s->table.sgl : NULL;
	s->position = 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_iterate);

u32 nKIVKAL220_tSGL_numSegments(void *sgl)
{
	struct kal_sgl *s = sgl;

	return s->mapped;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_numSegments);

void nKIVKAL220_tSGL_nextSegment(void *sgl)
{
	struct kal_sgl *s = sgl;

	if (!s->walk)
		return;
	s->position++;
	s->walk = s->position < s->mapped ? sg_next(s->walk) : NULL;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_nextSegment);

u64 nKIVKAL220_tSGL_getSegmentAddress(void *sgl)
{
	struct kal_sgl *s = sgl;

	return s->walk ? sg_dma_address(s->walk) : 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_getSegmentAddress);

u64 nKIVKAL220_tSGL_getSegmentSize(void *sgl)
{
	struct kal_sgl *s = sgl;

	return s->walk ? sg_dma_len(s->walk) : 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tSGL_getSegmentSize);
