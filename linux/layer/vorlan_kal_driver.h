/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/*
 * What the driver module's glue asks of the layer: run the driver's entry
 * with a driver record the layer owns, and run its unload callback.
 */
#ifndef VORLAN_KAL_DRIVER_H
#define VORLAN_KAL_DRIVER_H

#include <linux/mod_devicetable.h>
#include <linux/module.h>

/*
 * Allocates the driver record and runs entry(record); the driver registers
 * from there, and the layer binds the PCI functions of @ids (which must
 * outlive the registration) and any carried board; their add devices run on
 * the layer's add queue afterwards. 0 or a negative errno.
 * Process context; one driver at a time.
 */
int vorlan_kal_load_driver(const struct pci_device_id *ids,
			   struct module *owner, int (*entry)(void *record));
/*
 * Runs the record's unload callback (which unregisters: every added board is
 * removed and deleted) and frees the record. Process context.
 */
void vorlan_kal_unload_driver(void);

#endif
