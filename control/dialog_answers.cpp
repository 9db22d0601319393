/*
 * Digit arithmetic turns the stored key characters into numbers, and option text is checked down
 * to those same characters.
 */
#include "control/dialog_answers.h"

char DeviceAnswer = '1';
char PortAnswer = '2';

std::uint16_t AnsweredDeviceKind() { return static_cast<std::uint16_t>(DeviceAnswer - '0'); }

// Answer '2' gives 0x200 + 0x10 * 2 = 0x220.
std::uint16_t AnsweredPortBase() { return static_cast<std::uint16_t>(0x200 + 0x10 * (PortAnswer - '0')); }

char DeviceAnswerFor(const std::string& value, std::string& error) {
  if (value == "sb") return '1';
  if (value == "gus") return '2';
  error = "--device is sb or gus, not \"" + value + "\"";
  return 0;
}

char PortAnswerFor(const std::string& value, std::string& error) {
  std::string v = value;
  // At most one mark comes off: "$220h" has five characters and is refused.
  if (v.size() == 4 && (v[0] == '$' || v[3] == 'h')) v = v[0] == '$' ? v.substr(1) : v.substr(0, 3);
  if (v.size() == 3 && v[0] == '2' && v[2] == '0' && v[1] >= '1' && v[1] <= '8') return v[1];
  error = "--port is one of 210 220 230 240 250 260 270 280, not \"" + v + "\"";
  return 0;
}
