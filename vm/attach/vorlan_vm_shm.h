/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/*
 * The shared memory of the virtual machine's attachment: the guest module
 * (vorlan_vmboard.ko, kernel C) and the host process that plays the board
 * (vorlan_boardhost, C++) both see it, through BAR 2 of QEMU's
 * ivshmem-doorbell device and through the file descriptor the host gave QEMU.
 *
 * The host writes the board's identity and configuration space before it
 * hands the memory to QEMU; from then on the guest owns the configuration
 * space (the board never looks at it) and the two sides meet only in the
 * ring. The guest posts accesses at head; the host serves them in order and
 * moves tail past each one it has done, with the answer of a read written
 * into the entry before tail passes it. Only one guest CPU posts at a time
 * (the guest's lock), so a reader that waits for tail to pass its entry owns
 * that entry until it has taken the answer.
 *
 * The doorbell: the host sets host_sleeping before it sleeps and looks at
 * head once more; the guest looks at host_sleeping after it moved head and
 * rings the host's vector only then. Each side puts a full barrier between
 * its store and its load, so one of them always sees the other's.
 *
 * Little-endian, naturally aligned; the layout is pinned on both sides by
 * VORLAN_VM_SHM_LAYOUT below.
 */
#ifndef VORLAN_VM_SHM_H
#define VORLAN_VM_SHM_H

/* The kernel's fixed-size types, the same on both sides. */
#include <linux/types.h>
#ifdef __KERNEL__
#include <linux/stddef.h>
#else
#include <stddef.h>
#endif

#define VORLAN_VM_SHM_MAGIC 0x4d56524fu /* "ORVM" */
#define VORLAN_VM_SHM_VERSION 1u
/* A power of two, as QEMU wants of BAR 2. */
#define VORLAN_VM_SHM_SIZE 0x10000u
#define VORLAN_VM_RING_ENTRIES 1024u
#define VORLAN_VM_CONFIG_SIZE 256u
#define VORLAN_VM_BARS 6u

/* ivshmem-doorbell's BAR 0 register the guest writes to ring a peer. */
#define VORLAN_VM_DOORBELL_OFFSET 12u
/*
 * The host's vector the guest rings, and the guest's vector of the board's
 * interrupt.
 */
#define VORLAN_VM_HOST_VECTOR 0u
#define VORLAN_VM_IRQ_VECTOR 0u

/* host_state */
#define VORLAN_VM_HOST_SERVING 1u
#define VORLAN_VM_HOST_GONE 2u

/* An entry's op. */
enum {
	VORLAN_VM_OP_READ = 1,		/* address: offset in the BAR; value: the answer */
	VORLAN_VM_OP_WRITE = 2,		/* address: offset in the BAR; value */
	VORLAN_VM_OP_WINDOW_MAP = 3,	/* address: bus address; value: length */
	VORLAN_VM_OP_WINDOW_UNMAP = 4,	/* the same; the guest waits for it */
	VORLAN_VM_OP_IRQ_DONE = 5,	/* the routine for the interrupt returned */
	/*
	 * The guest's driver let go of the board: every window closes, as bus
	 * mastering off would stop a real board's DMA; the guest waits for it.
	 */
	VORLAN_VM_OP_DETACH = 6,
};

struct vorlan_vm_entry {
	__u8 op;
	__u8 bar;
	__u8 width;		/* bits: 8, 16, 32 or 64 */
	__u8 reserved0[5];
	__u64 address;
	__u64 value;
	__u64 reserved1;
};

struct vorlan_vm_identity {
	__u16 vendor;
	__u16 device;
	__u16 subsystem_vendor;
	__u16 subsystem_device;
	__u8 revision;
	__u8 reserved[7];
	__u64 bar_length[VORLAN_VM_BARS];
};

struct vorlan_vm_shm {
	/* Written once by the host before QEMU maps the memory. */
	__u32 magic;
	__u32 version;
	__u32 size;
	__u32 ring_entries;
	/* The host's ivshmem peer id: the guest rings (host_peer << 16 | vector). */
	__u32 host_peer;
	__u32 host_state;
	/*
	 * The guest's: 1 from before its module offers the board to the layer
	 * until after the layer let go of it, else 0. The host gives no fresh
	 * board while it is 1.
	 */
	__u32 guest_attached;
	__u32 reserved0;
	struct vorlan_vm_identity identity;
	__u8 config[VORLAN_VM_CONFIG_SIZE];
	__u8 reserved1[32];
	/* The guest's: entries posted (free-running). */
	__u32 head;
	__u32 reserved2[15];
	/*
	 * The host's: entries done (free-running), whether it sleeps, and the
	 * register accesses it served so far (for figures; the guest reads
	 * them at any moment).
	 */
	__u32 tail;
	__u32 host_sleeping;
	__u64 host_reads;
	__u64 host_writes;
	__u32 reserved3[10];
	/* Counted by the guest, for figures and for the host's exit line. */
	__u64 guest_doorbells;
	__u64 guest_timeouts;
	__u64 reserved4[6];
	__u8 reserved5[4096 - 576];
	struct vorlan_vm_entry ring[VORLAN_VM_RING_ENTRIES];
};

/*
 * The layout, true on both sides: each pins it (static_assert in C++ below,
 * BUILD_BUG_ON in the kernel module).
 */
#define VORLAN_VM_SHM_LAYOUT_HOLDS						\
	(offsetof(struct vorlan_vm_entry, op) == 0 &&				\
	 offsetof(struct vorlan_vm_entry, bar) == 1 &&				\
	 offsetof(struct vorlan_vm_entry, width) == 2 &&			\
	 offsetof(struct vorlan_vm_entry, address) == 8 &&			\
	 offsetof(struct vorlan_vm_entry, value) == 16 &&			\
	 sizeof(struct vorlan_vm_entry) == 32 &&				\
	 offsetof(struct vorlan_vm_identity, vendor) == 0 &&			\
	 offsetof(struct vorlan_vm_identity, device) == 2 &&			\
	 offsetof(struct vorlan_vm_identity, subsystem_vendor) == 4 &&		\
	 offsetof(struct vorlan_vm_identity, subsystem_device) == 6 &&		\
	 offsetof(struct vorlan_vm_identity, revision) == 8 &&			\
	 offsetof(struct vorlan_vm_identity, bar_length) == 16 &&		\
	 sizeof(struct vorlan_vm_identity) == 64 &&				\
	 offsetof(struct vorlan_vm_shm, magic) == 0 &&				\
	 offsetof(struct vorlan_vm_shm, version) == 4 &&			\
	 offsetof(struct vorlan_vm_shm, size) == 8 &&				\
	 offsetof(struct vorlan_vm_shm, ring_entries) == 12 &&			\
	 offsetof(struct vorlan_vm_shm, host_peer) == 16 &&			\
	 offsetof(struct vorlan_vm_shm, host_state) == 20 &&			\
	 offsetof(struct vorlan_vm_shm, guest_attached) == 24 &&		\
	 offsetof(struct vorlan_vm_shm, identity) == 32 &&			\
	 offsetof(struct vorlan_vm_shm, config) == 96 &&			\
	 offsetof(struct vorlan_vm_shm, head) == 384 &&				\
	 offsetof(struct vorlan_vm_shm, tail) == 448 &&				\
	 offsetof(struct vorlan_vm_shm, host_sleeping) == 452 &&		\
	 offsetof(struct vorlan_vm_shm, host_reads) == 456 &&			\
	 offsetof(struct vorlan_vm_shm, host_writes) == 464 &&			\
	 offsetof(struct vorlan_vm_shm, guest_doorbells) == 512 &&		\
	 offsetof(struct vorlan_vm_shm, guest_timeouts) == 520 &&		\
	 offsetof(struct vorlan_vm_shm, ring) == 4096 &&			\
	 sizeof(struct vorlan_vm_shm) == 4096 + 32 * VORLAN_VM_RING_ENTRIES &&	\
	 sizeof(struct vorlan_vm_shm) <= VORLAN_VM_SHM_SIZE &&			\
	 (VORLAN_VM_RING_ENTRIES & (VORLAN_VM_RING_ENTRIES - 1)) == 0)

#ifdef __cplusplus
static_assert(VORLAN_VM_SHM_LAYOUT_HOLDS, "the attachment's shared memory layout");
#endif

#endif
