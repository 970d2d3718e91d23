// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * User memory maps: the handle the driver's mapMemory receives during a
 * session's mmap, and what it may put in the VMA: pages of a page list
 * (vm_insert_page) or a present board's memory BAR (io_remap_pfn_range,
 * uncached unless asked cached). A carried board's BAR has no memory behind
 * it: mapping it is refused with the layer's failure code (-51202).
 *
 * Access mode bits: 1 readable, 2 writable. A page list's page n shows at
 * the map's offset n * page size: mapPageList(firstPage, count) fills that
 * part of the map from the same part of the list.
 *
 * A removal revokes the maps (unmap_mapping_range, kal_chardev.c); a later
 * touch of the range is a SIGBUS. The driver's unmapMemory runs when the
 * last VMA of the map goes; maps are not copied into a child on fork.
 */
#include <linux/mm.h>
#include <linux/refcount.h>
#include <linux/slab.h>

#include "kal_internal.h"

#define KAL_ACCESS_READ		1u
#define KAL_ACCESS_WRITE	2u

struct kal_usermap {
	struct vm_area_struct *vma;
};

/* The driver's map object, shared by the VMAs a split makes of one map. */
struct kal_vma {
	refcount_t users;
	void *object;
};

static void kal_vma_open(struct vm_area_struct *vma)
{
	struct kal_vma *v = vma->vm_private_data;

	refcount_inc(&v->users);
}

static void kal_vma_close(struct vm_area_struct *vma)
{
	struct kal_vma *v = vma->vm_private_data;

	if (!refcount_dec_and_test(&v->users))
		return;
	kal_record->unmap_memory(v->object);
	kfree(v);
	kal_held_add(KAL_HELD_USER_MAPS, -1);
}

static vm_fault_t kal_vma_fault(struct vm_fault *vmf)
{
	/* Nothing is mapped on demand; a revoked map stays empty. */
	return VM_FAULT_SIGBUS;
}

static const struct vm_operations_struct kal_vm_ops = {
	.open = kal_vma_open,
	.close = kal_vma_close,
	.fault = kal_vma_fault,
};

/* Process context, mmap lock held. */
int kal_usermap_mmap(void *session, struct vm_area_struct *vma)
{
	struct kal_usermap map = { .vma = vma };
	struct kal_vma *v;
	void *object = NULL;
	int made = 0, ret;

	if (vma->vm_pgoff > U16_MAX)
		return -EINVAL;
	v = kzalloc(sizeof(*v), kal_gfp());
	if (!v)
		return -ENOMEM;
	kal_vm_flags_set(vma, VM_DONTCOPY | VM_DONTEXPAND | VM_DONTDUMP);
	ret = kal_record->map_memory(session, vma->vm_pgoff, &map, &made,
				     &object);
	if (ret < 0 || !made) {
		kfree(v);
		return ret < 0 ? kal_errno(ret) : -EINVAL;
	}
	refcount_set(&v->users, 1);
	v->object = object;
	vma->vm_private_data = v;
	vma->vm_ops = &kal_vm_ops;
	kal_held_add(KAL_HELD_USER_MAPS, 1);
	return 0;
}

u64 nKIVKAL220_tUserMemMap_getSize(void *userMemMap)
{
	struct kal_usermap *map = userMemMap;

	return map->vma->vm_end - map->vma->vm_start;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tUserMemMap_getSize);

void *nKIVKAL220_tUserMemMap_getVirtualAddress(void *userMemMap)
{
	struct kal_usermap *map = userMemMap;

	return (void *)map->vma->vm_start;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tUserMemMap_getVirtualAddress);

u32 nKIVKAL220_tUserMemMap_getAccessMode(void *userMemMap)
{
	struct kal_usermap *map = userMemMap;

	return (map->vma->vm_flags & VM_READ ? KAL_ACCESS_READ : 0) |
	       (map->vma->vm_flags & VM_WRITE ? KAL_ACCESS_WRITE : 0);
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tUserMemMap_getAccessMode);

/* From the driver's mapMemory only (process context, mmap lock held). */
int nKIVKAL220_tUserMemMap_mapPageList(void *userMemMap, void *pageList,
				       u64 firstPage, u64 pageCount)
{
	struct kal_usermap *map = userMemMap;
	struct vm_area_struct *vma = map->vma;
	u64 pages = vma_pages(vma), i;

	if (!pageList || !pageCount || firstPage >= pages ||
	    pageCount > pages - firstPage)
		return KAL_ERR_INVALID;
	/* A map holds either pages or a BAR, not both. */
	if (vma->vm_flags & VM_PFNMAP)
		return KAL_ERR_INVALID;
	for (i = firstPage; i < firstPage + pageCount; i++) {
		struct page *page = kal_page_list_page(pageList, i);

		if (!page)
			return KAL_ERR_INVALID;
		if (vm_insert_page(vma, vma->vm_start + (i << PAGE_SHIFT),
				   page))
			return KAL_ERR_FAILURE;
	}
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_tUserMemMap_mapPageList);

/* From the driver's mapMemory only (process context, mmap lock held). */
int nKIVKAL2280_tUserMemMap_mapPhysicalAddress(void *userMemMap, u64 offset,
					       u64 physical, u32 cached)
{
	struct kal_usermap *map = userMemMap;
	struct vm_area_struct *vma = map->vma;
	u64 size = vma->vm_end - vma->vm_start;
	pgprot_t prot;
	bool fake;

	if (offset_in_page(offset) || offset_in_page(physical) ||
	    offset >= size)
		return KAL_ERR_INVALID;
	if (kal_mmio_is_fake(physical))
		return KAL_ERR_FAILURE;
	if (!kal_board_bar(physical, size - offset, &fake))
		return KAL_ERR_INVALID;
	if (fake)
		return KAL_ERR_FAILURE;
	if (vma->vm_flags & VM_MIXEDMAP)
		return KAL_ERR_INVALID;
	prot = cached ? vma->vm_page_prot : pgprot_noncached(vma->vm_page_prot);
	if (io_remap_pfn_range(vma, vma->vm_start + offset,
			       physical >> PAGE_SHIFT, size - offset, prot))
		return KAL_ERR_FAILURE;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL2280_tUserMemMap_mapPhysicalAddress);
