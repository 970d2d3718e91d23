/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/* What the layer's files share among themselves; not exported. */
#ifndef VORLAN_KAL_INTERNAL_H
#define VORLAN_KAL_INTERNAL_H

#include <linux/types.h>

/* The PCI, device-interface and registration half of the layer. */
int kal_device_init(void);
void kal_device_exit(void);

#endif
