// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Single-use events: a completion in the 128 bytes the driver keeps for the
 * event, most often on the waiting thread's stack. An event once released
 * stays released. A waiter finds a release before it looks at a signal or
 * a time-out, so a release that came first always wins.
 *
 * A timed wait that expires calls the driver's callback on the waiting
 * thread, then goes on waiting until the event is released (the callback
 * releases it, or a releaser that already owns the waiter does shortly):
 * the callback never runs after the wait returned, and a timed wait returns
 * 0 unless a signal ended it.
 *
 * Release: any context. Waits: process context only.
 */
#include <linux/build_bug.h>
#include <linux/completion.h>
#include <linux/export.h>
#include <linux/jiffies.h>
#include <linux/sched.h>

#include "kal_internal.h"

static struct completion *kal_event(struct kal_single_use_event *event)
{
	BUILD_BUG_ON(sizeof(struct completion) > KAL_SINGLE_USE_EVENT_SIZE);
	BUILD_BUG_ON(__alignof__(struct completion) >
		     __alignof__(struct kal_single_use_event));
	return (struct completion *)event->opaque;
}

static void kal_event_expired(const struct kal_timeout_callback *expiry)
{
	if (expiry && expiry->function)
		expiry->function(expiry->context);
}

void nKIVKAL100_initializeSingleUseEvent(struct kal_single_use_event *event)
{
	init_completion(kal_event(event));
}
EXPORT_SYMBOL_GPL(nKIVKAL100_initializeSingleUseEvent);

void nKIVKAL100_releaseSingleUseEvent(struct kal_single_use_event *event)
{
	complete_all(kal_event(event));
}
EXPORT_SYMBOL_GPL(nKIVKAL100_releaseSingleUseEvent);

/*
 * A thread of the driver's (a kernel thread: the layer's threads are its
 * only ones) waits here for its next work item for as long as there is
 * none: it is idle, not hung, and sleeps as TASK_IDLE, which the hung-task
 * detector and the load average leave out. A user's request keeps the
 * uninterruptible sleep, whose length the detector should judge.
 */
void nKIVKAL100_waitForSingleUseEvent(struct kal_single_use_event *event)
{
	if (current->flags & PF_KTHREAD)
		wait_for_completion_state(kal_event(event), TASK_IDLE);
	else
		wait_for_completion(kal_event(event));
}
EXPORT_SYMBOL_GPL(nKIVKAL100_waitForSingleUseEvent);

int nKIVKAL100_waitForSingleUseEventInterruptible(struct kal_single_use_event *event)
{
	if (wait_for_completion_interruptible(kal_event(event)))
		return KAL_WAIT_INTERRUPTED;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_waitForSingleUseEventInterruptible);

int nKIVKAL100_waitForSingleUseEventTimeout(struct kal_single_use_event *event,
					    u32 timeout,
					    const struct kal_timeout_callback *expiry)
{
	struct completion *done = kal_event(event);

	if (wait_for_completion_timeout(done, msecs_to_jiffies(timeout)))
		return 0;
	kal_event_expired(expiry);
	wait_for_completion(done);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_waitForSingleUseEventTimeout);

int nKIVKAL100_waitForSingleUseEventTimeoutInterruptible(struct kal_single_use_event *event,
							 u32 timeout,
							 const struct kal_timeout_callback *expiry)
{
	struct completion *done = kal_event(event);
	long left;

	left = wait_for_completion_interruptible_timeout(done,
							 msecs_to_jiffies(timeout));
	if (left < 0)
		return KAL_WAIT_INTERRUPTED;
	if (left > 0)
		return 0;
	kal_event_expired(expiry);
	if (wait_for_completion_interruptible(done))
		return KAL_WAIT_INTERRUPTED;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_waitForSingleUseEventTimeoutInterruptible);
