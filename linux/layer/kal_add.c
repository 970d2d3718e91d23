// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The driver's add device, run after the probe, bind, rescan or load that
 * offered the board has returned.
 *
 * An add is the board's whole start-up: seconds on a quiet machine, minutes
 * under the debug kernels' checkers. The kernel holds its own locks around a
 * probe (the function's device lock, a bind file's active reference, the PCI
 * rescan lock) for as long as the probe runs, and whoever comes for them (a
 * removal, an unbind, an unload) waits uninterruptibly: through a start-up in
 * the probe, that was a hung task. So a probe only offers the board, and the
 * add runs here, one at a time, on an ordered queue of the layer's own.
 *
 * A removal that comes during an add stops it: the board is marked removed
 * (its configuration space and DMA mappings are refused) and a carried board
 * is cut off as a board gone from the bus is (its registers read all ones,
 * its writes go nowhere), so the start-up fails at its next step and the
 * driver keeps a device below level 20, or none. The removal waits for that
 * end, then removes what was added. A real function's registers cannot be
 * cut off: its start-up stops at its next configuration or DMA access.
 *
 * board<N>/state tells user space how far the add got: "adding", then
 * "added" or "failed", with a change uevent when the add ends.
 */
#include <linux/completion.h>
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/sched.h>
#include <linux/workqueue.h>

#include "kal_internal.h"

static struct workqueue_struct *kal_add_wq;

static const char *const kal_add_state_names[] = {
	[KAL_ADD_ADDING] = "adding",
	[KAL_ADD_ADDED] = "added",
	[KAL_ADD_FAILED] = "failed",
};

static ssize_t state_show(struct device *dev, struct device_attribute *attr,
			  char *buf)
{
	struct kal_board *board = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%s\n",
			  kal_add_state_names[READ_ONCE(board->add_state)]);
}
static DEVICE_ATTR_RO(state);

static struct attribute *kal_board_attrs[] = {
	&dev_attr_state.attr,
	NULL
};

static const struct attribute_group kal_board_group = {
	.attrs = kal_board_attrs,
};

const struct attribute_group *kal_board_groups[] = {
	&kal_board_group,
	NULL
};

/*
 * debugfs add_fail_nth: the fail-nth of the next add's thread, which is the
 * layer's worker and no task a test could arm.
 */
static KAL_FAULT_KNOB(kal_add_fault);

/*
 * debugfs add_refuse_property: n > 0 refuses the next add's n-th property
 * registration as a failed allocation would, on any kernel: the add then
 * fails with the board's interfaces registered already. Read and cleared
 * by the add that takes it.
 */
static u32 kal_add_refuse_property;

static void kal_add_end(struct kal_board *board, int ret)
{
	WRITE_ONCE(board->add_state, ret ? KAL_ADD_FAILED : KAL_ADD_ADDED);
	kobject_uevent(&board->dev->kobj, KOBJ_CHANGE);
	/* The board outlives this: whoever drops it waits here first. */
	complete_all(&board->add_done);
}

static void kal_add_work(struct work_struct *work)
{
	struct kal_board *board = container_of(work, struct kal_board,
					       add_work);
	/* In: the layer's handle of the device; out: the driver's. */
	u64 context = (u64)(uintptr_t)board;
	int ret = -ENODEV;

	/* A removal that came first left nothing to start. */
	if (!READ_ONCE(board->removed)) {
		bool armed = kal_fault_arm(&kal_add_fault);

		/* Only the add registers the board's properties. */
		board->refuse_property = xchg(&kal_add_refuse_property, 0);
		ret = kal_record->add_device(&board->record, NULL, &context);
		board->refuse_property = 0;
		if (armed)
			kal_fault_disarm(&kal_add_fault);
		if (ret < 0)
			ret = kal_errno(ret);
		else if (!context)
			ret = -ENODEV;
	}
	if (!ret) {
		board->context = context;
		board->added = true;
	} else if (!READ_ONCE(board->removed)) {
		/* A failed add removed and deleted its device already. */
		dev_warn(board->dev, "add device failed: %d\n", ret);
	}
	kal_add_end(board, ret);
}

void kal_add_board_init(struct kal_board *board)
{
	INIT_WORK(&board->add_work, kal_add_work);
	init_completion(&board->add_done);
	/* Nothing to wait for until an add is queued. */
	complete_all(&board->add_done);
	/* What board<N>/state says from its first moment. */
	board->add_state = KAL_ADD_ADDING;
}

/* kal_boards_lock held; board->dev made, kal_record set. */
void kal_add_queue(struct kal_board *board)
{
	reinit_completion(&board->add_done);
	queue_work(kal_add_wq, &board->add_work);
}

/*
 * Process context, any lock of the layer's held or none (the add takes
 * none): stops the board's add if it runs and returns once it ended. From
 * here on the board refuses what a start-up asks of it.
 */
void kal_add_stop(struct kal_board *board)
{
	WRITE_ONCE(board->removed, true);
	/*
	 * An add still queued behind another board's never began: it ends
	 * here, or the removal would wait for the other board's start-up.
	 */
	if (cancel_work(&board->add_work)) {
		kal_add_end(board, -ENODEV);
		return;
	}
	if (!completion_done(&board->add_done))
		kal_board_cut_off(board);
	wait_for_completion(&board->add_done);
}

int kal_add_init(void)
{
	kal_add_wq = alloc_ordered_workqueue("vorlan_kal_add", 0);
	if (!kal_add_wq)
		return -ENOMEM;
	kal_fault_knob_init(&kal_add_fault, "add_fail_nth");
	debugfs_create_u32("add_refuse_property", 0600, kal_debugfs,
			   &kal_add_refuse_property);
	return 0;
}

/* Every board was removed, so every add ended. */
void kal_add_exit(void)
{
	destroy_workqueue(kal_add_wq);
}
