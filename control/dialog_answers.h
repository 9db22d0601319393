// dialog_answers.h: the device dialog's two answers, as the dialog stores them and as every
// later step reads them (start-up, the second module's InitSoundDevice in the timeline), and
// the host's one rule for giving them in advance (mode13's and mode13-capture's --device and
// --port).
#pragma once

#include <cstdint>
#include <string>

// The dialog's answers, as typed: '1' or '2', and '1' to '8'.
extern char DeviceAnswer;
extern char PortAnswer;

// What every InitSoundDevice call of the show is given, derived afresh from the answers.
std::uint16_t AnsweredDeviceKind();
std::uint16_t AnsweredPortBase();

// The key that answers the first question for --device's value ("sb" '1', "gus" '2'), and the
// second for --port's ("210" .. "280", also written "$220" or "220h": '1' .. '8'). 0 for any
// other value, with `error` saying what the option takes.
char DeviceAnswerFor(const std::string& value, std::string& error);
char PortAnswerFor(const std::string& value, std::string& error);
