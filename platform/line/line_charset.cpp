// The caller's character set on a line: the question to the terminal, its
// answers kept out of the keys, a UTF-8 caller's keys decoded.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/line/line.h"
#include "platform/line/line_internal.h"
#include "platform/text/charset.h"

namespace {

bool ShouldAsk(const HostLine& line) {
  switch (line.Charset.Wanted) {
    case CharsetSetting::Ask:
      return true;
    case CharsetSetting::Auto:
      // Nobody between the door and the caller translates on a TCP connection
      // the door reads and writes itself; a board's relay does where it can.
      return IsTcpStream(line.InFd);
    default:
      return false;
  }
}

// Keys for the door while the answers are awaited: kept, in order.
void Hold(LineCharset& cs, const ReportStep& step) {
  const std::size_t n = std::min<std::size_t>(step.KeyCount, LineHeldKeysCapacity - cs.Held.size());
  cs.Held.insert(cs.Held.end(), step.Keys.data(), step.Keys.data() + n);
}

void TakeAnswer(LineCharset& cs, const ReportStep& step) {
  if (!step.Report) return;
  if (cs.Answers < 2) {
    cs.Row[cs.Answers] = step.Row;
    cs.Col[cs.Answers] = step.Col;
  }
  if (cs.Answers < 255) ++cs.Answers;
}

void Queue(HostLine& line, std::string_view bytes) {
  for (const char c : bytes) LineQueue(line, static_cast<uint8_t>(c));
}

}  // namespace

void LineQuestionInput(HostLine& line) {
  LineCharset& cs = line.Charset;
  uint8_t chunk[512];
  // While the keys held leave room for a whole read; a caller who floods the
  // line meanwhile is left to the kernel, and the question to its bound.
  while (cs.Asking && line.Open && !line.Down && cs.Answers < 2 &&
         LineHeldKeysCapacity - cs.Held.size() >= sizeof chunk + ReportHeldBound) {
    const ssize_t n = read(line.InFd, chunk, sizeof chunk);
    line.Drained = n < static_cast<ssize_t>(sizeof chunk);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      TraceBytes("rx", chunk, got);
      const std::size_t data = line.Telnet ? FilterTelnet(line, chunk, got) : got;
      for (std::size_t i = 0; i < data; ++i) {
        const ReportStep step = ReportFeed(cs.Reports, chunk[i]);
        Hold(cs, step);
        TakeAnswer(cs, step);
      }
      if (got < sizeof chunk) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    MarkLineDown(line, n == 0 ? "end of file" : std::strerror(errno));
  }
}

std::size_t LineCharsetKeys(HostLine& line, uint8_t* bytes, std::size_t count, bool more) {
  LineCharset& cs = line.Charset;
  if (cs.Asked) {
    // A late answer, or one too many: never a key. A sequence is held past the
    // end of a read only while more is waiting, so a key never waits for the next.
    std::size_t keys = 0;
    const auto put = [&](const ReportStep& step) {
      std::memcpy(bytes + keys, step.Keys.data(), step.KeyCount);
      keys += step.KeyCount;
    };
    for (std::size_t i = 0; i < count; ++i) {
      const ReportStep step = ReportFeed(cs.Reports, bytes[i]);
      if (step.Report && TheTrace.On) TraceEvent("line", "charset: a late cursor report dropped");
      put(step);
    }
    if (!more) put(ReportEndOfInput(cs.Reports));
    count = keys;
  }
  if (cs.Utf8) count = Utf8KeysDecode(cs.Keys, bytes, count);
  return count;
}

std::size_t LineCharsetNothingMore(HostLine& line, uint8_t* buffer, std::size_t max) {
  LineCharset& cs = line.Charset;
  if (cs.Reports.HeldLength == 0 && !cs.Reports.Discarding) return 0;
  const ReportStep step = ReportEndOfInput(cs.Reports);
  cs.Held.insert(cs.Held.end(), step.Keys.data(), step.Keys.data() + step.KeyCount);
  return !cs.Held.empty() ? LineTakeHeldKeys(line, buffer, max) : 0;
}

std::size_t LineTakeHeldKeys(HostLine& line, uint8_t* buffer, std::size_t max) {
  LineCharset& cs = line.Charset;
  const std::size_t n = std::min(max, cs.Held.size());
  std::memcpy(buffer, cs.Held.data(), n);
  cs.Held.erase(cs.Held.begin(), cs.Held.begin() + static_cast<std::ptrdiff_t>(n));
  if (cs.Held.empty()) cs.Held = {};  // given back: nothing is held until the next key
  line.Drained = false;               // the kernel may hold more behind them
  return n;
}

void LineLearnCharset(HostLine& line) {
  LineCharset& cs = line.Charset;
  if (!line.Open || line.Down || cs.Asked || !ShouldAsk(line)) return;
  cs.Asked = true;
  cs.Asking = true;
  cs.Answers = 0;
  TraceEvent("line", "charset: asking the caller's terminal");
  Queue(line, CharsetQuestion);
  LineFlush(line);
  const int64_t deadline = ClockNowNs() + int64_t{CharsetAnswerMs} * 1'000'000;
  for (;;) {
    LineQuestionInput(line);
    if (line.Down || cs.Answers >= 2 || ClockNowNs() >= deadline) break;
    HostIdleWait(deadline);
  }
  cs.Asking = false;
  // Half an answer is no key. A sequence cut by the end of a read that came
  // back full goes on with the next read, as the late answers do.
  if (line.Drained) ReportDrop(cs.Reports);
  const bool answered = cs.Answers >= 2;
  cs.Utf8 = answered && AnswersShowUtf8(cs.Row[0], cs.Col[0], cs.Row[1], cs.Col[1]);
  if (TheTrace.On) {
    std::string what;
    if (line.Down) {
      what = "the line went down";
    } else if (!answered) {
      what = "no answer within " + std::to_string(CharsetAnswerMs) + " ms";
    } else {
      what = "answers " + std::to_string(cs.Row[0]) + ";" + std::to_string(cs.Col[0]) + " and " +
             std::to_string(cs.Row[1]) + ";" + std::to_string(cs.Col[1]);
    }
    TraceEvent("line", "charset: " + what + ": " + (cs.Utf8 ? "UTF-8" : "code page 437"));
  }
  if (line.Down) return;
  // What the terminal showed of the question goes: the glyphs of the columns it
  // moved, or, when it did not answer, whatever it may have printed instead.
  std::size_t shown = QuestionShownBound;
  if (answered && cs.Row[0] == cs.Row[1] && cs.Col[1] >= cs.Col[0])
    shown = std::min<std::size_t>(cs.Col[1] - cs.Col[0], QuestionShownBound);
  Queue(line, "\r");
  if (shown > 0) {
    Queue(line, std::string(shown, ' '));
    Queue(line, "\r");
  }
  // The keys typed meanwhile, as the terminal's set reads them.
  if (cs.Utf8) cs.Held.resize(Utf8KeysDecode(cs.Keys, cs.Held.data(), cs.Held.size()));
  LineUpdateWatch(line);
  if (!cs.Held.empty() && line.OnInput != nullptr) line.OnInput(line);
}

void LineSendGlyphsAsIs(HostLine& line, bool asIs) {
  if (line.Charset.AsIs == asIs) return;
  line.Charset.AsIs = asIs;
  if (line.Charset.Utf8 && TheTrace.On)
    TraceEvent("line", asIs ? "charset: glyphs sent as they are" : "charset: glyphs sent as UTF-8");
}
