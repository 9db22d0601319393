// pc.h: the whole seam between mode13 and the PC it runs on.
//
// The show's own code (control/, music/, gfx/, scenes/) reaches the machine only through
// these plain calls, the way a DOS program reaches its PC through IN/OUT, INT 10h/16h/1Ah/21h
// and its run-time library. Underneath is our emulated PC (platform/pc/machine.h), driven by
// the virtual-time or the real-time back end; nothing here says which.
//
// Every call is made on the CPU thread. A call is also where the emulated CPU notices that
// machine time has moved on: timer interrupts whose time has come are delivered inside it
// (unless interrupts are off), exactly as an interrupt lands between two instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// ---- I/O ports ---------------------------------------------------------------------------
// An unmapped read gives 0xFF, as an empty ISA bus does. A 16-bit access to a byte-wide
// device is split into two byte accesses (port, port + 1), low byte first.
std::uint8_t PortIn8(std::uint16_t port);
std::uint16_t PortIn16(std::uint16_t port);
void PortOut8(std::uint16_t port, std::uint8_t value);
void PortOut16(std::uint16_t port, std::uint16_t value);

// Where the bus sends a byte access to one port: its device and that device's handlers, and
// the byte every read gives where it never changes (-1 elsewhere).
struct PortRoute {
  void* device;
  std::uint8_t (*in)(void* device, std::uint16_t port, std::uint64_t now);
  void (*out)(void* device, std::uint16_t port, std::uint8_t value, std::uint64_t now);
  int fixedIn;
};
// The machine's time, and the limit below which an access from an interrupt handler only
// moves it on by the access's fixed cost (0 elsewhere, and where accesses cost no fixed time).
struct MachineClock {
  std::uint64_t now = 0;
  std::uint64_t quiet = 0;
};
// What a PortHandle not yet found looks at: no access through it is quiet.
inline MachineClock g_noMachineClock;
// A port looked up once, as a handler that touches the same few ports at every interrupt
// keeps them (found when playback starts): an access through it is PortIn8/PortOut8 of its
// number, at the same machine time and with the same effect, only without the lookup. From
// a handler, when the access does nothing but move time on by its fixed cost, it goes
// straight to the port's device (a port whose reads never change gives its byte without the
// call); otherwise it is that call. Valid while the machine it was
// found on runs (the route follows the port when devices are mapped again).
struct PortHandle {
  std::uint16_t number = 0;
  std::uint64_t cost = 0;  // the fixed machine time of a bus access
  MachineClock* clock = &g_noMachineClock;
  const PortRoute* route = nullptr;
};
PortHandle FindPort(std::uint16_t port);
inline std::uint8_t PortIn8(const PortHandle& port) {
  MachineClock& clock = *port.clock;
  const std::uint64_t at = clock.now + port.cost;
  if (at >= clock.quiet) return PortIn8(port.number);
  clock.now = at;
  const PortRoute& route = *port.route;
  if (route.fixedIn >= 0) return static_cast<std::uint8_t>(route.fixedIn);
  return route.in(route.device, port.number, at);
}
inline void PortOut8(const PortHandle& port, std::uint8_t value) {
  MachineClock& clock = *port.clock;
  const std::uint64_t at = clock.now + port.cost;
  if (at >= clock.quiet) return PortOut8(port.number, value);
  clock.now = at;
  port.route->out(port.route->device, port.number, value, at);
}

// ---- Timer interrupt (INT 08h) -----------------------------------------------------------
// A handler runs with interrupts off and must send the end-of-interrupt (20h to port 20h)
// itself; until it does, further timer interrupts are held back by the interrupt controller.
using InterruptHandler = void (*)();
InterruptHandler GetTimerVector();              // INT 21h AH=35h AL=08h
void SetTimerVector(InterruptHandler handler);  // INT 21h AH=25h AL=08h
// The BIOS's own INT 08h handler: counts the BIOS tick at 0040:006Ch and sends the EOI.
void BiosTimerHandler();
std::uint32_t BiosTickCount();  // the dword at 0040:006Ch

// PUSHF/CLI and POPF: DisableInterrupts returns whether interrupts were on before.
bool DisableInterrupts();
void RestoreInterrupts(bool wereOn);

// ---- Video -------------------------------------------------------------------------------
void VideoBiosSetMode(std::uint8_t mode);  // INT 10h AH=0: 13h or 3
std::uint8_t* VideoMemory();               // A000:0000, 65,536 bytes; 64,000 are shown
std::uint16_t* TextMemory();               // B800:0000, 80 x 25 cells (attribute << 8 | char)

// ---- Keyboard (INT 16h) ------------------------------------------------------------------
// Keys are returned as a BIOS key word: scan code in the high byte, character in the low.
bool BiosKeyAvailable();      // AH=01h: peeks, never consumes
std::uint16_t BiosReadKey();  // AH=00h: waits for a key and takes it out

// ---- Console (the run time's CRT unit on the text screen) --------------------------------
void ConsoleClear();                      // empties the text screen, cursor top left
void ConsoleWriteLine(const char* text);  // text and a line break at the cursor

// ---- Time --------------------------------------------------------------------------------
void Delay(std::uint16_t milliseconds);  // the run time's calibrated delay
struct RtcTime {
  std::uint8_t hoursBcd, minutesBcd, secondsBcd;
};
struct RtcDate {
  std::uint8_t centuryBcd, yearBcd, monthBcd, dayBcd;
};
RtcTime BiosReadRtcTime();                                                  // INT 1Ah AH=02h
RtcDate BiosReadRtcDate();                                                  // INT 1Ah AH=04h
void DosSetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day);  // INT 21h 2Bh
void DosSetTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                std::uint8_t hundredths);  // INT 21h 2Dh
struct DosDateTime {
  std::uint16_t year;
  std::uint8_t month, day, hours, minutes, seconds, hundredths;
};
DosDateTime DosGetDateTime();  // INT 21h 2Ah and 2Ch
// Machine time (ticks of 1193182 Hz) now, and the machine time of the sound leaving the
// speakers now (earlier by what the host still has queued; the same in virtual time). The
// music player stamps its row changes with the first and publishes them at the second.
std::uint64_t MachineTime();
std::uint64_t HeardTime();

// ---- Files (DOS file services, opened in the data folder) ---------------------------------
// A missing file or a read past its end ends the program with the run time's error report
// (standard error, naming the file), as a Pascal program under {$I+} does.
struct File;
File* FileOpen(const char* name);     // run-time error 2 if it does not exist
File* FileTryOpen(const char* name);  // nullptr if it cannot be opened ({$I-})
const char* FileOpenError();          // why the last open failed, in the system's words
std::uint32_t FileSize(File* file);
void FileSeek(File* file, std::uint32_t offset);
void FileRead(File* file, void* buffer, std::uint32_t count);               // run-time error 100 if short
std::uint32_t FileReadSome(File* file, void* buffer, std::uint32_t count);  // may return less
void FileClose(File* file);

// ---- Heap --------------------------------------------------------------------------------
// Blocks are rounded up to 16 bytes (65,535 becomes 65,536). Exhaustion ends the program with
// the run time's out-of-memory report (run-time error 203).
void* HeapAlloc(std::uint32_t bytes);
void HeapFree(void* block, std::uint32_t bytes);
std::uint32_t HeapMaxAvail();  // the largest block that could be taken now

// ---- Run time ----------------------------------------------------------------------------
void Randomize();                       // seeds Random from the DOS clock
std::uint16_t Random(std::uint16_t n);  // uniform 0 .. n - 1 (0 when n is 0)
bool CoprocessorPresent();
[[noreturn]] void Halt(std::uint8_t exitCode);
[[noreturn]] void RunError(std::uint16_t code, const char* subject);

// ---- Frame pacing and the trace ----------------------------------------------------------
// Called by every scene loop's end test: a frame that saw no retrace start of its own is held
// until the next one, so that every frame lasts at least one refresh.
void EndOfFrame();
// Marks the start of a scene's first frame: the retraces waited before it (a transition's
// flash, say) do not count as that frame's own.
void BeginFrame();
// Reports to whoever records the run (the capture's trace); free when nobody listens.
// `a` and `b` carry the event's numbers (for a scene: the song position and row).
void Trace(const char* event, const char* name, std::int32_t a = -1, std::int32_t b = -1);

}  // namespace pc
