// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Time: the tick is the jiffy, the monotonic counter counts nanoseconds, and
 * a sleep gives the CPU back for at least the time asked.
 */
#include <linux/delay.h>
#include <linux/export.h>
#include <linux/jiffies.h>
#include <linux/minmax.h>
#include <linux/sched.h>
#include <linux/time64.h>
#include <linux/timekeeping.h>

#include "kal_internal.h"

/* Sleeps shorter than this are on a high-resolution timer (timers-howto). */
#define KAL_SHORT_SLEEP_US	20000

/* Microseconds per tick. Any context. */
u32 nKIVKAL100_getTimerInterval(void)
{
	return jiffies_to_usecs(1);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_getTimerInterval);

/* Ticks since boot. Any context. */
u64 nKIVKAL110_getTimerCount(void)
{
	return get_jiffies_64() - INITIAL_JIFFIES;
}
EXPORT_SYMBOL_GPL(nKIVKAL110_getTimerCount);

/* Monotonic nanoseconds. Any context. */
u64 nKIVKAL1_getMonotonicCounter(void)
{
	return ktime_get_ns();
}
EXPORT_SYMBOL_GPL(nKIVKAL1_getMonotonicCounter);

/* Wall-clock time. Any context. */
void nKIVKAL100_getTimeOfDay(u32 *seconds, u32 *microseconds)
{
	struct timespec64 now;

	ktime_get_real_ts64(&now);
	if (seconds)
		*seconds = (u32)now.tv_sec;
	if (microseconds)
		*microseconds = now.tv_nsec / NSEC_PER_USEC;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_getTimeOfDay);

/* Process context. No time (or a negative one) only offers the CPU. */
void nKIVKAL250_sleepTimeout(int microseconds)
{
	unsigned long length;

	if (microseconds <= 0) {
		cond_resched();
		return;
	}
	length = microseconds;
	if (length < KAL_SHORT_SLEEP_US)
		usleep_range(length, length + max(length / 4, 50UL));
	else
		msleep(DIV_ROUND_UP(length, USEC_PER_MSEC));
}
EXPORT_SYMBOL_GPL(nKIVKAL250_sleepTimeout);
