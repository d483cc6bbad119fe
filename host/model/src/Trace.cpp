/*
 * Turns recorded bus accesses into text and answers questions about a trace: what came after a
 * mark, which entries match, and how many. Range queries go through Filter and counts through the
 * predicate form of Count, so the matching loops live in one place each. Results are copies in
 * recorded order, and the trace itself is not changed.
 */
#include "orlix/model/Trace.h"

#include <cstdio>

namespace orlix::model {

std::string ToString(const Access& access) {
  // Indexed by the numeric value of the access kind, so the order here must follow the
  // enumerators. The padding to three characters keeps dump columns aligned.
  static const char* const kNames[] = {"in ", "out", "rd ", "wr "};
  char line[96];
  std::snprintf(line, sizeof line, "%s %s 0x%llx/%u = 0x%llx", kNames[static_cast<int>(access.kind)],
                access.IsPort() ? "port" : "mmio", static_cast<unsigned long long>(access.address),
                static_cast<unsigned>(access.width), static_cast<unsigned long long>(access.value));
  return line;
}

std::string ToString(const std::vector<Access>& accesses) {
  std::string out;
  for (const Access& a : accesses) {
    out += ToString(a);
    out += '\n';
  }
  return out;
}

std::vector<Access> Trace::Since(std::size_t mark) const {
  // A mark equal to the size means nothing was added since, and one beyond it would put the begin
  // iterator past the end.
  if (mark >= entries_.size()) return {};
  return std::vector<Access>(entries_.begin() + static_cast<std::ptrdiff_t>(mark), entries_.end());
}

std::vector<Access> Trace::Filter(const std::function<bool(const Access&)>& keep) const {
  std::vector<Access> out;
  for (const Access& a : entries_) {
    if (keep(a)) out.push_back(a);
  }
  return out;
}

std::vector<Access> Trace::Ports(uint64_t first, uint64_t last) const {
  // Both ends are inclusive: 0x3F8 to 0x3FF covers eight ports.
  return Filter([&](const Access& a) { return a.IsPort() && a.address >= first && a.address <= last; });
}

std::vector<Access> Trace::Mmio(uint64_t first, uint64_t last) const {
  return Filter([&](const Access& a) { return a.IsMmio() && a.address >= first && a.address <= last; });
}

std::size_t Trace::Count(AccessKind kind) const {
  return Count([kind](const Access& a) { return a.kind == kind; });
}

std::size_t Trace::CountPort() const {
  return Count([](const Access& a) { return a.IsPort(); });
}

std::size_t Trace::CountMmio() const {
  return Count([](const Access& a) { return a.IsMmio(); });
}

std::size_t Trace::Count(const std::function<bool(const Access&)>& match) const {
  std::size_t n = 0;
  for (const Access& a : entries_) {
    if (match(a)) ++n;
  }
  return n;
}

}  // namespace orlix::model
