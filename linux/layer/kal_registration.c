// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Driver registration: the record the driver fills, the PCI driver that binds
 * its functions, and the boards carried by another module, which go down the
 * same add and remove path as a function on the bus.
 *
 * kal_boards_lock serialises registration, every offer of a board and every
 * removal. The driver's remove runs under it; nothing a session's request
 * reaches takes it, so a removal waiting for requests cannot wait on itself.
 * The driver's add device runs after the offer, on the layer's add queue
 * (kal_add.c), so no probe, bind, rescan or load holds the kernel's locks
 * through a start-up; a removal stops the add and waits for it to end.
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/dma-mapping.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/slab.h>

#include "kal_internal.h"
#include "vorlan_kal_driver.h"

/* No segment of a mapping grows past this (the stand-in's limit). */
#define KAL_MAX_SEGMENT		0xFFFFF000u

struct kal_driver_record *kal_record;
struct module *kal_driver_owner;

/* The record vorlan_kal_load_driver handed to the entry, and the IDs. */
static struct kal_driver_record *kal_loading_record;
static const struct pci_device_id *kal_ids;
static bool kal_pci_registered;
static DEFINE_MUTEX(kal_load_lock);

/* A carried board, added to the driver whenever one is registered. */
struct kal_vboard_entry {
	struct list_head node;
	struct vorlan_kal_vboard *vb;
	struct kal_board *board;
};

static LIST_HEAD(kal_vboards);

/* Everything of a board but its memory; kal_boards_lock held. */
static void kal_board_teardown(struct kal_board *board)
{
	kal_iface_revoke_board(board);
	/*
	 * The driver's remove ran: its engines are stopped, or it kept for
	 * them what they may still reach, until its delete. Once the board
	 * reaches no memory, that is unmapped here: the delete may run when
	 * the last file closes, after the device is gone. A carried board's
	 * stop closed every window it had, so nothing more is told to it.
	 */
	kal_pci_stop_dma(board);
	kal_board_cut_off(board);
	kal_dma_revoke_board(board);
	kal_irq_release_board(board);
	kal_property_release_board(board);
	kobject_put(board->properties);
	board->properties = NULL;
	if (board->dev)
		device_unregister(board->dev);
	board->dev = NULL;
	spin_lock(&kal_boards_list_lock);
	list_del_init(&board->node);
	spin_unlock(&kal_boards_list_lock);
	kal_pci_release(board);
}

/*
 * Offers the board to the driver: its add device runs on the add queue
 * after this returns. kal_boards_lock held, kal_record set.
 */
static int kal_board_offer_locked(struct kal_board *board)
{
	struct device *parent = board->pdev ? &board->pdev->dev :
				&board->vb->carrier->dev;
	int ret;

	board->dev = device_create_with_groups(kal_class, parent, MKDEV(0, 0),
					       board, kal_board_groups,
					       "board%d", board->id);
	if (IS_ERR(board->dev)) {
		ret = PTR_ERR(board->dev);
		board->dev = NULL;
		kal_board_teardown(board);
		return ret;
	}
	board->properties = kobject_create_and_add("properties",
						   &board->dev->kobj);
	if (!board->properties) {
		kal_board_teardown(board);
		return -ENOMEM;
	}
	spin_lock(&kal_boards_list_lock);
	list_add_tail(&board->node, &kal_boards);
	spin_unlock(&kal_boards_list_lock);
	kal_add_queue(board);
	return 0;
}

/*
 * Surprise removal: an add still running stops, remove runs now, delete
 * once no file is open.
 */
static void kal_board_remove_locked(struct kal_board *board)
{
	kal_add_stop(board);
	if (board->added)
		kal_record->remove((void *)(uintptr_t)board->context);
	kal_board_teardown(board);
}

static int kal_pci_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct kal_board *board = kal_board_new();
	int err;

	if (!board)
		return -ENOMEM;
	board->pdev = pci_dev_get(pdev);
	err = pci_enable_device(pdev);
	if (err)
		goto out_put;
	err = pci_request_regions(pdev, "vorlan_kal");
	if (err) {
		pci_disable_device(pdev);
		goto out_put;
	}
	board->enabled = true;
	pci_set_master(pdev);
	err = kal_dma_set_max_seg_size(&pdev->dev, KAL_MAX_SEGMENT);
	if (!err)
		err = kal_pci_fill_record(board);
	if (err) {
		kal_pci_release(board);
		goto out_put;
	}

	kal_lock_patiently(&kal_boards_lock);
	err = kal_record ? kal_board_offer_locked(board) : -ENODEV;
	mutex_unlock(&kal_boards_lock);
	if (err)
		goto out_put;
	pci_set_drvdata(pdev, board);
	return 0;

out_put:
	kal_board_put(board);
	return err;
}

static void kal_pci_remove(struct pci_dev *pdev)
{
	struct kal_board *board = pci_get_drvdata(pdev);

	/*
	 * A real function's start-up stops only at its next configuration or
	 * DMA access: not under kal_boards_lock, which other boards' removals
	 * take.
	 */
	kal_add_stop(board);
	kal_lock_patiently(&kal_boards_lock);
	kal_board_remove_locked(board);
	mutex_unlock(&kal_boards_lock);
	pci_set_drvdata(pdev, NULL);
	kal_board_put(board);
}

static struct pci_driver kal_pci_driver = {
	.probe = kal_pci_probe,
	.remove = kal_pci_remove,
};

/* kal_boards_lock held, kal_record set. */
static int kal_vboard_attach(struct kal_vboard_entry *entry)
{
	struct kal_board *board = kal_board_new();
	int err;

	if (!board)
		return -ENOMEM;
	board->vb = entry->vb;
	/* The delete may unmap after the carrier let go of the board. */
	board->carrier = pci_dev_get(entry->vb->carrier);
	rcu_assign_pointer(board->live_vb, entry->vb);
	/*
	 * The board's DMA is mapped for the carrier: its segment limit is the
	 * board's, or the kernel's DMA checks would call the board's segments
	 * too long for the carrier.
	 */
	err = kal_dma_set_max_seg_size(&entry->vb->carrier->dev, KAL_MAX_SEGMENT);
	if (!err)
		err = kal_pci_fill_record(board);
	if (!err)
		err = kal_mmio_vboard_areas(board);
	if (!err)
		err = kal_board_offer_locked(board);
	if (err) {
		kal_board_cut_off(board);
		kal_board_put(board);
		return err;
	}
	entry->board = board;
	return 0;
}

/* kal_boards_lock held; the board's last reference is the caller's. */
static struct kal_board *kal_vboard_detach(struct kal_vboard_entry *entry)
{
	struct kal_board *board = entry->board;

	entry->board = NULL;
	if (board)
		kal_board_remove_locked(board);
	return board;
}

int vorlan_kal_vboard_add(struct vorlan_kal_vboard *vb)
{
	struct kal_vboard_entry *entry;
	int err = 0;

	if (!vb || !vb->ops || !vb->ops->read || !vb->ops->write ||
	    !vb->ops->config_read || !vb->ops->config_write ||
	    !vb->ops->dma_window || !vb->ops->irq_done || !vb->ops->stop_dma ||
	    !vb->carrier)
		return -EINVAL;
	entry = kzalloc(sizeof(*entry), GFP_KERNEL);
	if (!entry)
		return -ENOMEM;
	entry->vb = vb;

	kal_lock_patiently(&kal_boards_lock);
	if (kal_record)
		err = kal_vboard_attach(entry);
	if (!err) {
		list_add_tail(&entry->node, &kal_vboards);
		vb->layer = entry;
	}
	mutex_unlock(&kal_boards_lock);
	if (err)
		kfree(entry);
	return err;
}
EXPORT_SYMBOL_GPL(vorlan_kal_vboard_add);

void vorlan_kal_vboard_remove(struct vorlan_kal_vboard *vb)
{
	struct kal_vboard_entry *entry;
	struct kal_board *board;

	if (!vb || !vb->layer)
		return;
	entry = vb->layer;
	kal_lock_patiently(&kal_boards_lock);
	board = kal_vboard_detach(entry);
	list_del(&entry->node);
	vb->layer = NULL;
	mutex_unlock(&kal_boards_lock);
	if (board)
		kal_board_put(board);
	kfree(entry);
}
EXPORT_SYMBOL_GPL(vorlan_kal_vboard_remove);

/* kal_boards_lock held: every carried board let go of. */
static void kal_vboards_detach_all(void)
{
	struct kal_vboard_entry *entry;

	list_for_each_entry(entry, &kal_vboards, node) {
		struct kal_board *board = kal_vboard_detach(entry);

		/* A file open on it holds the driver module: none is. */
		if (board)
			kal_board_put(board);
	}
}

/*
 * debugfs registration_pause_ms: how long a registration waits between
 * publishing the driver's record and registering its PCI driver, so that a
 * test can bring a carrier's board in at that moment, as udev's parallel
 * loads at boot may. Bounded: the wait holds the load lock.
 */
#define KAL_REGISTRATION_PAUSE_MAX_MS	10000u
static u32 kal_registration_pause_ms;

/*
 * debugfs load_fail_nth: the fail-nth of the next driver's load from its
 * first allocation here on (the entry, the registration, the offers of the
 * carried boards), past the module loader's own.
 */
static KAL_FAULT_KNOB(kal_load_fault);

void kal_registration_init(void)
{
	debugfs_create_u32("registration_pause_ms", 0600, kal_debugfs,
			   &kal_registration_pause_ms);
	kal_fault_knob_init(&kal_load_fault, "load_fail_nth");
}

int nKIVKAL200_registerDriver(void *driverRecord)
{
	struct kal_driver_record *record = driverRecord;
	struct kal_vboard_entry *entry;
	u32 pause;
	int err;

	/* Only the record vorlan_kal_load_driver made, and only once. */
	if (!record || record != kal_loading_record || kal_record)
		return KAL_ERR_INVALID;
	kal_pci_driver.name = record->name ? record->name : "vorlan_driver";
	kal_pci_driver.id_table = kal_ids;

	/*
	 * The carried boards are offered in the same hold of the lock that
	 * publishes the record: a carrier's add before it is on the list here,
	 * one after it finds the record and offers its own board, and no
	 * board is offered twice.
	 */
	kal_lock_patiently(&kal_boards_lock);
	kal_record = record;
	list_for_each_entry(entry, &kal_vboards, node) {
		err = kal_vboard_attach(entry);
		if (err)
			pr_warn("vorlan_kal: a carried board was refused: %d\n",
				err);
	}
	mutex_unlock(&kal_boards_lock);

	pause = min(READ_ONCE(kal_registration_pause_ms),
		    KAL_REGISTRATION_PAUSE_MAX_MS);
	if (pause)
		msleep_interruptible(pause);

	/* Probes run from here, each taking kal_boards_lock itself. */
	err = pci_register_driver(&kal_pci_driver);
	if (err) {
		/* Whatever was offered meanwhile goes with the record. */
		kal_lock_patiently(&kal_boards_lock);
		kal_vboards_detach_all();
		kal_record = NULL;
		mutex_unlock(&kal_boards_lock);
		/* A failed allocation is told as one: the load answers ENOMEM. */
		return err == -ENOMEM ? KAL_ERR_NO_MEMORY : KAL_ERR_FAILURE;
	}
	kal_pci_registered = true;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL200_registerDriver);

int nKIVKAL200_unregisterDriver(void *argument)
{
	if (!kal_pci_registered)
		return 0;
	/* Removes and deletes every bound function. */
	pci_unregister_driver(&kal_pci_driver);
	kal_pci_registered = false;

	kal_lock_patiently(&kal_boards_lock);
	kal_vboards_detach_all();
	kal_record = NULL;
	mutex_unlock(&kal_boards_lock);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL200_unregisterDriver);

int vorlan_kal_load_driver(const struct pci_device_id *ids,
			   struct module *owner, int (*entry)(void *record))
{
	struct kal_driver_record *record;
	bool armed;
	int ret;

	if (!ids || !entry)
		return -EINVAL;
	kal_lock_patiently(&kal_load_lock);
	armed = kal_fault_arm(&kal_load_fault);
	if (kal_loading_record) {
		ret = -EBUSY;
		goto out;
	}
	record = kzalloc(sizeof(*record), GFP_KERNEL);
	if (!record) {
		ret = -ENOMEM;
		goto out;
	}
	kal_ids = ids;
	kal_driver_owner = owner;
	kal_loading_record = record;
	ret = entry(record);
	if (ret < 0) {
		/* A refusal left nothing registered (the entry undoes itself). */
		WARN_ON(kal_record);
		kal_loading_record = NULL;
		kal_ids = NULL;
		kal_driver_owner = NULL;
		kfree(record);
		ret = kal_errno(ret);
		goto out;
	}
	ret = 0;
out:
	if (armed)
		kal_fault_disarm(&kal_load_fault);
	mutex_unlock(&kal_load_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(vorlan_kal_load_driver);

void vorlan_kal_unload_driver(void)
{
	struct kal_driver_record *record;

	kal_lock_patiently(&kal_load_lock);
	record = kal_loading_record;
	if (record) {
		/* The driver's unload unregisters; then its runtime is gone. */
		record->unload(record);
		WARN_ON(kal_record);
		kal_loading_record = NULL;
		kal_ids = NULL;
		kal_driver_owner = NULL;
		kfree(record);
	}
	mutex_unlock(&kal_load_lock);
}
EXPORT_SYMBOL_GPL(vorlan_kal_unload_driver);

void kal_registration_exit(void)
{
	WARN_ON(kal_loading_record);
	WARN_ON(!list_empty(&kal_vboards));
}
