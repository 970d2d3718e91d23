// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Deferred calls: a tasklet each, so the routine runs in softirq context (the
 * deferred-call level) soon after it is scheduled, usually from the driver's
 * interrupt routine, and never runs concurrently with itself. A call
 * scheduled again before it ran runs once, with the argument of the first
 * scheduling. Destroying a call drops a pending run and waits for a running
 * one to return.
 */
#include <linux/export.h>
#include <linux/interrupt.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#include "kal_internal.h"

struct kal_dpc {
	struct tasklet_struct tasklet;
	void (*routine)(void *argument);
	/* Guards the fields below; taken in any context, never nested. */
	spinlock_t lock;
	void *argument;
	bool queued;
	bool dead;
};

static void kal_dpc_run(struct tasklet_struct *tasklet)
{
	struct kal_dpc *dpc = from_tasklet(dpc, tasklet, tasklet);
	unsigned long flags;
	void *argument;
	bool run;

	spin_lock_irqsave(&dpc->lock, flags);
	run = dpc->queued;
	dpc->queued = false;
	argument = dpc->argument;
	spin_unlock_irqrestore(&dpc->lock, flags);
	if (run)
		dpc->routine(argument);
}

/* Any context but NMI. */
void *nKIVKAL100_createDPC(void (*routine)(void *argument))
{
	struct kal_dpc *dpc;

	if (!routine)
		return NULL;
	dpc = kzalloc(sizeof(*dpc), kal_gfp());
	if (!dpc)
		return NULL;
	dpc->routine = routine;
	spin_lock_init(&dpc->lock);
	tasklet_setup(&dpc->tasklet, kal_dpc_run);
	kal_core_held_add(KAL_HELD_DPCS, 1);
	return dpc;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_createDPC);

/* Any context but NMI. */
void nKIVKAL100_scheduleDPC(void *handle, void *argument)
{
	struct kal_dpc *dpc = handle;
	unsigned long flags;

	spin_lock_irqsave(&dpc->lock, flags);
	if (!dpc->queued && !dpc->dead) {
		dpc->queued = true;
		dpc->argument = argument;
		tasklet_schedule(&dpc->tasklet);
	}
	spin_unlock_irqrestore(&dpc->lock, flags);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_scheduleDPC);

/* Process context: waits for a running call. */
void nKIVKAL100_destroyDPC(void *handle)
{
	struct kal_dpc *dpc = handle;
	unsigned long flags;

	if (!dpc)
		return;
	spin_lock_irqsave(&dpc->lock, flags);
	dpc->dead = true;
	dpc->queued = false;
	spin_unlock_irqrestore(&dpc->lock, flags);
	tasklet_kill(&dpc->tasklet);
	kfree(dpc);
	kal_core_held_add(KAL_HELD_DPCS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_destroyDPC);
