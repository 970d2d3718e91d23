/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/*
 * The kernel interfaces that differ between the kernels the layer is built
 * and tested on: Debian 12's 6.1 and 6.12. Every version or feature check of
 * the layer and of the virtual machine's attachment lives here and nowhere
 * else; the files that use one call the kal_ name below, in one form.
 *
 * Not listed because nothing needs a check: 6.12 dropped no_llseek, which
 * 6.1 already defines as NULL, so the layer's file operations leave .llseek
 * unset and a seek fails with -ESPIPE on both.
 */
#ifndef VORLAN_KAL_COMPAT_H
#define VORLAN_KAL_COMPAT_H

#include <linux/device.h>
#include <linux/dma-mapping.h>
#include <linux/mm.h>
#include <linux/mmzone.h>
#include <linux/version.h>

/*
 * Only the kernels the layer was built, checked and run on. Another one
 * fails here, at the first file, rather than with an error deep in a file
 * whose interface moved, or not at all and wrong at run time. The package's
 * dkms.conf names the same range (BUILD_EXCLUSIVE_KERNEL).
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 1, 0) ||			\
	(LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0) &&		\
	 LINUX_VERSION_CODE < KERNEL_VERSION(6, 12, 0)) ||		\
	LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
#error "vorlan: this kernel is not supported: the layer builds on Linux 6.1.x and 6.12.x only (Debian 12's kernels)"
#endif

/* 6.4: class_create() lost its owner (the class's module is the caller's). */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define kal_class_create(name) class_create(name)
#else
#define kal_class_create(name) class_create(THIS_MODULE, name)
#endif

/* 6.2: a class's devnode callback takes the device as const. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0)
#define kal_devnode_device const struct device
#else
#define kal_devnode_device struct device
#endif

/*
 * The largest order the page allocator hands out, itself included. 6.1's
 * MAX_ORDER is one past it; 6.4 made MAX_ORDER the largest order itself and
 * 6.8 renamed it MAX_PAGE_ORDER.
 */
#if defined(MAX_PAGE_ORDER)
#define KAL_MAX_PAGE_ORDER MAX_PAGE_ORDER
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define KAL_MAX_PAGE_ORDER MAX_ORDER
#else
#define KAL_MAX_PAGE_ORDER (MAX_ORDER - 1)
#endif

/*
 * 6.11: dma_set_max_seg_size() returns nothing and warns on a device
 * without DMA parameters, where it used to fail with -EIO. The layer keeps
 * the error (without the warning): a PCI device always has them.
 */
static inline int kal_dma_set_max_seg_size(struct device *dev,
					   unsigned int size)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 11, 0)
	if (!dev->dma_parms)
		return -EIO;
	dma_set_max_seg_size(dev, size);
	return 0;
#else
	return dma_set_max_seg_size(dev, size);
#endif
}

/*
 * 6.3: a mapping's flags change only through vm_flags_set() (which asserts
 * the mmap lock is held for writing); reading vma->vm_flags stays as it was.
 */
static inline void kal_vm_flags_set(struct vm_area_struct *vma,
				    unsigned long flags)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
	vm_flags_set(vma, flags);
#else
	vma->vm_flags |= flags;
#endif
}

/*
 * Long-term pins are charged to their user's locked_vm (kal_dma.c), a
 * member struct user_struct has on both kernels only under one of these
 * options; the layer's netlink needs CONFIG_NET anyway.
 */
#if !(defined(CONFIG_NET) || defined(CONFIG_IO_URING) ||		\
	defined(CONFIG_VFIO_PCI_ZDEV_KVM) || IS_ENABLED(CONFIG_IOMMUFD) || \
	defined(CONFIG_SECRETMEM))
#error "struct user_struct has no locked_vm to charge pins to"
#endif

#endif /* VORLAN_KAL_COMPAT_H */
