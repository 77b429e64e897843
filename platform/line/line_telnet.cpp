// Telnet on a line: the caller's commands taken out of what is read, and the
// answers put between the door's bytes.
#include <cstring>
#include <string>

#include "platform/host/trace.h"
#include "platform/line/channel.h"
#include "platform/line/line_internal.h"

namespace {

// An answer to the caller's telnet request goes out with the door's bytes,
// whole; when the buffer stays full it is dropped rather than held, so that a
// caller who floods requests and reads nothing cannot make the door wait or grow.
void QueueAnswer(HostLine& line, const TelnetStep& step) {
  const auto trace = [&step](std::string_view outcome) {
    if (!TheTrace.On) return;
    std::string text = "telnet " + TelnetNegotiationName(step.Verb, step.Option) + ", ";
    text += outcome;
    if (step.AnswerLength > 0) text += " " + TelnetNegotiationName(step.Answer[1], step.Answer[2]);
    TraceEvent("line", text);
  };
  if (step.AnswerLength == 0) {
    trace("no answer");
    return;
  }
  if (line.Down) return;
  if (line.TxLength + step.AnswerLength > LineTxLimit(line)) LineFlush(line);
  if (line.Down) return;
  if (line.TxLength + step.AnswerLength > LineTxLimit(line)) {
    trace("line full, dropped");
    return;
  }
  const bool wasEmpty = line.TxLength == 0;
  std::memcpy(LineTxBuffer(line) + line.TxLength, step.Answer.data(), step.AnswerLength);
  line.TxLength += step.AnswerLength;
  if (wasEmpty) LineUpdateWatch(line);
  trace("answered");
}

}  // namespace

void LineOfferTelnet(HostLine& line) {
  TelnetOffer(line.TelnetIn);
  // The buffer is empty while the line opens: the offer goes out first, in the
  // same write as what follows it (the question about the character set).
  std::memcpy(LineTxBuffer(line) + line.TxLength, TelnetOfferBytes.data(), TelnetOfferBytes.size());
  line.TxLength += TelnetOfferBytes.size();
  LineUpdateWatch(line);
  TraceEvent("line", "telnet offered WILL ECHO, WILL SUPPRESS-GO-AHEAD");
}

std::size_t FilterTelnet(HostLine& line, uint8_t* buffer, std::size_t count) {
  std::size_t data = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TelnetStep step = TelnetReceive(line.TelnetIn, buffer[i]);
    if (step.HasData) buffer[data++] = step.Data;
    if (step.Verb != 0) QueueAnswer(line, step);
  }
  return data;
}
