// One assertion report as it reaches the serial line: MdePkg's serial-port
// DebugLib and its PrintLib, compiled for the host, over the serial console
// and the model UART.
#include <string>

#include "MdePkgReport.h"
#include "SerialFixture.h"

extern "C" {
#include <Library/DebugLib.h>

// What AutoGen gives the driver.
const char* gEfiCallerBaseName = "OrlixCmosAccessDxe";

RETURN_STATUS EFIAPI BaseDebugLibSerialPortConstructor(VOID);
}

namespace orlix::test {
namespace {

using AssertReport = SerialFixture;

TEST_F(AssertReport, ReachesTheLineWholeAsOneLineEndingInCrLfThenTheBreakpoint) {
  SetRateByte(0x04);
  ASSERT_EQ(BaseDebugLibSerialPortConstructor(), RETURN_SUCCESS);
  EXPECT_EQ(Uart().Divisor(), 6);

  volatile UINTN Count = 7;
  const unsigned line = __LINE__ + 1;
  ASSERT (Count < 3);

  Uart().Drain();
  // The source as this MdePkg's _ASSERT names it: the path under GCC on
  // 2022.11, the file's name alone (__FILE_NAME__) on clang and on 2025.02.
  const MdePkgReport report = ReportIn(ORLIX_MDEPKG_EXPANSION(ASSERT (Count < 3)));
  ASSERT_TRUE(report.found) << ORLIX_MDEPKG_EXPANSION(ASSERT (Count < 3));
  const std::string expected = "ASSERT [OrlixCmosAccessDxe] " + report.file + "(" + std::to_string(line) +
                               "): " + report.expression + "\r\n";
  EXPECT_EQ(Uart().Line(), expected);
  EXPECT_EQ(Uart().Overruns(), 0u);
  EXPECT_EQ(host_.Breakpoints(), 1u);
  EXPECT_EQ(host_.DeadLoops(), 0u);
}

// An earlier stage left the UART at our line and rate but with its FIFOs
// off: taken as set up, it would lose every report.
TEST_F(AssertReport, ReachesTheLineFromAUartLeftAtOurRateWithItsFifosOff) {
  SioAlreadySetUp();
  Uart().Program(0x03, 1, 0x00);
  SetRateByte(0x00);
  ASSERT_EQ(BaseDebugLibSerialPortConstructor(), RETURN_SUCCESS);
  EXPECT_TRUE(Uart().FifosEnabled());

  DebugAssert("Dir/File.c", 7, "Fifos");
  Uart().Drain();
  EXPECT_EQ(Uart().Line(), "ASSERT [OrlixCmosAccessDxe] Dir/File.c(7): Fifos\r\n");
}

TEST_F(AssertReport, LongReportIsCutAtTwoHundredFiftyFiveCharactersLineEndIncluded) {
  ASSERT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  const std::string text(300, 'e');
  DebugAssert("Dir/File.c", 7, text.c_str());
  Uart().Drain();
  const std::string head = "ASSERT [OrlixCmosAccessDxe] Dir/File.c(7): ";
  EXPECT_EQ(Uart().Line(), head + text.substr(0, 255 - head.size()));
}

TEST_F(AssertReport, NothingIsSentWithAssertionsDisabled) {
  ASSERT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  host_.SetAssertionsEnabled(false);
  const std::size_t mark = Trace().Mark();
  ASSERT (FALSE);
  EXPECT_EQ(Trace().Since(mark).size(), 0u);  // only the enable bit was read, no port touched
  EXPECT_EQ(Uart().Line(), "");
}

}  // namespace
}  // namespace orlix::test
