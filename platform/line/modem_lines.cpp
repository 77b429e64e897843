// Carrier, clear to send, DTR and RTS: the modem lines of a device, and what
// stands for them on a socket.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/line/channel.h"
#include "platform/line/line_internal.h"

namespace {

bool LineModemCarrier(HostLine& line) {
  if (line.ModemLines) {
    int status = 0;
    if (ioctl(line.InFd, TIOCMGET, &status) == 0) return (status & TIOCM_CD) != 0;
  }
  return true;
}

}  // namespace

bool LinesWithModemLinesOpen() {
  return std::any_of(OpenLines().begin(), OpenLines().end(),
                     [](const HostLine* line) { return line->ModemLines && !line->Down; });
}

bool LineCarrier(HostLine& line) {
  if (!line.Open || line.Down) return false;
  // A look at the input since the last wait would have seen a hang-up.
  if (LineLooked(line)) return LineModemCarrier(line);
  // A hang-up may wait unseen behind unread input, or while input is paused.
  pollfd p{line.InFd, static_cast<short>(line.Socket ? POLLRDHUP : 0), 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
    MarkLineDown(line, "hang-up");
    return false;
  }
  return LineModemCarrier(line);
}

bool LineClearToSend(HostLine& line) {
  if (!line.Open || line.Down || !line.ModemLines) return true;
  int status = 0;
  if (ioctl(line.InFd, TIOCMGET, &status) != 0) return true;
  return (status & TIOCM_CTS) != 0;
}

void LineSetDtrRts(HostLine& line, bool up) {
  if (!line.Open || !isatty(line.InFd)) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(line.InFd, up ? TIOCMBIS : TIOCMBIC, &bits);
}

void LineShutdown(HostLine& line) {
  if (!line.Open || !line.Socket) return;
  shutdown(line.OutFd, SHUT_RDWR);
  MarkLineDown(line, "shut down by the door");
}
