/*
 * Boots a driver image on an emulated board, runs a fixed list of reads and writes through the
 * protocol it installs, and prints what each step did. Control goes from reading the image through
 * Prepare, Boot and the step loop to the optional second load, the tool runs and the totals, all
 * on one board. Counts come from log positions taken before a call and compared after it. Serial
 * output and board lines share one stream, so a flag records whether a line is still open. The
 * result is 2 when set-up fails, 1 for a later failure and 0 otherwise.
 */
#include "orlix/board/Session.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "BusTrace.h"
#include "orlix/board/EmulatedBoard.h"
#include "orlix/model/Describe.h"
#include "orlix/model/Uart16550.h"

#include "PackageFacts.h"

namespace orlix::board {

namespace {

using model::CmosBank;
using model::HexText;

// The mask comes before the shift, so bits outside the field cannot leak into the table index.
unsigned RateSelect(uint8_t byte) {
  return (byte & orlix_package.console_rate_select) >> orlix_package.console_rate_shift;
}

// The console's rate for a rate byte, as the serial console library picks it.
std::string RateName(uint8_t byte) {
  // A select value past the end of the table gives "?" instead of reading beyond it.
  const unsigned select = RateSelect(byte);
  return select < orlix_package.console_rate_count ? std::to_string(orlix_package.console_rates[select]) : "?";
}

// The checksum rows of the CMOS layout header.
const orlix_checksum_row* ChecksumRows() { return orlix_package.checksum_rows; }
const orlix_checksum_row* ChecksumRowsEnd() { return orlix_package.checksum_rows + orlix_package.checksum_row_count; }

// "bank 0 0x10-0x2D sum"
std::string RegionName(const orlix_checksum_row& row) {
  // Any type other than two's complement is labelled as a sum, even one that orlix_checksum does
  // not know.
  return "bank " + std::to_string(row.bank) + " " + HexText(row.start) + "-" + HexText(row.end) +
         (row.type == orlix_package.twos_complement ? " two's complement" : " sum");
}

// Run compares this text from before and after the session, so it should hold only state that the
// calls are meant to leave alone.
std::string Ports(model::Rtc& rtc) {
  return "port 0x70 = " + HexText(rtc.Index70()) + " (NMI-disable " + (rtc.NmiDisabled() ? "1" : "0") +
         "), port 0x72 = " + HexText(rtc.Index72());
}

// The listeners set in Prepare capture this, so the object must not move while the board can still
// print. Options and stream are held by reference and must outlive it.
class Session {
 public:
  Session(const SessionOptions& options, std::ostream& out) : options_(options), out_(out) {}
  int Run();

 private:
  bool Prepare();
  bool Boot(const std::vector<uint8_t>& image, const char* what);
  void ShowCall(const std::string& what, const CmosProtocol::Result& r, std::size_t mark,
                std::size_t breakpoints, bool show_value);
  void Checksums(const char* when);
  // With --cost: what the last call into the image cost, since mark.
  void NoteCost(const std::string& what, std::size_t mark);
  void PrintCosts();
  bool RunTools();
  // Serial bytes go out raw; board lines start on a line of their own.
  void Line(const std::string& text);
  // With --trace: the accesses since the last group, under heading.
  void TraceGroup(const std::string& heading, bool always = true);

  const SessionOptions& options_;
  std::ostream& out_;
  EmulatedBoard board_;
  // Null unless tracing was asked for. Declared after board_, whose model and CPU it is built
  // from, so it is destroyed first.
  std::unique_ptr<BusTrace> trace_;
  std::ofstream trace_file_;
  // True while the last serial or console text ended without a newline; code that prints whole
  // lines to out_ must end that line first.
  bool serial_mid_line_ = false;
  unsigned calls_ = 0;
  // Calls that did not return. One that returns an error status is not counted here.
  unsigned failures_ = 0;
  struct CostRow {
    std::string what;
    CallCost cost;
    std::size_t ports, mmio;
  };
  std::vector<CostRow> costs_;
};

// LastCost describes the latest call, so this has to run before anything else enters the image.
// Whatever is not a port access counts as MMIO.
void Session::NoteCost(const std::string& what, std::size_t mark) {
  if (!options_.cost) return;
  const auto accesses = board_.Model().Trace().Since(mark);
  std::size_t ports = 0;
  for (const auto& a : accesses) ports += a.IsPort() ? 1 : 0;
  costs_.push_back({what, board_.Cpu().LastCost(), ports, accesses.size() - ports});
}

void Session::PrintCosts() {
  if (!options_.cost) return;
  // Starts at the length of the heading "call": the padding is an unsigned subtraction and would
  // wrap if a label were longer than width.
  std::size_t width = 4;
  for (const CostRow& row : costs_) width = std::max(width, row.what.size());
  std::ostringstream table;
  table << "board: cost of each call (instructions inside the image; deepest stack below the caller's RSP):\n";
  auto line = [&](const std::string& what, const std::string& insns, const std::string& stack,
                  const std::string& ports, const std::string& mmio) {
    table << "  " << what << std::string(width - what.size(), ' ');
    for (const std::string* cell : {&insns, &stack, &ports, &mmio}) {
      // Cells are right-aligned to 12 characters, the length of "instructions"; "stack bytes" has
      // 11 and gets one space more. A longer number is printed whole.
      table << "  " << std::string(cell->size() < 12 ? 12 - cell->size() : 0, ' ') << *cell;
    }
    table << '\n';
  };
  line("call", "instructions", "stack bytes", "port", "MMIO");
  for (const CostRow& row : costs_) {
    line(row.what, std::to_string(row.cost.instructions), std::to_string(row.cost.deepest_stack),
         std::to_string(row.ports), std::to_string(row.mmio));
  }
  std::string text = table.str();
  // Line adds the final newline itself, so the table's own is dropped.
  text.pop_back();
  Line(text);
}

void Session::Line(const std::string& text) {
  if (serial_mid_line_) out_ << '\n';
  serial_mid_line_ = false;
  out_ << text << '\n' << std::flush;
}

// Each group takes the accesses since the previous one, so a skipped call would move its accesses
// under the next heading. Only the shared stream needs an open serial line ended; the trace file
// holds no serial text.
void Session::TraceGroup(const std::string& heading, bool always) {
  if (!trace_) return;
  if (options_.trace_file.empty()) {
    if (serial_mid_line_) out_ << '\n';
    serial_mid_line_ = false;
    trace_->PrintGroup(out_, heading, always);
  } else {
    trace_->PrintGroup(trace_file_, heading, always);
  }
}

// CMOS contents, RCBA, listeners and trace must all be in place before Boot, because the image may
// read, print or touch the bus as soon as it starts.
bool Session::Prepare() {
  model::Board& m = board_.Model();
  if (!board_.Cpu().Ready()) {
    Line("board: " + board_.Cpu().Error());
    return false;
  }
  if (options_.cost) {
    board_.Cpu().CountCost();
    // Turning on the cost count can itself fail, so readiness is checked again.
    if (!board_.Cpu().Ready()) {
      Line("board: " + board_.Cpu().Error());
      return false;
    }
  }
  if (!options_.cmos_file.empty()) {
    std::vector<uint8_t> cmos;
    if (!ReadFile(options_.cmos_file, cmos)) {
      Line("board: cannot read CMOS file " + options_.cmos_file);
      return false;
    }
    // The copy below indexes all 256 bytes without a further check, so a shorter file must be
    // refused here.
    if (cmos.size() != 2 * CmosBank::kSize) {
      Line("board: CMOS file " + options_.cmos_file + " holds " + std::to_string(cmos.size()) +
           " bytes; two banks of 128 (256 bytes) are needed");
      return false;
    }
    for (unsigned bank = 0; bank < 2; ++bank) {
      for (unsigned i = 0; i < CmosBank::kSize; ++i) {
        // Bank 1 follows bank 0 in the file: file byte 192 is 1 * 128 + 64 and goes to bank 1,
        // offset 0x40.
        m.Rtc().Bank(bank).Poke(static_cast<uint8_t>(i), cmos[bank * CmosBank::kSize + i]);
      }
    }
  }
  // Applied after the file, so that a rate byte from the options wins over the file's.
  if (options_.rate_byte) m.Rtc().Bank(0).Poke(orlix_package.console_rate, *options_.rate_byte);
  if (options_.rcba) m.Lpc().SetRcba(*options_.rcba);

  board_.Serial().SetSink([this](const std::string& bytes) {
    out_ << bytes << std::flush;
    serial_mid_line_ = !bytes.empty() && bytes.back() != '\n';
  });
  board_.Cpu().SetTextListener([this](const std::u16string& text) {
    std::string narrow;
    // The text is UTF-16; each unit from 0x80 up becomes "?", so a surrogate pair prints as two of
    // them.
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    out_ << narrow << std::flush;
    serial_mid_line_ = !narrow.empty() && narrow.back() != '\n';
  });
  if (options_.trace) {
    if (!options_.trace_file.empty()) {
      trace_file_.open(options_.trace_file, std::ios::trunc);
      if (!trace_file_) {
        Line("board: cannot write the trace file " + options_.trace_file);
        return false;
      }
    }
    trace_ = std::make_unique<BusTrace>(m, board_.Cpu());
  }
  Line("board: CMOS " + (options_.cmos_file.empty() ? std::string("built-in (clean boot)") : options_.cmos_file) +
       "; byte " + HexText(orlix_package.console_rate) + " = " + HexText(m.Rtc().Bank(0).Peek(orlix_package.console_rate)) +
       " (console " + RateName(m.Rtc().Bank(0).Peek(orlix_package.console_rate)) +
       " baud); LPC 0xF0 (RCBA) = " + HexText(m.Lpc().Rcba(), 8) + "; PCI Express window at " + HexText(m.EcamBase(), 8));
  return true;
}

// False means that the image did not load or its entry did not return. An error status from the
// entry is printed and still gives true, so the caller has to look for the protocol itself.
bool Session::Boot(const std::vector<uint8_t>& image, const char* what) {
  model::Board& m = board_.Model();
  // These positions separate this boot's log entries from earlier ones; without them a second load
  // would count the first one's too.
  const std::size_t mark = m.Trace().Mark();
  const std::size_t services = board_.Cpu().ServiceCalls().size();
  const std::size_t breakpoints = board_.Cpu().Breakpoints().size();
  Line("board: " + std::string(what) + ": serial console follows");
  const EmulatedBoard::Boot boot = board_.LoadAndStart(image);
  if (!boot.loaded) {
    Line("board: cannot load " + options_.image + ": " + boot.error);
    return false;
  }
  if (boot.start.completed) NoteCost(what, mark);
  Line("board: image at " + HexText(boot.image.base, 8) + " (" + HexText(boot.image.size, 4) + " bytes), entry " +
       HexText(boot.image.entry, 8) + ", image handle " + HexText(boot.image.handle, 8));
  if (!boot.start.completed) {
    Line("board: the entry point did not return: " + boot.start.fault);
    // Printed on failure too, since the accesses show how far the start-up got.
    TraceGroup(what);
    return false;
  }
  std::string calls;
  const auto& log = board_.Cpu().ServiceCalls();
  for (std::size_t i = services; i < log.size(); ++i) {
    calls += (calls.empty() ? "" : ", ") + log[i].name + " " + StatusName(log[i].status);
  }
  Line("board: entry returned " + StatusName(boot.start.rax) + "; boot services: " + (calls.empty() ? "none" : calls));
  // A divisor of 0 gets no baud figure, as the rate is found by dividing by it.
  Line("board: start-up made " + std::to_string(m.Trace().Size() - mark) + " port/MMIO accesses, " +
       std::to_string(board_.Cpu().Breakpoints().size() - breakpoints) + " breakpoints; UART line control " +
       HexText(board_.Uart().LineControl()) + ", divisor " + std::to_string(board_.Uart().Divisor()) +
       (board_.Uart().Divisor() ? " (" + std::to_string(orlix_package.uart_baud_base / board_.Uart().Divisor()) + " baud)" : ""));
  TraceGroup(what);
  return true;
}

// mark and breakpoints are log positions taken just before the call. A call that did not return
// has no status or value to show, so it leaves early and gets no cost row.
void Session::ShowCall(const std::string& what, const CmosProtocol::Result& r, std::size_t mark,
                       std::size_t breakpoints, bool show_value) {
  model::Board& m = board_.Model();
  ++calls_;
  std::string text = "  " + what + " -> ";
  if (!r.call.completed) {
    ++failures_;
    Line(text + "did not return: " + r.call.fault);
    return;
  }
  // The label is cut after its first closing bracket, so the cost table keeps the mode, key and
  // offset but not the note or region behind them.
  NoteCost(what.substr(0, what.find(')') + 1), mark);
  text += StatusName(r.status);
  if (show_value && r.status == 0) text += ", value " + HexText(r.value);
  const auto accesses = m.Trace().Since(mark);
  std::size_t ports = 0;
  for (const auto& a : accesses) ports += a.IsPort() ? 1 : 0;
  text += "  [" + std::to_string(ports) + " port, " + std::to_string(accesses.size() - ports) + " MMIO";
  const std::size_t bp = board_.Cpu().Breakpoints().size() - breakpoints;
  if (bp != 0) text += ", " + std::to_string(bp) + " breakpoints";
  Line(text + "]");
}

// Reads the banks from the model and not through the protocol, so the check does not depend on the
// driver. A mismatch is printed but does not change the exit code.
void Session::Checksums(const char* when) {
  model::Rtc& rtc = board_.Model().Rtc();
  std::string text = std::string("board: checksums ") + when + ":";
  for (const orlix_checksum_row* row = ChecksumRows(); row != ChecksumRowsEnd(); ++row) {
    const model::CmosBank& bank = rtc.Bank(row->bank);
    const uint16_t stored = bank.Word(row->checksum);
    uint16_t computed = 0;
    // A return of 0 means that the type is unknown; computed then carries no meaning and is not
    // printed.
    const bool known = orlix_checksum(row->type, bank.Sum(row->start, row->end), &computed) != 0;
    text += "\n  " + RegionName(*row) + " at " + HexText(row->checksum) + "/" + HexText(row->checksum + 1) + ": " +
            HexText(stored, 4) +
            (known ? " (computed " + HexText(computed, 4) + (stored == computed ? " OK)" : " BAD)") : " (type unknown)");
  }
  Line(text);
}

bool Session::RunTools() {
  std::string path = options_.tool_image;
  if (path.empty()) {
    const std::size_t slash = options_.image.rfind('/');
    // With no tool path given, the tool is expected beside the image: "out/a.efi" leads to
    // "out/CmosTool.efi", and a name without a slash to the current directory.
    path = (slash == std::string::npos ? std::string() : options_.image.substr(0, slash + 1)) + "CmosTool.efi";
  }
  std::vector<uint8_t> tool;
  if (!ReadFile(path, tool)) {
    Line("board: cannot read the tool image " + path + " (build it first: make build)");
    return false;
  }
  for (const auto& args : options_.tools) {
    // The first word is the program's own name, so the given arguments begin at index 1.
    std::vector<std::string> argv{"CmosTool.efi"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string shown;
    for (const auto& a : argv) shown += (shown.empty() ? "" : " ") + a;
    Line("board: Shell> " + shown + "  (console output follows)");
    const EmulatedBoard::Boot run = board_.StartApplication(tool, argv);
    if (!run.loaded) {
      Line("board: cannot start " + path + ": " + run.error);
      return false;
    }
    if (!run.start.completed) {
      Line("board: CmosTool did not return: " + run.start.fault);
      TraceGroup("Shell> " + shown);
      return false;
    }
    // An error status is shown but does not stop the remaining runs; only a failed start or a
    // missing return does.
    Line("board: CmosTool returned " + StatusName(run.start.rax));
    TraceGroup("Shell> " + shown);
  }
  return true;
}

int Session::Run() {
  const auto started = std::chrono::steady_clock::now();
  std::vector<uint8_t> image;
  if (!ReadFile(options_.image, image)) {
    Line("board: cannot read the image " + options_.image + " (build it first: make build)");
    return 2;
  }
  if (!Prepare()) return 2;
  Line("board: booting " + options_.image + " (" + std::to_string(image.size()) + " bytes)");
  if (!Boot(image, "start-up")) return 1;

  model::Board& m = board_.Model();
  const uint64_t interface = board_.CmosInterface();
  if (interface == 0) {
    Line("board: no CMOS access protocol was installed");
    return 1;
  }
  CmosProtocol protocol(board_, interface);
  Line("board: protocol " + model::ToString(CmosAccessProtocolGuid()) + " at " + HexText(interface, 8) + ", Revision " +
       std::to_string(protocol.Revision()));

  const std::string before = Ports(m.Rtc());
  Line("board: before the session: " + before);
  Checksums("before");
  Line("board: consumer session (each call: status, value, accesses it made):");

  // In mode 0 the key is the bank number; in mode 1 it is the bank's index port, 0x70 for bank 0
  // and 0x72 for bank 1.
  struct Step {
    bool write;
    uint32_t mode;
    uint64_t key;
    uint8_t offset;
    uint8_t value;
    const char* note;  // reads; a write's note names the region it recomputes
  };
  // Order counts: both banks are read by both lookups before anything changes, and the read back
  // of offset 0x20 must follow the write of 0x5A there.
  const Step steps[] = {
      {false, 0, 0, 0x20, 0, "bank 0 by number"},
      {false, 1, 0x70, 0x20, 0, "bank 0 by index port"},
      {false, 0, 1, 0x40, 0, "bank 1 by number"},
      {false, 1, 0x72, 0x40, 0, "bank 1 by index port"},
      {true, 0, 0, 0x20, 0x5A, nullptr},
      {true, 0, 0, 0x45, 0x3C, nullptr},
      {true, 1, 0x72, 0x50, 0xC3, nullptr},
      {true, 0, 0, 0x05, 0x09, nullptr},
      {false, 0, 0, 0x20, 0, "read back"},
      {false, 2, 0, 0x00, 0, "unknown lookup mode"},
  };
  for (const Step& s : steps) {
    const std::size_t mark = m.Trace().Mark();
    const std::size_t breakpoints = board_.Cpu().Breakpoints().size();
    std::string what = std::string(s.write ? "Write" : "Read ") + " (mode " + std::to_string(s.mode) +
                       (s.mode == 1 ? ", port " : ", key ") + HexText(s.key) + ", offset " + HexText(s.offset);
    if (s.write) what += ", byte " + HexText(s.value);
    // Mode 1 with key 0x72 gives bank 1, for example. The number is used for writes alone, and
    // those use modes 0 and 1.
    const unsigned bank = s.mode == 1 ? (s.key == 0x72 ? 1 : 0) : static_cast<unsigned>(s.key);
    // The checksum row a write recomputes, as the layout picks it.
    const int index = s.write ? orlix_checksum_row_for_write(bank, s.offset) : -1;
    const orlix_checksum_row* row = index >= 0 ? &ChecksumRows()[index] : nullptr;
    if (row) {
      const std::string checksum = HexText(row->checksum) + "/" + HexText(row->checksum + 1);
      // The chosen row need not contain the offset, so the label tells the two cases apart.
      what += ")  " + (row->start <= s.offset && s.offset <= row->end
                           ? "region " + RegionName(*row) + ": checksum at " + checksum
                           : "outside every region: bank " + std::to_string(bank) + "'s last region, " + checksum);
    } else {
      what += ")  " + std::string(s.note ? s.note : "");
    }
    CmosProtocol::Result r;
    if (s.write) {
      // Read before the call, because the write may replace the stored checksum.
      const uint16_t old_sum = row ? m.Rtc().Bank(row->bank).Word(row->checksum) : 0;
      r = protocol.Write(s.mode, s.key, s.offset, s.value);
      ShowCall(what, r, mark, breakpoints, false);
      if (row) {
        // Both values come from the model, so they show what reached the CMOS whatever status the
        // call returned.
        Line("      byte now " + HexText(m.Rtc().Bank(bank).Peek(s.offset)) + "; checksum " + HexText(row->checksum) + "/" +
             HexText(row->checksum + 1) + ": " + HexText(old_sum, 4) + " -> " +
             HexText(m.Rtc().Bank(row->bank).Word(row->checksum), 4));
      }
    } else {
      r = protocol.Read(s.mode, s.key, s.offset);
      ShowCall(what, r, mark, breakpoints, true);
    }
    TraceGroup(what);
  }

  Checksums("after");
  const std::string after = Ports(m.Rtc());
  Line("board: after the session:  " + after + (after == before ? "  (as before)" : "  (changed)"));
  // Printed at this point, the table covers the first start-up and the session's calls.
  PrintCosts();

  if (options_.second_load) {
    if (!Boot(image, "second load")) return 1;
    // CmosInterface gives a single address, so the whole protocol list is searched to show every
    // handle that carries the protocol.
    const auto& db = m.Boot().Protocols();
    std::string handles;
    for (const auto& p : db) {
      if (p.guid == CmosAccessProtocolGuid()) handles += (handles.empty() ? "" : ", ") + HexText(p.handle, 8);
    }
    Line("board: CMOS access protocol now on " + std::to_string(m.Boot().CountInstalled(CmosAccessProtocolGuid())) +
         " handles: " + handles);
  }

  if (!options_.tools.empty() && !RunTools()) return 1;

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  Line("board: totals: " + std::to_string(calls_) + " protocol calls, " + std::to_string(m.Trace().CountPort()) +
       " port and " + std::to_string(m.Trace().CountMmio()) + " MMIO accesses, " +
       std::to_string(board_.Cpu().ServiceCalls().size()) + " boot-service calls, " +
       std::to_string(board_.Cpu().Breakpoints().size()) + " breakpoints, " +
       std::to_string(board_.Serial().Sent()) + " serial bytes; " + std::to_string(elapsed) + " ms");
  std::string missing;
  for (const ServiceCall& c : board_.Cpu().ServiceCalls()) {
    if (!c.provided && missing.find(c.name) == std::string::npos) missing += (missing.empty() ? "" : ", ") + c.name;
  }
  if (!missing.empty()) Line("board: services called but not offered (answered EFI_UNSUPPORTED): " + missing);
  // Picks up accesses that no earlier group has shown; with always false, no heading appears when
  // there are none.
  TraceGroup("after the session", false);
  if (trace_file_.is_open()) Line("board: trace of " + std::to_string(m.Trace().Size()) + " accesses in " + options_.trace_file);
  return failures_ == 0 ? 0 : 1;
}

}  // namespace

int RunSession(const SessionOptions& options, std::ostream& out) {
  Session session(options, out);
  return session.Run();
}

}  // namespace orlix::board
