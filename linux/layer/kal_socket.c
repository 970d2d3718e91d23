// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The kernel socket the driver's notifiers send on: a netlink kernel socket
 * of a protocol unit chosen by the module parameter netlink_unit. A buffer
 * is a netlink message buffer made ahead of time, so a send that must not
 * fail for want of memory (a notifier's closing message) has its memory
 * already. A send unicasts to the listener's port id with the message type
 * given; it takes the buffer over only when it succeeds, a failed send
 * leaves the buffer with the driver to send again or release.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/export.h>
#include <linux/moduleparam.h>
#include <linux/netlink.h>
#include <linux/skbuff.h>
#include <linux/socket.h>
#include <net/net_namespace.h>
#include <net/netlink.h>
#include <net/sock.h>

#include "kal_internal.h"

static int netlink_unit = 28;
module_param(netlink_unit, int, 0444);
MODULE_PARM_DESC(netlink_unit,
		 "netlink protocol unit the driver's notifications are sent on (default 28)");

static struct sock *kal_netlink;

int kal_socket_init(void)
{
	struct netlink_kernel_cfg cfg = {};

	if (netlink_unit < 0 || netlink_unit >= MAX_LINKS) {
		pr_err("netlink_unit %d is not a netlink unit\n", netlink_unit);
		return -EINVAL;
	}
	kal_netlink = netlink_kernel_create(&init_net, netlink_unit, &cfg);
	if (!kal_netlink) {
		pr_err("netlink unit %d is taken: load with another netlink_unit\n",
		       netlink_unit);
		return -EBUSY;
	}
	return 0;
}

void kal_socket_exit(void)
{
	netlink_kernel_release(kal_netlink);
	kal_netlink = NULL;
}

/* Any context but hard interrupt; a buffer for a message of @size bytes. */
void *nKIVKAL250_createKernelSocketBuffer(u32 size)
{
	struct sk_buff *skb;

	if (size > NLMSG_DEFAULT_SIZE)
		return NULL;
	skb = nlmsg_new(size, kal_gfp());
	if (!skb)
		return NULL;
	kal_core_held_add(KAL_HELD_SOCKET_BUFFERS, 1);
	return skb;
}
EXPORT_SYMBOL_GPL(nKIVKAL250_createKernelSocketBuffer);

/*
 * Any context but hard interrupt; never waits for the listener. 0: the
 * buffer is gone. Otherwise it is still the driver's.
 */
int nKIVKAL250_kernelSocketSend(void *buffer, u32 port, u32 type,
				const void *message, u32 size)
{
	struct sk_buff *skb = buffer;
	struct nlmsghdr *header;
	int err;

	if (!skb || !message || type > U16_MAX)
		return KAL_CORE_ERR_INVALID;
	header = nlmsg_put(skb, 0, 0, type, size, 0);
	if (!header)
		return KAL_CORE_ERR_INVALID;
	memcpy(nlmsg_data(header), message, size);
	/* netlink_unicast consumes a reference even when it fails. */
	skb_get(skb);
	err = netlink_unicast(kal_netlink, skb, port, MSG_DONTWAIT);
	if (err < 0) {
		skb_trim(skb, 0);
		return KAL_CORE_ERR_FAILURE;
	}
	kal_core_held_add(KAL_HELD_SOCKET_BUFFERS, -1);
	consume_skb(skb);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL250_kernelSocketSend);

/* Any context. */
void nKIVKAL250_releaseKernelSocketBuffer(void *buffer)
{
	struct sk_buff *skb = buffer;

	if (!skb)
		return;
	kal_core_held_add(KAL_HELD_SOCKET_BUFFERS, -1);
	kfree_skb(skb);
}
EXPORT_SYMBOL_GPL(nKIVKAL250_releaseKernelSocketBuffer);
