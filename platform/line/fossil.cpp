/*
 * Static initialisation points TheFossil at the service that HostChannelFossil returns.
 */
#include "platform/line/fossil.h"

#include "platform/line/channel.h"

FossilService* TheFossil = &HostChannelFossil();
