/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/*
 * A board the layer presents to the driver as a PCI function although it is
 * reached through another device: the virtual machine's attachment carries
 * it. The layer's real path (a board on the PCI bus) never goes through here;
 * only a module that carries boards calls these.
 */
#ifndef VORLAN_KAL_VBOARD_H
#define VORLAN_KAL_VBOARD_H

#include <linux/pci.h>
#include <linux/types.h>

struct vorlan_kal_vboard;

struct vorlan_kal_vboard_ops {
	/*
	 * A register access at an offset into a BAR. Called from any context
	 * the driver accesses registers in (hard interrupt, softirq, spinlock
	 * held): never sleeps. Writes are posted in order; a read returns the
	 * board's answer after every earlier write reached the board.
	 */
	u64 (*read)(struct vorlan_kal_vboard *vb, unsigned int bar, u64 offset,
		    unsigned int width);
	void (*write)(struct vorlan_kal_vboard *vb, unsigned int bar,
		      u64 offset, unsigned int width, u64 value);
	/* Configuration space (256 bytes); 0 or a negative errno. */
	int (*config_read)(struct vorlan_kal_vboard *vb, u32 offset,
			   unsigned int width, u32 *value);
	int (*config_write)(struct vorlan_kal_vboard *vb, u32 offset,
			    unsigned int width, u32 value);
	/*
	 * A bus range the layer mapped for the device (mapped true) or is
	 * about to unmap (false). The board's DMA may reach only mapped
	 * ranges. Any context; never sleeps.
	 */
	void (*dma_window)(struct vorlan_kal_vboard *vb, dma_addr_t bus,
			   u64 length, bool mapped);
	/*
	 * The driver's routine for the board's interrupt has returned
	 * (hard-interrupt context): a line still asserted is signalled again.
	 */
	void (*irq_done)(struct vorlan_kal_vboard *vb);
	/*
	 * The board's DMA reaches no memory from now on, as with bus mastering
	 * off: every range mapped so far is closed to it. The layer calls it
	 * once, at removal, before it unmaps what is still mapped. Process
	 * context; returns once the board stopped.
	 */
	void (*stop_dma)(struct vorlan_kal_vboard *vb);
};

struct vorlan_kal_vboard {
	/* Filled by the carrier before vorlan_kal_vboard_add(). */
	const struct vorlan_kal_vboard_ops *ops;
	/* The device DMA is mapped for; the layer holds a reference to it. */
	struct pci_dev *carrier;
	/* The Linux interrupt that carries the board's interrupt. */
	int irq;
	u16 vendor;
	u16 device;
	u16 subsystem_vendor;
	u16 subsystem_device;
	u8 revision;
	/* BAR lengths; 0 where the board has no such BAR. */
	u64 bar_length[PCI_STD_NUM_BARS];
	/* The layer's own; the carrier never touches it. */
	void *layer;
};

/*
 * Offers the board to the driver: 0 or a negative errno. Its add-device
 * callback (the board's start-up) runs on the layer's add queue after this
 * returns; board<N>/state tells when it ended. Process context.
 */
int vorlan_kal_vboard_add(struct vorlan_kal_vboard *vb);
/*
 * Takes the board away as a surprise removal: an add still running is
 * stopped (the ops are no longer called from then on) and waited for, the
 * driver's remove runs, the board's DMA is stopped and everything still
 * mapped for it unmapped, user mappings are revoked, and the ops are never
 * called again once this returns. The driver's delete runs then, or when
 * the last file of the board closes. Process context.
 */
void vorlan_kal_vboard_remove(struct vorlan_kal_vboard *vb);

#endif
