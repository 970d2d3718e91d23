// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Spinlocks, mutexes and thread identity.
 *
 * Lock classes: the driver makes nearly every mutex through one wrapper, so
 * a class per creating call site would put all of them in one class, and the
 * lock validator would take any two nested driver mutexes for recursion.
 * Each lock gets a class of its own instead (a key registered with the lock
 * and unregistered with it), so the validator checks the driver's real lock
 * order. Without lockdep the key is empty and registering it costs nothing.
 */
#include <linux/export.h>
#include <linux/llist.h>
#include <linux/lockdep.h>
#include <linux/mutex.h>
#include <linux/percpu.h>
#include <linux/pid.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/threads.h>
#include <linux/workqueue.h>

#include "kal_internal.h"

struct kal_spinlock {
	spinlock_t lock;
	/* Held at deferred-call level with bottom halves off: the holder's. */
	bool bh_off;
	struct lock_class_key key;
	struct llist_node deferred;
};

struct kal_mutex {
	struct mutex lock;
	struct lock_class_key key;
	struct llist_node deferred;
};

/*
 * Unregistering a key waits for an RCU grace period; a lock destroyed where
 * the caller may not sleep is finished from a work item.
 */
static LLIST_HEAD(kal_deferred_spinlocks);
static LLIST_HEAD(kal_deferred_mutexes);

static void kal_spinlock_free(struct kal_spinlock *spinlock)
{
	lockdep_unregister_key(&spinlock->key);
	kfree(spinlock);
}

static void kal_mutex_free(struct kal_mutex *mutex)
{
	mutex_destroy(&mutex->lock);
	lockdep_unregister_key(&mutex->key);
	kfree(mutex);
}

static void kal_sync_deferred(struct work_struct *work)
{
	struct kal_spinlock *spinlock, *next_spinlock;
	struct kal_mutex *mutex, *next_mutex;
	struct llist_node *node;

	node = llist_del_all(&kal_deferred_spinlocks);
	llist_for_each_entry_safe(spinlock, next_spinlock, node, deferred)
		kal_spinlock_free(spinlock);
	node = llist_del_all(&kal_deferred_mutexes);
	llist_for_each_entry_safe(mutex, next_mutex, node, deferred)
		kal_mutex_free(mutex);
}

static DECLARE_WORK(kal_sync_work, kal_sync_deferred);

void *nKIVKAL100_createSpinLock(void)
{
	struct kal_spinlock *spinlock = kzalloc(sizeof(*spinlock), kal_gfp());

	if (!spinlock)
		return NULL;
	spin_lock_init(&spinlock->lock);
	lockdep_register_key(&spinlock->key);
	lockdep_set_class(&spinlock->lock, &spinlock->key);
	kal_core_held_add(KAL_HELD_SPINLOCKS, 1);
	return spinlock;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_createSpinLock);

void nKIVKAL100_destroySpinLock(void *handle)
{
	struct kal_spinlock *spinlock = handle;

	if (!spinlock)
		return;
	kal_core_held_add(KAL_HELD_SPINLOCKS, -1);
	if (!IS_ENABLED(CONFIG_LOCKDEP) || kal_may_sleep()) {
		kal_spinlock_free(spinlock);
		return;
	}
	llist_add(&spinlock->deferred, &kal_deferred_spinlocks);
	schedule_work(&kal_sync_work);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_destroySpinLock);

/* Interrupt level: safe against the driver's interrupt routine. */
u64 nKIVKAL110_acquireSpinLockInterrupt(void *handle) __acquires(handle)
{
	struct kal_spinlock *spinlock = handle;
	unsigned long flags;

	spin_lock_irqsave(&spinlock->lock, flags);
	return flags;
}
EXPORT_SYMBOL_GPL(nKIVKAL110_acquireSpinLockInterrupt);

void nKIVKAL110_releaseSpinLockInterrupt(void *handle, u64 savedState)
	__releases(handle)
{
	struct kal_spinlock *spinlock = handle;

	spin_unlock_irqrestore(&spinlock->lock, (unsigned long)savedState);
}
EXPORT_SYMBOL_GPL(nKIVKAL110_releaseSpinLockInterrupt);

/*
 * Deferred-call level: safe against the driver's deferred calls. A caller
 * already above that level (interrupts off: the interrupt routine, or under
 * an interrupt-level lock) stays where it is, as the level only ever rises;
 * turning bottom halves off and on there would warn in an interrupt routine
 * and run pending softirqs with the outer lock held. The holder notes which
 * it did, so the release matches the acquire even if interrupts changed in
 * between.
 */
void nKIVKAL100_acquireSpinLockDPC(void *handle) __acquires(handle)
{
	struct kal_spinlock *spinlock = handle;

	if (irqs_disabled()) {
		spin_lock(&spinlock->lock);
		spinlock->bh_off = false;
	} else {
		spin_lock_bh(&spinlock->lock);
		spinlock->bh_off = true;
	}
}
EXPORT_SYMBOL_GPL(nKIVKAL100_acquireSpinLockDPC);

void nKIVKAL100_releaseSpinLockDPC(void *handle) __releases(handle)
{
	struct kal_spinlock *spinlock = handle;

	if (spinlock->bh_off)
		spin_unlock_bh(&spinlock->lock);
	else
		spin_unlock(&spinlock->lock);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_releaseSpinLockDPC);

void *nKIVKAL150_createMutex(void)
{
	struct kal_mutex *mutex = kzalloc(sizeof(*mutex), kal_gfp());

	if (!mutex)
		return NULL;
	lockdep_register_key(&mutex->key);
	__mutex_init(&mutex->lock, "vorlan_kal mutex", &mutex->key);
	kal_core_held_add(KAL_HELD_MUTEXES, 1);
	return mutex;
}
EXPORT_SYMBOL_GPL(nKIVKAL150_createMutex);

void nKIVKAL150_destroyMutex(void *handle)
{
	struct kal_mutex *mutex = handle;

	if (!mutex)
		return;
	kal_core_held_add(KAL_HELD_MUTEXES, -1);
	if (!IS_ENABLED(CONFIG_LOCKDEP) || kal_may_sleep()) {
		kal_mutex_free(mutex);
		return;
	}
	llist_add(&mutex->deferred, &kal_deferred_mutexes);
	schedule_work(&kal_sync_work);
}
EXPORT_SYMBOL_GPL(nKIVKAL150_destroyMutex);

/*
 * Process context: takes @lock, however long its holder keeps it.
 *
 * A user's task may queue behind a whole start-up: a request behind another
 * session's reset, which holds the device's mutex through it (seconds,
 * minutes under the debug kernels' checkers); or behind another board's
 * removal of a real function, which waits for that function's start-up to
 * stop. It waits killably, as the kernel does for waits a user started, so
 * SIGKILL reaches it and the hung-task detector leaves it alone. None of
 * these has a failure to give for a lock, so a task killed while it waits
 * still takes the lock once the holder lets go: it naps until then,
 * scheduled every jiffy, instead of sleeping on in a state a dying process
 * cannot leave. Kernel threads wait plainly.
 */
void kal_lock_patiently(struct mutex *lock)
{
	if (current->flags & PF_KTHREAD) {
		mutex_lock(lock);
		return;
	}
	if (!mutex_lock_killable(lock))
		return;
	while (!mutex_trylock(lock))
		schedule_timeout_uninterruptible(1);
}

/* Process context: sleeps until the mutex is free. Always 0. */
int nKIVKAL150_acquireMutex(void *handle)
{
	struct kal_mutex *mutex = handle;

	kal_lock_patiently(&mutex->lock);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL150_acquireMutex);

void nKIVKAL150_releaseMutex(void *handle)
{
	struct kal_mutex *mutex = handle;

	mutex_unlock(&mutex->lock);
}
EXPORT_SYMBOL_GPL(nKIVKAL150_releaseMutex);

/*
 * Interrupt and deferred-call code runs on whatever task it interrupted:
 * there the thread is the CPU's interrupt or deferred-call level, never the
 * interrupted task, so the driver's owner checks do not take an interrupt
 * routine for the thread that holds a lock.
 */
static DEFINE_PER_CPU(u8, kal_hardirq_thread);
static DEFINE_PER_CPU(u8, kal_softirq_thread);

void *nKIVKAL100_getThreadHandle(void)
{
	if (in_task())
		return current;
	if (in_hardirq() || in_nmi())
		return this_cpu_ptr(&kal_hardirq_thread);
	return this_cpu_ptr(&kal_softirq_thread);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_getThreadHandle);

/* Task IDs, or numbers above every PID for a CPU's interrupt levels. */
u32 nKIVKAL100_getThreadID(void)
{
	if (in_task())
		return task_pid_nr(current);
	return PID_MAX_LIMIT + 2 * raw_smp_processor_id() +
	       (in_hardirq() || in_nmi() ? 1 : 0);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_getThreadID);

/* Module exit: every deferred destruction has run. */
void kal_sync_exit(void)
{
	flush_work(&kal_sync_work);
}
