// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Spinlocks, mutexes and thread identity.
 *
 * Lock classes. The lock validator checks the order of classes, and its
 * table of classes is fixed (MAX_LOCKDEP_KEYS): a class per lock fills it
 * with a few thousand open sessions, and the removal of each class waits
 * for an RCU grace period. So a lock's class is where the driver made it:
 * the creating call chain, KAL_SITE_FRAMES frames above the layer. The
 * driver makes nearly every mutex through one wrapper, so its immediate
 * caller alone would put all of them in one class; the chain reaches the
 * object that owns the lock and the code that made that object, which
 * tells a device's locks from a session's and one controller's from
 * another's. The sites are bounded by the driver's code paths, not by its
 * sessions, and each site's key lives in this module until it unloads (the
 * module loader drops the classes of a module's static keys).
 *
 * Two locks of one site that a thread holds together (two objects of one
 * kind made in one loop) would look recursive: the inner one is taken as
 * the site's next subclass, counted among the locks the thread holds, and
 * the site says so once in the log and in debugfs vorlan_kal/lock_classes.
 * Within one site the validator then checks the depth of nesting, not which
 * of the site's locks comes first.
 *
 * A full site table (more creating paths than it has room for) gives each
 * further lock a key of its own, registered with it and unregistered with
 * it. Without lockdep there are no classes, and none of this is built.
 */
#include <linux/debugfs.h>
#include <linux/export.h>
#include <linux/jhash.h>
#include <linux/kernel.h>
#include <linux/llist.h>
#include <linux/lockdep.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/percpu.h>
#include <linux/pid.h>
#include <linux/sched.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/stacktrace.h>
#include <linux/string.h>
#include <linux/threads.h>
#include <linux/workqueue.h>

#include "kal_internal.h"

enum kal_lock_kind {
	KAL_LOCK_SPINLOCK,
	KAL_LOCK_MUTEX,
};

#ifdef CONFIG_DEBUG_LOCK_ALLOC

/* Frames of the creating chain that make a site, above the layer's own. */
#define KAL_SITE_FRAMES		8
/* Room for the layer's frames at the top of the chain, dropped. */
#define KAL_SITE_LAYER_FRAMES	4
/* Sites, a power of two; the table counts as full at three quarters. */
#define KAL_SITES		512
#define KAL_SITE_NAME		256

struct kal_lock_site {
	struct lock_class_key key;
	unsigned long chain[KAL_SITE_FRAMES];
	enum kal_lock_kind kind;
	bool used;
	/* Whether the log has named it as held together with itself. */
	bool nesting_named;
	atomic_long_t locks;
	atomic_long_t nestings;
	/* The class's name, which the validator keeps a pointer to. */
	char name[KAL_SITE_NAME];
};

/*
 * Static, so that the keys need no registration and the names outlive
 * every class that points at them: both go with the module.
 */
static struct kal_lock_site kal_sites[KAL_SITES];
static unsigned int kal_sites_used;
static bool kal_sites_full_named;
/* A leaf, taken wherever a lock may be made: interrupts off. */
static DEFINE_SPINLOCK(kal_sites_lock);

static const char *const kal_lock_kind_names[] = {
	[KAL_LOCK_SPINLOCK] = "vorlan_kal spinlock",
	[KAL_LOCK_MUTEX] = "vorlan_kal mutex",
};

/* A lock's class: its site's, or a key of its own where the table was full. */
struct kal_lock_class {
	struct lock_class_key *key;
	const char *name;
	struct lock_class_key own;
	bool own_registered;
};

/*
 * The chain of return addresses that made the lock, from the first frame
 * outside this module (the driver's, or the kernel's for a lock the layer
 * makes on its own); zeros past its end.
 */
static void kal_creating_chain(unsigned long *chain)
{
	unsigned long entries[KAL_SITE_LAYER_FRAMES + KAL_SITE_FRAMES];
	unsigned int n, first = 0;

	n = stack_trace_save(entries, ARRAY_SIZE(entries), 0);
	while (first < n && within_module(entries[first], THIS_MODULE))
		first++;
	n = min_t(unsigned int, n - first, KAL_SITE_FRAMES);
	memset(chain, 0, KAL_SITE_FRAMES * sizeof(*chain));
	memcpy(chain, entries + first, n * sizeof(*chain));
}

/* The site's name: the kind and the chain's first three frames. */
static void kal_site_name(struct kal_lock_site *site)
{
	size_t used;
	int i;

	used = scnprintf(site->name, sizeof(site->name), "%s",
			 kal_lock_kind_names[site->kind]);
	for (i = 0; i < 3 && site->chain[i]; i++)
		used += scnprintf(site->name + used, sizeof(site->name) - used,
				  "%s%pS", i ? " < " : " ",
				  (void *)site->chain[i]);
}

/* The site of this chain, made if new; NULL when the table is full. */
static struct kal_lock_site *kal_site_of(enum kal_lock_kind kind,
					 const unsigned long *chain)
{
	struct kal_lock_site *site = NULL, *slot;
	unsigned long flags;
	unsigned int probe;
	u32 hash;

	hash = jhash(chain, KAL_SITE_FRAMES * sizeof(*chain), kind);
	spin_lock_irqsave(&kal_sites_lock, flags);
	for (probe = 0; probe < KAL_SITES; probe++) {
		slot = &kal_sites[(hash + probe) & (KAL_SITES - 1)];
		if (!slot->used) {
			if (kal_sites_used >= KAL_SITES / 4 * 3)
				break;
			slot->kind = kind;
			memcpy(slot->chain, chain, sizeof(slot->chain));
			kal_site_name(slot);
			/* debugfs reads the table without the lock. */
			smp_store_release(&slot->used, true);
			kal_sites_used++;
			site = slot;
			break;
		}
		if (slot->kind == kind &&
		    !memcmp(slot->chain, chain, sizeof(slot->chain))) {
			site = slot;
			break;
		}
	}
	if (site)
		atomic_long_inc(&site->locks);
	spin_unlock_irqrestore(&kal_sites_lock, flags);
	if (!site && !xchg(&kal_sites_full_named, true))
		pr_info("vorlan_kal: %u lock sites: each further lock gets a class of its own\n",
			kal_sites_used);
	return site;
}

static void kal_lock_class_init(struct kal_lock_class *class,
				enum kal_lock_kind kind)
{
	unsigned long chain[KAL_SITE_FRAMES];
	struct kal_lock_site *site;

	kal_creating_chain(chain);
	site = kal_site_of(kind, chain);
	if (site) {
		class->key = &site->key;
		class->name = site->name;
		return;
	}
	lockdep_register_key(&class->own);
	class->own_registered = true;
	class->key = &class->own;
	class->name = kal_lock_kind_names[kind];
}

/* Whether dropping the class waits for RCU: only a key of the lock's own. */
static bool kal_lock_class_waits(const struct kal_lock_class *class)
{
	return class->own_registered;
}

static void kal_lock_class_exit(struct kal_lock_class *class)
{
	if (class->own_registered)
		lockdep_unregister_key(&class->own);
}

static struct kal_lock_site *kal_site_of_key(const struct lock_class_key *key)
{
	const char *at = (const char *)key;

	if (at < (const char *)kal_sites ||
	    at >= (const char *)(kal_sites + KAL_SITES))
		return NULL;
	return container_of(key, struct kal_lock_site, key);
}

/*
 * The subclass to take @map at: how many other locks of its class the
 * caller holds (see the top of the file).
 */
static unsigned int kal_lock_subclass(const struct lockdep_map *map)
{
	struct kal_lock_site *site;
	unsigned int n = 0;
	int i;

	for (i = 0; i < current->lockdep_depth; i++) {
		const struct lockdep_map *held = current->held_locks[i].instance;

		if (held != map && held->key == map->key)
			n++;
	}
	if (!n)
		return 0;
	site = kal_site_of_key(map->key);
	if (site) {
		atomic_long_inc(&site->nestings);
		if (!xchg(&site->nesting_named, true))
			pr_info("vorlan_kal: %u locks of one class held together: %s\n",
				n + 1, site->name);
	}
	return min_t(unsigned int, n, MAX_LOCKDEP_SUBCLASSES - 1);
}

#define kal_lock_key(class)	((class)->key)
#define kal_lock_name(class, kind) ((class)->name)

/* debugfs vorlan_kal/lock_classes: locks made, nestings, name; a site a line. */
static int kal_lock_classes_show(struct seq_file *file, void *unused)
{
	unsigned int i;

	seq_printf(file, "sites: %u of %u\n", READ_ONCE(kal_sites_used),
		   KAL_SITES / 4 * 3);
	for (i = 0; i < KAL_SITES; i++) {
		struct kal_lock_site *site = &kal_sites[i];

		/* Pairs with kal_site_of()'s release: a used site is whole. */
		if (!smp_load_acquire(&site->used))
			continue;
		seq_printf(file, "%ld %ld %s\n", atomic_long_read(&site->locks),
			   atomic_long_read(&site->nestings), site->name);
	}
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(kal_lock_classes);

void kal_sync_init(void)
{
	debugfs_create_file("lock_classes", 0444, kal_debugfs, NULL,
			    &kal_lock_classes_fops);
}

#else /* !CONFIG_DEBUG_LOCK_ALLOC */

struct kal_lock_class {
};

static inline void kal_lock_class_init(struct kal_lock_class *class,
				       enum kal_lock_kind kind)
{
}

static inline bool kal_lock_class_waits(const struct kal_lock_class *class)
{
	return false;
}

static inline void kal_lock_class_exit(struct kal_lock_class *class)
{
}

#define kal_lock_subclass(map)	0U
#define kal_lock_key(class)	NULL
#define kal_lock_name(class, kind) \
	((kind) == KAL_LOCK_MUTEX ? "vorlan_kal mutex" : "vorlan_kal spinlock")

void kal_sync_init(void)
{
}

#endif /* CONFIG_DEBUG_LOCK_ALLOC */

struct kal_spinlock {
	spinlock_t lock;
	/* Held at deferred-call level with bottom halves off: the holder's. */
	bool bh_off;
	struct kal_lock_class class;
	struct llist_node deferred;
};

struct kal_mutex {
	struct mutex lock;
	struct kal_lock_class class;
	struct llist_node deferred;
};

/*
 * A lock with a key of its own (a full site table) is finished from a work
 * item when destroyed where the caller may not sleep: unregistering the key
 * waits for an RCU grace period.
 */
static LLIST_HEAD(kal_deferred_spinlocks);
static LLIST_HEAD(kal_deferred_mutexes);

static void kal_spinlock_free(struct kal_spinlock *spinlock)
{
	kal_lock_class_exit(&spinlock->class);
	kfree(spinlock);
}

static void kal_mutex_free(struct kal_mutex *mutex)
{
	mutex_destroy(&mutex->lock);
	kal_lock_class_exit(&mutex->class);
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
	kal_lock_class_init(&spinlock->class, KAL_LOCK_SPINLOCK);
	lockdep_set_class_and_name(&spinlock->lock,
				   kal_lock_key(&spinlock->class),
				   kal_lock_name(&spinlock->class,
						 KAL_LOCK_SPINLOCK));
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
	if (!kal_lock_class_waits(&spinlock->class) || kal_may_sleep()) {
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

	spin_lock_irqsave_nested(&spinlock->lock, flags,
				 kal_lock_subclass(&spinlock->lock.dep_map));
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
 * between. (spin_lock_bh() has no form that takes a subclass: bottom halves
 * go off first, as it does.)
 */
void nKIVKAL100_acquireSpinLockDPC(void *handle) __acquires(handle)
{
	struct kal_spinlock *spinlock = handle;
	bool bh_off = !irqs_disabled();

	if (bh_off)
		local_bh_disable();
	spin_lock_nested(&spinlock->lock,
			 kal_lock_subclass(&spinlock->lock.dep_map));
	spinlock->bh_off = bh_off;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_acquireSpinLockDPC);

void nKIVKAL100_releaseSpinLockDPC(void *handle) __releases(handle)
{
	struct kal_spinlock *spinlock = handle;
	bool bh_off = spinlock->bh_off;

	spin_unlock(&spinlock->lock);
	if (bh_off)
		local_bh_enable();
}
EXPORT_SYMBOL_GPL(nKIVKAL100_releaseSpinLockDPC);

void *nKIVKAL150_createMutex(void)
{
	struct kal_mutex *mutex = kzalloc(sizeof(*mutex), kal_gfp());

	if (!mutex)
		return NULL;
	kal_lock_class_init(&mutex->class, KAL_LOCK_MUTEX);
	__mutex_init(&mutex->lock, kal_lock_name(&mutex->class, KAL_LOCK_MUTEX),
		     kal_lock_key(&mutex->class));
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
	if (!kal_lock_class_waits(&mutex->class) || kal_may_sleep()) {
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
 * cannot leave. Kernel threads wait plainly. @subclass: the validator's, for
 * a lock of a class the caller already holds another of.
 */
static void kal_lock_patiently_nested(struct mutex *lock,
				      unsigned int subclass)
{
	if (current->flags & PF_KTHREAD) {
		mutex_lock_nested(lock, subclass);
		return;
	}
	if (!mutex_lock_killable_nested(lock, subclass))
		return;
	while (!mutex_trylock(lock))
		schedule_timeout_uninterruptible(1);
}

void kal_lock_patiently(struct mutex *lock)
{
	kal_lock_patiently_nested(lock, 0);
}

/* Process context: sleeps until the mutex is free. Always 0. */
int nKIVKAL150_acquireMutex(void *handle)
{
	struct kal_mutex *mutex = handle;

	kal_lock_patiently_nested(&mutex->lock,
				  kal_lock_subclass(&mutex->lock.dep_map));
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
