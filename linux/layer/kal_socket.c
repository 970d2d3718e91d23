// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The kernel sockets the driver's notifiers send on: a netlink kernel socket
 * of the protocol unit chosen by the module parameter netlink_unit in every
 * network namespace, so a listener hears the driver in its own namespace.
 *
 * A port is where a notifier sends, opened in the task of the request that
 * creates the notifier. The port id it names must be that of a netlink
 * socket of our unit in the caller's own file table and in the caller's
 * network namespace, bound to that id; anything else (no such socket, one of
 * another process or user, one in another namespace, an unbound one) is the
 * same refusal, so a caller learns nothing of other sockets. The port holds
 * the socket's file until it is closed: the socket keeps its namespace and
 * its port id (netlink never rebinds a bound socket) for as long as the
 * driver may send, even after its process closed it or exited, and no other
 * socket can bind that id meanwhile; a send by port id therefore reaches
 * that socket and no other.
 *
 * A buffer is a netlink message buffer made ahead of time, so a send that
 * must not fail for want of memory (a notifier's closing message) has its
 * memory already. A send unicasts one message whose netlink type is
 * NLMSG_MIN_TYPE plus the driver's type (netlink's own control messages
 * take the types below); it takes the buffer over only when it succeeds, a
 * failed send leaves the buffer with the driver to send again or release.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/build_bug.h>
#include <linux/export.h>
#include <linux/fdtable.h>
#include <linux/file.h>
#include <linux/moduleparam.h>
#include <linux/net.h>
#include <linux/netlink.h>
#include <linux/nsproxy.h>
#include <linux/sched.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/socket.h>
#include <net/net_namespace.h>
#include <net/netlink.h>
#include <net/netns/generic.h>
#include <net/sock.h>

#include "kal_internal.h"

/*
 * What listeners read, written down by the stand-in layer and the guest's
 * listener too: a 16-byte netlink header, then the driver's message, with
 * the driver's types 1 (notification) and 2 (closing) as 0x11 and 0x12.
 */
#define KAL_SOCKET_TYPE_BASE	0x10
#define KAL_SOCKET_HEADER_SIZE	16

/* The layer's out-of-memory code (the driver's table). */
#define KAL_SOCKET_ERR_NO_MEMORY	(-51352)

static int netlink_unit = 28;
module_param(netlink_unit, int, 0444);
MODULE_PARM_DESC(netlink_unit,
		 "netlink protocol unit the driver's notifications are sent on (default 28)");

struct kal_socket_net {
	struct sock *kernel;	/* NULL where it could not be made */
};

static unsigned int kal_socket_net_id;

struct kal_socket_port {
	struct file *file;	/* the listener's socket, held */
	struct sock *kernel;	/* ours in the listener's namespace */
	u32 portid;
};

static int __net_init kal_socket_net_init(struct net *net)
{
	struct kal_socket_net *ours = net_generic(net, kal_socket_net_id);
	struct netlink_kernel_cfg cfg = {};

	ours->kernel = netlink_kernel_create(net, netlink_unit, &cfg);
	if (ours->kernel)
		return 0;
	/*
	 * The load fails when the unit is taken in the first namespace; in a
	 * namespace made later, failing would refuse the namespace to whoever
	 * makes it, so only the driver's notifiers are refused there.
	 */
	if (net_eq(net, &init_net)) {
		pr_err("netlink unit %d is taken: load with another netlink_unit\n",
		       netlink_unit);
		return -EBUSY;
	}
	pr_warn_ratelimited("no netlink unit %d socket in a new network namespace: notifiers are refused there\n",
			    netlink_unit);
	return 0;
}

static void __net_exit kal_socket_net_exit(struct net *net)
{
	struct kal_socket_net *ours = net_generic(net, kal_socket_net_id);

	netlink_kernel_release(ours->kernel);
	ours->kernel = NULL;
}

static struct pernet_operations kal_socket_net_ops = {
	.init = kal_socket_net_init,
	.exit = kal_socket_net_exit,
	.id = &kal_socket_net_id,
	.size = sizeof(struct kal_socket_net),
};

int kal_socket_init(void)
{
	BUILD_BUG_ON(NLMSG_MIN_TYPE != KAL_SOCKET_TYPE_BASE);
	BUILD_BUG_ON(NLMSG_HDRLEN != KAL_SOCKET_HEADER_SIZE);
	BUILD_BUG_ON(sizeof(struct nlmsghdr) != KAL_SOCKET_HEADER_SIZE);

	if (netlink_unit < 0 || netlink_unit >= MAX_LINKS) {
		pr_err("netlink_unit %d is not a netlink unit\n", netlink_unit);
		return -EINVAL;
	}
	return register_pernet_subsys(&kal_socket_net_ops);
}

void kal_socket_exit(void)
{
	unregister_pernet_subsys(&kal_socket_net_ops);
}

/* A socket of our unit in @net, or NULL. Nothing here sleeps. */
static struct socket *kal_socket_of_unit(struct file *file,
					 const struct net *net)
{
	struct socket *sock = sock_from_file(file);
	struct sock *sk = sock ? READ_ONCE(sock->sk) : NULL;

	if (!sk || sk->sk_family != AF_NETLINK ||
	    sk->sk_protocol != netlink_unit || !net_eq(sock_net(sk), net))
		return NULL;
	return sock;
}

/* iterate_fd's test, under the file table's spinlock: fd + 1 of a match. */
static int kal_socket_candidate(const void *net, struct file *file,
				unsigned int fd)
{
	return kal_socket_of_unit(file, net) ? fd + 1 : 0;
}

/*
 * Whether @file, held, is a socket of our unit in @net bound to @portid. The
 * id a socket reports is not proof that it holds it: a bind to an id another
 * socket holds fails but leaves the id in the socket. Binding it again to
 * the id and groups it reports is netlink's own answer: it changes nothing
 * on a socket bound to them, refuses one bound to another id, and binds an
 * unbound one only when the id is free. Process context.
 */
static bool kal_socket_holds(struct file *file, const struct net *net,
			     u32 portid)
{
	struct socket *sock = kal_socket_of_unit(file, net);
	struct sockaddr_nl address = {};

	if (!sock ||
	    kernel_getsockname(sock, (struct sockaddr *)&address) < 0 ||
	    address.nl_family != AF_NETLINK || address.nl_pid != portid)
		return false;
	return kernel_bind(sock, (struct sockaddr *)&address,
			   sizeof(address)) == 0;
}

/*
 * Process context: the task of the request that names @port. 0 and a port
 * in *@handle, KAL_CORE_ERR_INVALID when the caller holds no such socket,
 * KAL_CORE_ERR_FAILURE when its namespace has no kernel socket of ours, or
 * the out-of-memory code.
 */
int nKIVKAL250_openKernelSocketPort(u32 port, void **handle)
{
	struct kal_socket_port *to;
	struct file *file = NULL;
	struct sock *kernel;
	struct net *net;
	int found;

	if (!handle)
		return KAL_CORE_ERR_INVALID;
	*handle = NULL;
	/* Port id 0 is the kernel's own. */
	if (port == 0 || !kal_may_sleep() || !current->nsproxy || !current->files)
		return KAL_CORE_ERR_INVALID;
	/* A task reads its own namespaces without a lock. */
	net = current->nsproxy->net_ns;
	kernel = ((struct kal_socket_net *)net_generic(net, kal_socket_net_id))->kernel;
	if (!kernel)
		return KAL_CORE_ERR_FAILURE;

	/*
	 * The walk only names candidates, under the table's lock; each is
	 * taken (by its number: the table may change meanwhile) and tried
	 * again outside it, where the bind may sleep.
	 */
	found = 0;
	while ((found = iterate_fd(current->files, found,
				   kal_socket_candidate, net)) > 0) {
		file = fget(found - 1);
		if (file && kal_socket_holds(file, net, port))
			break;
		if (file)
			fput(file);
		file = NULL;
		cond_resched();
	}
	if (!file)
		return KAL_CORE_ERR_INVALID;

	to = kmalloc(sizeof(*to), GFP_KERNEL_ACCOUNT);
	if (!to) {
		fput(file);
		return KAL_SOCKET_ERR_NO_MEMORY;
	}
	to->file = file;
	to->kernel = kernel;
	to->portid = port;
	kal_core_held_add(KAL_HELD_SOCKET_PORTS, 1);
	*handle = to;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL250_openKernelSocketPort);

/* Any context; the listener's socket goes when its last holder lets go. */
void nKIVKAL250_closeKernelSocketPort(void *handle)
{
	struct kal_socket_port *to = handle;

	if (!to)
		return;
	fput(to->file);
	kfree(to);
	kal_core_held_add(KAL_HELD_SOCKET_PORTS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL250_closeKernelSocketPort);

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
int nKIVKAL250_kernelSocketSend(void *buffer, void *port, u32 type,
				const void *message, u32 size)
{
	struct kal_socket_port *to = port;
	struct sk_buff *skb = buffer;
	struct nlmsghdr *header;
	int err;

	if (!skb || !to || !message || type > U16_MAX - KAL_SOCKET_TYPE_BASE)
		return KAL_CORE_ERR_INVALID;
	header = nlmsg_put(skb, 0, 0, KAL_SOCKET_TYPE_BASE + type, size, 0);
	if (!header)
		return KAL_CORE_ERR_INVALID;
	memcpy(nlmsg_data(header), message, size);
	/* netlink_unicast consumes a reference even when it fails. */
	skb_get(skb);
	err = netlink_unicast(to->kernel, skb, to->portid, MSG_DONTWAIT);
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
