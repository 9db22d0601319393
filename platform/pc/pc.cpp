// The seam of pc.h on the emulated PC of this thread.
#include "platform/pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/pc/machine.h"

namespace pc {

namespace {

Machine& M() { return CurrentMachine(); }

// Any access but a repeated byte read ends a polling run.
void EndPolling(Machine& m) {
  if (!m.InHandler()) m.repeatedReads = 0;
}

// Skips a busy-wait: after two identical reads of a port in a row, the next read happens at
// the port's next change (the loop would have read the same value until then).
void SkipIdlePolling(Machine& m, std::uint16_t port) {
  if (m.InHandler() || port != m.lastInPort || m.repeatedReads < 2) return;
  const PortHandler* h = m.bus.Find(port);
  if (!h || !h->nextChange) return;
  const std::uint64_t change = h->nextChange(h->device, port, m.Now());
  if (change != kNever && change > m.Now()) m.WaitUntil(change);
}

void NoteRead(Machine& m, std::uint16_t port, std::uint8_t value) {
  if (m.InHandler()) return;
  if (port == m.lastInPort && value == m.lastInValue) {
    ++m.repeatedReads;
  } else {
    m.lastInPort = port;
    m.lastInValue = value;
    m.repeatedReads = 1;
  }
}

const char* RunErrorText(std::uint16_t code) {
  switch (code) {
    case 2: return "File not found";
    case 100: return "Disk read error (the file is shorter than expected)";
    case 203: return "Heap overflow error (out of memory)";
    case 204: return "Invalid pointer operation";
    default: return "Run-time error";
  }
}

// The whole of an access; PortIn8 and PortOut8 take a shorter way when they can (a handler's
// read needs no polling bookkeeping; an access with nothing due only moves time on).
[[gnu::noinline]] std::uint8_t PortIn8Fully(Machine& m, std::uint16_t port) {
  m.Sync();
  SkipIdlePolling(m, port);
  const std::uint8_t value = m.bus.In8(port, m.Now());
  NoteRead(m, port, value);
  return value;
}

[[gnu::noinline]] void PortOut8Fully(Machine& m, std::uint16_t port, std::uint8_t value) {
  m.Sync();
  EndPolling(m);
  m.bus.Out8(port, value, m.Now());
}

}  // namespace

std::uint8_t PortIn8(std::uint16_t port) {
  Machine& m = M();
  if (m.HandlerSyncWithoutEvents()) return m.bus.In8(port, m.Now());
  return PortIn8Fully(m, port);
}

std::uint16_t PortIn16(std::uint16_t port) {
  Machine& m = M();
  m.Sync();
  EndPolling(m);
  return m.bus.In16(port, m.Now());
}

void PortOut8(std::uint16_t port, std::uint8_t value) {
  Machine& m = M();
  // A handler's access ends no polling run of the main program.
  if (m.HandlerSyncWithoutEvents()) return m.bus.Out8(port, value, m.Now());
  if (!m.SyncWithoutEvents()) return PortOut8Fully(m, port, value);
  EndPolling(m);
  m.bus.Out8(port, value, m.Now());
}

void PortOut16(std::uint16_t port, std::uint16_t value) {
  Machine& m = M();
  m.Sync();
  EndPolling(m);
  m.bus.Out16(port, value, m.Now());
}

PortHandle FindPort(std::uint16_t port) { return M().HandleOf(port); }

InterruptHandler GetTimerVector() { return M().timerVector; }
void SetTimerVector(InterruptHandler handler) { M().timerVector = handler; }

void BiosTimerHandler() {
  Machine& m = M();
  // The BIOS counts the tick and rolls the count over at midnight.
  if (++m.biosTicks >= kBiosTicksPerDay) {
    m.biosTicks = 0;
    const CivilTime next = AddSeconds({m.clock.dosYear, m.clock.dosMonth, m.clock.dosDay, 0, 0, 0}, 86400);
    m.clock.dosYear = next.year;
    m.clock.dosMonth = next.month;
    m.clock.dosDay = next.day;
  }
  PortOut8(0x20, 0x20);
}

std::uint32_t BiosTickCount() { return M().biosTicks; }

bool DisableInterrupts() {
  Machine& m = M();
  const bool wereOn = m.InterruptsOn();
  m.SetInterruptsOn(false);
  return wereOn;
}

void RestoreInterrupts(bool wereOn) { M().SetInterruptsOn(wereOn); }

void VideoBiosSetMode(std::uint8_t mode) {
  Machine& m = M();
  m.Sync();
  m.vga.SetMode(mode);
}

std::uint8_t* VideoMemory() { return M().vga.state.memory; }
std::uint16_t* TextMemory() { return M().vga.state.text; }

bool BiosKeyAvailable() {
  Machine& m = M();
  m.Sync();
  return m.keyboard.Available();
}

std::uint16_t BiosReadKey() {
  Machine& m = M();
  m.Sync();
  while (!m.keyboard.Available()) m.backend().WaitForKey(m);
  return m.keyboard.Pop();
}

void ConsoleClear() { M().vga.ConsoleClear(); }
void ConsoleWriteLine(const char* text) { M().vga.ConsoleWriteLine(text); }

void Delay(std::uint16_t milliseconds) {
  Machine& m = M();
  m.WaitUntil(m.Now() + TicksFromMs(milliseconds));
}

RtcTime BiosReadRtcTime() {
  Machine& m = M();
  m.Sync();
  const CivilTime t = m.clock.RtcAt(m.Now());
  return {ToBcd(t.hours), ToBcd(t.minutes), ToBcd(t.seconds)};
}

RtcDate BiosReadRtcDate() {
  Machine& m = M();
  m.Sync();
  const CivilTime t = m.clock.RtcAt(m.Now());
  return {ToBcd(t.year / 100), ToBcd(t.year % 100), ToBcd(t.month), ToBcd(t.day)};
}

void DosSetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  // DOS refuses dates outside 1980..2099 or impossible days, leaving the date as it was.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31) return;
  Machine& m = M();
  m.clock.dosYear = year;
  m.clock.dosMonth = month;
  m.clock.dosDay = day;
}

void DosSetTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t hundredths) {
  if (hours > 23 || minutes > 59 || seconds > 59 || hundredths > 99) return;
  M().biosTicks = TicksOfTimeOfDay(hours, minutes, seconds, hundredths);
}

DosDateTime DosGetDateTime() {
  Machine& m = M();
  int h, mi, s, hu;
  TimeOfDayOfTicks(m.biosTicks, h, mi, s, hu);
  return {static_cast<std::uint16_t>(m.clock.dosYear),
          static_cast<std::uint8_t>(m.clock.dosMonth),
          static_cast<std::uint8_t>(m.clock.dosDay),
          static_cast<std::uint8_t>(h),
          static_cast<std::uint8_t>(mi),
          static_cast<std::uint8_t>(s),
          static_cast<std::uint8_t>(hu)};
}

std::uint64_t MachineTime() { return M().Now(); }

std::uint64_t HeardTime() {
  Machine& m = M();
  return m.backend().HeardTime(m.Now());
}

File* FileOpen(const char* name) {
  File* file = FileTryOpen(name);
  if (!file) RunError(2, name);
  return file;
}

const char* FileOpenError() { return M().files.LastError().c_str(); }

File* FileTryOpen(const char* name) {
  Machine& m = M();
  auto file = std::make_unique<File>();
  file->name = name;
  if (const Files::Bytes* bytes = m.files.InMemory(name)) {
    // fmemopen wants a buffer of at least a byte: an empty file reads as /dev/null does.
    file->path = "(memory)";
    file->handle = bytes->size ? fmemopen(const_cast<std::uint8_t*>(bytes->data), bytes->size, "rb")
                               : std::fopen("/dev/null", "rb");
  } else {
    file->path = m.files.PathOf(name);
    file->handle = m.files.OpenPlain(file->path);
  }
  if (!file->handle) return nullptr;
  std::fseek(file->handle, 0, SEEK_END);
  const long size = std::ftell(file->handle);
  std::fseek(file->handle, 0, SEEK_SET);
  file->size = size > 0 ? static_cast<std::uint32_t>(size) : 0;
  m.openFiles.push_back(std::move(file));
  return m.openFiles.back().get();
}

std::uint32_t FileSize(File* file) { return file->size; }

void FileSeek(File* file, std::uint32_t offset) { std::fseek(file->handle, long(offset), SEEK_SET); }

std::uint32_t FileReadSome(File* file, void* buffer, std::uint32_t count) {
  return static_cast<std::uint32_t>(std::fread(buffer, 1, count, file->handle));
}

void FileRead(File* file, void* buffer, std::uint32_t count) {
  if (FileReadSome(file, buffer, count) != count) RunError(100, file->name.c_str());
}

void FileClose(File* file) {
  Machine& m = M();
  for (auto it = m.openFiles.begin(); it != m.openFiles.end(); ++it)
    if (it->get() == file) {
      if (file->handle) std::fclose(file->handle);
      m.openFiles.erase(it);
      return;
    }
}

namespace {

// What an out-of-memory report says besides its number: the size asked, what was free, and
// what the memory went to: the file being read when the request came, else the file whose
// reading took the most of the heap (a module's samples, say), as DOS users were told which
// file did not fit.
std::string OutOfMemorySubject(const Machine& m, std::uint32_t bytes, const std::string& loading) {
  std::string s = std::to_string(bytes) + " bytes asked with " + std::to_string(m.heap.MaxAvail()) + " bytes free";
  if (!loading.empty()) return s + ", while reading \"" + loading + "\"";
  std::map<std::string, std::uint64_t> byFile;
  for (const auto& [block, owner] : m.heapOwners)
    if (!owner.first.empty()) byFile[owner.first] += owner.second;
  const auto most =
      std::max_element(byFile.begin(), byFile.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != byFile.end()) s += "; reading \"" + most->first + "\" took " + std::to_string(most->second) + " bytes";
  return s;
}

}  // namespace

void* HeapAlloc(std::uint32_t bytes) {
  Machine& m = M();
  void* block = m.heap.Alloc(bytes);
  const std::string loading = m.openFiles.empty() ? std::string() : m.openFiles.back()->name;
  if (!block) RunError(203, OutOfMemorySubject(m, bytes, loading).c_str());
  m.heapOwners[block] = {loading, bytes};
  return block;
}

void HeapFree(void* block, std::uint32_t bytes) {
  Machine& m = M();
  if (!m.heap.Free(block, bytes)) RunError(204, "the heap");
  m.heapOwners.erase(block);
}

std::uint32_t HeapMaxAvail() { return M().heap.MaxAvail(); }

void Randomize() {
  const DosDateTime t = DosGetDateTime();
  M().randSeed =
      (std::uint32_t(t.hours) << 24 | std::uint32_t(t.minutes) << 16 | std::uint32_t(t.seconds) << 8 | t.hundredths);
}

std::uint16_t Random(std::uint16_t n) {
  // A 32-bit linear congruential generator; the high half of seed * n is the result, so the
  // values are evenly spread over 0 .. n - 1.
  Machine& m = M();
  m.randSeed = m.randSeed * 134775813u + 1u;
  return static_cast<std::uint16_t>((std::uint64_t(m.randSeed) * n) >> 32);
}

bool CoprocessorPresent() { return M().config().coprocessor; }

void Halt(std::uint8_t exitCode) { throw ProgramEnded{exitCode}; }

void RunError(std::uint16_t code, const char* subject) {
  Machine& m = M();
  char number[8];
  std::snprintf(number, sizeof number, "%03u", unsigned(code));
  std::string message = std::string("Runtime error ") + number + ": " + RunErrorText(code);
  if (code == 203) message += ": " + std::string(subject);
  if (code == 2 || code == 100) {
    message += ": \"" + std::string(subject) + "\"";
    const std::string& folder = m.files.Folder();
    if (!folder.empty() && std::string(subject).find('/') == std::string::npos)
      message += " (data folder " + folder + ")";
    // What the host found there, when it is not simply missing (a folder, a pipe, no right).
    const std::string& why = m.files.LastError();
    if (code == 2 && !why.empty() && why != std::strerror(ENOENT)) message += ": " + why;
  }
  m.errorOutput(message);
  throw ProgramEnded{code};
}

void EndOfFrame() {
  Machine& m = M();
  m.Sync();
  if (m.vga.state.retraces == m.lastFrameEndRetrace) m.WaitUntil(m.vga.NextRetraceStart());
  m.lastFrameEndRetrace = m.vga.state.retraces;
}

void BeginFrame() {
  Machine& m = M();
  m.lastFrameEndRetrace = m.vga.state.retraces;
}

void Trace(const char* event, const char* name, std::int32_t a, std::int32_t b) {
  Machine& m = M();
  if (m.traceListener) m.traceListener(event, name, a, b);
}

}  // namespace pc
