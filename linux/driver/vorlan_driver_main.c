// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The driver module: the shipped driver object and this glue. The layer
 * makes the driver record and runs the entry, which registers the driver
 * (the layer then binds the functions of the ID table below); on exit the
 * layer runs the record's unload callback, which unregisters (every bound
 * board is removed and deleted) and ends the driver's runtime.
 */
#include <linux/kcsan-checks.h>
#include <linux/module.h>
#include <linux/pci.h>

#include "vorlan_kal_driver.h"

int nKIVAPAL200_driverEntry(void *driverRecord);

/* The driver's one identity list, as the kernel's PCI ID table. */
#define VORLAN_PCI_IDENTITY(vendor, device, subvendor, subdevice, variant) \
	{ PCI_DEVICE_SUB(vendor, device, subvendor, subdevice) },
static const struct pci_device_id vorlan_driver_ids[] = {
#include "pciIdentities.def"
	{ }
};
#undef VORLAN_PCI_IDENTITY
MODULE_DEVICE_TABLE(pci, vorlan_driver_ids);

static int __init vorlan_driver_init(void)
{
	return vorlan_kal_load_driver(vorlan_driver_ids, THIS_MODULE,
				      nKIVAPAL200_driverEntry);
}
module_init(vorlan_driver_init);

#ifdef CONFIG_KCSAN
/*
 * The data-race detector's instrumentation of C++ reports each store of an
 * object's virtual table pointer (its constructors and destructors) here
 * instead of as a plain write; the kernel's runtime has no entry for it, C
 * having no such stores. The object built for that kernel calls it: it is
 * the write it stands for, checked when it changes the pointer, as the
 * user-space runtime does (a constructor chain rewrites it with each base).
 */
void __tsan_vptr_update(void *vptr, void *value);
void __tsan_vptr_update(void *vptr, void *value)
{
	void **slot = vptr;

	if (READ_ONCE(*slot) != value)
		kcsan_check_write(slot, sizeof(*slot));
}
#endif

static void __exit vorlan_driver_exit(void)
{
	vorlan_kal_unload_driver();
}
module_exit(vorlan_driver_exit);

MODULE_DESCRIPTION("Driver for the vorlan source-measure boards");
MODULE_VERSION(VORLAN_VERSION);
MODULE_LICENSE("Dual MIT/GPL");
