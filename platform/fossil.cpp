/*
 * Starts the shared TheFossil pointer at the service HostChannelFossil gives.
 */
#include "platform/fossil.h"

#include "platform/channel.h"

FossilService* TheFossil = &HostChannelFossil();
