/*
 * Turns the board's accesses into printed groups. The board's callback adds a formatted line to
 * entries_ for each access, and PrintGroup prints the lines not yet shown, merging in the CPU's
 * service calls and breakpoints by trace position. The three cursors, one for each log, only move
 * forward, so nothing is printed twice.
 */
#include "BusTrace.h"

#include "orlix/board/Machine.h"
#include "orlix/model/Describe.h"

namespace orlix::board {

namespace {

constexpr std::size_t kDescriptionColumn = 30;

}  // namespace

std::string TraceLine(const model::Access& access, const std::string& description) {
  const char* direction = access.IsPort() ? (access.IsRead() ? "in " : "out") : (access.IsRead() ? "rd " : "wr ");
  std::string line = std::string(direction) + " " + model::HexText(access.address, access.IsPort() ? 1 : 8) +
                     (access.IsRead() ? " -> " : " <- ") + model::HexText(access.value, 2 * access.width);
  // Pads to column 30 but leaves at least two spaces: a 16-character line gets 14, a 36-character
  // one gets 2.
  line.append(line.size() + 2 > kDescriptionColumn ? 2 : kDescriptionColumn - line.size(), ' ');
  return line + description;
}

BusTrace::BusTrace(model::Board& board, const Machine& cpu) : board_(board), cpu_(cpu) {
  board_.ExplainAccesses([this](const model::Access& access, const std::string& description) {
    entries_.push_back({board_.Trace().Size() - 1, TraceLine(access, description)});
  });
}

// The callback captures this, so it is replaced before the object goes away; the board has to
// outlive the trace.
BusTrace::~BusTrace() { board_.ExplainAccesses({}); }

void BusTrace::PrintEventsBefore(std::ostream& out, std::size_t position) {
  const auto& calls = cpu_.ServiceCalls();
  const auto& breakpoints = cpu_.Breakpoints();
  // Both logs are in time order; between the same two accesses, service
  // calls are listed before breakpoints.
  for (;;) {
    // A mark of 5 means five accesses came first, so the event goes before the access at position
    // 5 but after the one at 4.
    const bool call = services_printed_ < calls.size() && calls[services_printed_].trace_mark <= position;
    const bool stop = breakpoints_printed_ < breakpoints.size() &&
                      breakpoints[breakpoints_printed_].trace_mark <= position;
    if (call && (!stop || calls[services_printed_].trace_mark <= breakpoints[breakpoints_printed_].trace_mark)) {
      const ServiceCall& c = calls[services_printed_++];
      if (c.name.rfind("ConOut.", 0) == 0) continue;  // console text, not the platform
      out << "  -- boot service " << c.name << " -> " << StatusName(c.status)
          << (c.provided ? "" : " (not offered)") << '\n';
    } else if (stop) {
      // INT3 is one byte long and rip is the address after it.
      out << "  -- breakpoint (INT3) at " << model::HexText(breakpoints[breakpoints_printed_++].rip - 1, 8) << '\n';
    } else {
      return;
    }
  }
}

void BusTrace::PrintGroup(std::ostream& out, const std::string& heading, bool always) {
  const std::size_t count = entries_.size() - printed_;
  const bool events = services_printed_ < cpu_.ServiceCalls().size() ||
                      breakpoints_printed_ < cpu_.Breakpoints().size();
  if (count == 0 && !events && !always) return;
  out << "== " << heading << " (" << count << (count == 1 ? " access" : " accesses") << ")\n";
  for (; printed_ < entries_.size(); ++printed_) {
    PrintEventsBefore(out, entries_[printed_].position);
    out << "  " << entries_[printed_].line << '\n';
  }
  // Events after the last access still belong to this group.
  PrintEventsBefore(out, board_.Trace().Size());
  out << std::flush;
}

}  // namespace orlix::board
