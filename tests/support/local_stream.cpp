/*
 * Collects what the output layer writes in one shared string, with Record installed as its writer
 * until another is set.
 */
#include "tests/support/local_stream.h"

#include <string_view>

#include "door/term/output.h"

namespace {

std::string recorded;

void Record(std::string_view bytes) {
  recorded.append(bytes);
}

}  // namespace

void CaptureLocalStream() {
  recorded.clear();
  SetLocalStreamWriter(Record);
}

std::string TakeLocalStream() {
  std::string out;
  out.swap(recorded);
  return out;
}

// The writer stays in place; only the bytes go.
void ResetLocalStream() {
  recorded.clear();
}
