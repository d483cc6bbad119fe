// What the serial console's calls cost in port accesses, as the console is
// built. The one statement of that cost: the board's counts of the built
// image (orlix-board --count serial --check) are held to it.
//
// - platform preparation: 2 decode writes, 5 adjust rows of 3 accesses, a
//   probe of 2 x 4 accesses, and 10 x 2 port-table writes when neither
//   serial port is active;
// - initialisation: that, a line-control read, the latched divisor read (6),
//   the rate byte (2); when line control and divisor match, the FIFO test (1
//   interrupt identification read) and, with the FIFOs on, the loopback
//   test (1 modem control read); when reprogramming, the idle wait (1
//   read on an idle UART) and 7 writes;
// - a write of N bytes in bursts of 16: per burst one interrupt
//   identification read and the transmitter-empty wait, then its bytes. The
//   wait is 1 read before the first burst; before a later one it lasts while
//   the 16 bytes before it leave the line: 1 + 16 x the model's byte time
//   reads (that figure is the model's, a real UART's depends on the rate).
#pragma once

namespace orlix::serial_cost {

constexpr unsigned kDecode = 2;
constexpr unsigned kAdjustRows = 5;
constexpr unsigned kAdjustRow = 3;
constexpr unsigned kProbe = 2 * 4;
constexpr unsigned kPlatform = kDecode + kAdjustRows * kAdjustRow + kProbe;
constexpr unsigned kPortTable = 10 * 2;
constexpr unsigned kDivisorRead = 1 + 6;  // the line-control read, then the latched divisor
constexpr unsigned kRateByte = 2;
constexpr unsigned kInitialize = kPlatform + kDivisorRead + kRateByte;
constexpr unsigned kFifoTest = 1;
constexpr unsigned kLoopbackTest = 1;
constexpr unsigned kProgram = 1 + 7;

constexpr unsigned WriteCost(unsigned bytes, unsigned byte_time) {
  const unsigned bursts = (bytes + 15) / 16;
  return bytes + bursts + 1 + (bursts - 1) * (1 + 16 * byte_time);
}

}  // namespace orlix::serial_cost
