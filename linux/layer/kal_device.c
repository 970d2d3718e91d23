// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The boards the driver is offered and what they share: class `vorlan`, the
 * board numbers, the count of what the driver holds of this half, and the
 * board's lifetime. A board lives while it is present or any file of its
 * interfaces is open; the driver's delete runs when the last of those goes,
 * so a session closed after a surprise removal still finds its device.
 */
#include <linux/idr.h>
#include <linux/module.h>
#include <linux/slab.h>

#include "kal_internal.h"

atomic_long_t kal_device_held[KAL_HELD_DEVICE_COUNT];
const char *const kal_device_held_names[KAL_HELD_DEVICE_COUNT] = {
	[KAL_HELD_PAGE_LISTS] = "page lists",
	[KAL_HELD_PINNED_PAGES] = "pinned pages",
	[KAL_HELD_KERNEL_VIEWS] = "kernel views",
	[KAL_HELD_SGLS] = "SGLs",
	[KAL_HELD_MAPPINGS] = "mappings",
	[KAL_HELD_USER_MAPS] = "user maps",
	[KAL_HELD_IRQS] = "IRQs",
	[KAL_HELD_INTERFACES] = "interfaces",
	[KAL_HELD_PROPERTIES] = "properties",
	[KAL_HELD_BOARDS] = "boards",
};

struct class *kal_class;
DEFINE_MUTEX(kal_boards_lock);
LIST_HEAD(kal_boards);
DEFINE_SPINLOCK(kal_boards_list_lock);
struct srcu_struct kal_vboard_srcu;
static DEFINE_IDA(kal_board_ida);

static void kal_pin_layouts(void)
{
	BUILD_BUG_ON(sizeof(struct kal_pci_resource) != 24);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, function_handle) != 0);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, bus) != 16);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, device) != 18);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, function) != 20);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, vendor_id) != 22);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, device_id) != 24);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, subsystem_vendor_id) != 26);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, subsystem_id) != 28);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, revision) != 30);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, has_line_interrupt) != 32);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, interrupt) != 36);
	BUILD_BUG_ON(offsetof(struct kal_pci_record, resources) != 48);
	BUILD_BUG_ON(sizeof(struct kal_pci_record) != 192);
	/* function_handle is the board, so the record must come first. */
	BUILD_BUG_ON(offsetof(struct kal_board, record) != 0);

	BUILD_BUG_ON(offsetof(struct kal_driver_record, name) != 24);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, open) != 40);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, close) != 48);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, read) != 56);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, write) != 64);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, io_control) != 72);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, unload) != 80);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, add_device) != 88);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, remove) != 96);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, map_memory) != 104);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, unmap_memory) != 112);
	BUILD_BUG_ON(offsetof(struct kal_driver_record, delete_device) != 120);
	BUILD_BUG_ON(sizeof(struct kal_driver_record) != KAL_DRIVER_RECORD_SIZE);
}

/* A board with its number; its class device comes with kal_board_add. */
struct kal_board *kal_board_new(void)
{
	struct kal_board *board = kzalloc(sizeof(*board), GFP_KERNEL);

	if (!board)
		return NULL;
	board->id = ida_alloc(&kal_board_ida, GFP_KERNEL);
	if (board->id < 0) {
		kfree(board);
		return NULL;
	}
	board->record.function_handle = (u64)(uintptr_t)board;
	board->dma_mask = DMA_BIT_MASK(32);
	kref_init(&board->ref);
	INIT_LIST_HEAD(&board->node);
	INIT_LIST_HEAD(&board->ifaces);
	INIT_LIST_HEAD(&board->props);
	INIT_LIST_HEAD(&board->sgls);
	spin_lock_init(&board->sgl_lock);
	mutex_init(&board->lock);
	kal_add_board_init(board);
	kal_held_add(KAL_HELD_BOARDS, 1);
	return board;
}

static void kal_board_release(struct kref *ref)
{
	struct kal_board *board = container_of(ref, struct kal_board, ref);

	/* Remove ran before this; the files that outlived it are closed now. */
	if (board->added && !WARN_ON(!kal_record))
		kal_record->delete_device((void *)(uintptr_t)board->context);
	kal_mmio_vboard_release(board);
	/* Kept for the delete's configuration accesses (which now fail). */
	pci_dev_put(board->pdev);
	pci_dev_put(board->carrier);
	ida_free(&kal_board_ida, board->id);
	kal_held_add(KAL_HELD_BOARDS, -1);
	kfree(board);
}

/*
 * Process context: from here on the carrier's ops are never called for a
 * carried board (its registers read all ones); nothing for a real function.
 */
void kal_board_cut_off(struct kal_board *board)
{
	if (!board->vb)
		return;
	rcu_assign_pointer(board->live_vb, NULL);
	synchronize_srcu(&kal_vboard_srcu);
}

/* Process context: the last reference runs the driver's delete. */
void kal_board_put(struct kal_board *board)
{
	kref_put(&board->ref, kal_board_release);
}

/*
 * The node itself lives in /dev/vorlan/, where devtmpfs makes it and udev
 * and busybox mdev keep it (both take the kernel's name), so there is one
 * name for it on every system; its group and mode are the rule's.
 */
static char *kal_devnode(kal_devnode_device *dev, umode_t *mode)
{
	if (mode)
		*mode = 0600;
	return kasprintf(GFP_KERNEL, "vorlan/%s", dev_name(dev));
}

int kal_device_init(void)
{
	int err;

	kal_pin_layouts();
	err = init_srcu_struct(&kal_vboard_srcu);
	if (err)
		return err;
	kal_class = kal_class_create("vorlan");
	if (IS_ERR(kal_class)) {
		err = PTR_ERR(kal_class);
		goto out_srcu;
	}
	kal_class->devnode = kal_devnode;
	err = kal_chrdev_init();
	if (err)
		goto out_class;
	err = kal_add_init();
	if (err)
		goto out_chrdev;
	kal_registration_init();
	return 0;

out_chrdev:
	kal_chrdev_exit();
out_class:
	class_destroy(kal_class);
out_srcu:
	cleanup_srcu_struct(&kal_vboard_srcu);
	return err;
}

void kal_device_exit(void)
{
	/* The driver and every carrier depend on this module: all are gone. */
	kal_registration_exit();
	kal_add_exit();
	kal_chrdev_exit();
	class_destroy(kal_class);
	cleanup_srcu_struct(&kal_vboard_srcu);
	ida_destroy(&kal_board_ida);
}
